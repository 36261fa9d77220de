/*
 * Mixes a block into a destination that already holds audio, replacing nothing, with non-finite
 * samples adding zero.
 */
#include "engine/capture/FiniteInput.h"

#include <cmath>

void FiniteInput::addWithGain (float* destination, const float* source, int numSamples, float gain) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float sample = source[i];
        destination[i] += std::isfinite (sample) ? gain * sample : 0.0f;
    }
}
