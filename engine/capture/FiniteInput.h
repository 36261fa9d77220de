#pragma once

/**
    The microphone input as it enters the processor. A sample that is not a finite number
    (NaN, infinity, from a faulty driver or a plug-in before this one) is taken as silence:
    it would otherwise spoil the pitch detector's running sums, end the sounding note and
    reach the host's mix through the dry voice.
*/
struct FiniteInput
{
    /** Adds `gain` x every finite sample of `source` to `destination`; the others add nothing. */
    static void addWithGain (float* destination, const float* source, int numSamples, float gain) noexcept;
};
