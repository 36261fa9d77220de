/*
 * Turns a hit's peak level into a MIDI velocity, fixed or rising with the distance above the
 * sensitivity.
 */
#include "engine/beatbox/BeatboxHitHandling.h"

#include <cmath>

int BeatboxHitHandling::velocityFor (bool dynamicVelocity, float peakLevelDb, float sensitivityDb) noexcept
{
    if (! dynamicVelocity)
        return 100;
    // A distance that is not finite counts as 0 and gives 50. At -6 dB with a sensitivity of -24,
    // 18 dB gives 88.5, cut to 88.
    const float above = juce::jlimit (0.0f, 36.0f, std::isfinite (peakLevelDb - sensitivityDb) ? peakLevelDb - sensitivityDb : 0.0f);
    return juce::jmin (127, (int) (above * 77.0f / 36.0f + 50.0f));
}
