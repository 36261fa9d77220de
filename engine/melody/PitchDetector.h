#pragma once

#include "engine/melody/PitchResult.h"
#include <vector>

/**
    Real-time YIN pitch detector for the singing voice.

    The input is decimated by box averaging to about 22 kHz, kept in a ring, and every
    hop (about 4.4 ms) the newest 17 ms window is analysed: difference function,
    cumulative-mean normalisation, absolute threshold and parabolic interpolation.
    Only prepare() allocates; pushSample() and analyse() are safe on the audio thread.
    A newly constructed detector is already prepared for 44.1 kHz.
*/
class PitchDetector
{
public:
    PitchDetector();

    /** Configures the detector for an input sample rate and clears its history.
        A rate of 0 or less, or one that is not finite, is taken as 44100. */
    void prepare (double inputSampleRate);

    /** Feeds one mono input sample; returns true when an analysis is due. */
    bool pushSample (float sample) noexcept;

    /** Analyses the newest window. */
    PitchResult analyse() noexcept;

    /** Seconds between two analyses. */
    double getFramePeriod() const noexcept { return hopSize / analysisRate; }

    double analysisRate = 22050.0;
    int decimation = 2;
    int minLag = 20;
    int maxLag = 340;
    int windowSize = 375;
    int hopSize = 97;
    int ringSize = 717;
    double minFrequency = 65.0;
    double maxFrequency = 1100.0;
    float threshold = 0.15f;

    std::vector<float> ring;
    std::vector<float> unwrapped;
    std::vector<float> difference;

    int writeIndex = 0;
    int filled = 0;
    int hopCounter = 0;
    int decimationCount = 0;
    float decimationSum = 0.0f;

private:
    // Ways of computing the difference function; the fastest one the CPU supports is chosen at construction.
    enum class Kernel { portable, sse2, avx2 };

    static Kernel bestKernel() noexcept;
    static bool isSupported (Kernel k) noexcept;
    void differenceOver (const float* segment, int length, float* out) const noexcept;
    void computeDifference() noexcept;

    Kernel kernel = Kernel::portable;

    // The window is summed in hop-sized segments; consecutive analyses share all but the newest
    // one, so each segment's per-lag sums are kept, keyed by the position of its first sample.
    // This relies on the ring being written by pushSample() only.
    long long samplesWritten = 0;           // analysis samples since prepare
    int segmentCount = 0;                   // whole hops in a window
    std::vector<float> segmentSums;         // segmentCount rows of maxLag + 1 sums
    std::vector<long long> segmentStarts;   // each row's segment position, or none
    std::vector<float> scratch;             // maxLag + 1 floats: the partial segment, then running sums

    friend struct PitchDetectorTestAccess;
};
