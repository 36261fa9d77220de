#include "BeatboxHitHandling.h"

#include <cmath>

int BeatboxHitHandling::chooseSlot (HitExampleStore& examples, std::atomic<int>& learnSlot, std::atomic<int>& learnRemaining,
                                    const HitFeatures& features) noexcept
{
    const int taught = learnSlot.load();
    if (taught >= 0 && taught < HitExampleStore::slotCount)
    {
        // Take one of the remaining examples, if any are left.
        int remaining = learnRemaining.load();
        while (remaining > 0 && ! learnRemaining.compare_exchange_weak (remaining, remaining - 1)) {}

        if (remaining > 0)
        {
            examples.addExample (taught, features);
            if (remaining == 1)
            {
                // Only this teaching ends: a new one the user started meanwhile stays.
                int expected = taught;
                learnSlot.compare_exchange_strong (expected, -1);
            }
            return taught;
        }
    }
    return examples.classify (features, HitExampleStore::slotCount);
}

int BeatboxHitHandling::velocityFor (bool dynamicVelocity, float peakLevelDb, float sensitivityDb) noexcept
{
    if (! dynamicVelocity)
        return 100;
    const float above = juce::jlimit (0.0f, 36.0f, std::isfinite (peakLevelDb - sensitivityDb) ? peakLevelDb - sensitivityDb : 0.0f);
    return juce::jmin (127, (int) (above * 77.0f / 36.0f + 50.0f));
}
