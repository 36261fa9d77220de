#pragma once

#include "engine/beatbox/HitFeatures.h"

#include <juce_core/juce_core.h>
#include <array>
#include <atomic>

/**
    The beatbox sounds the user has taught: up to 24 examples per slot (the oldest overwritten),
    and the classifier that sorts a new hit by a vote of its three nearest examples. Without
    examples, on an unclear vote among the first three slots, or while the store is busy, a hit
    falls back on a default class from its spectral centroid.

    The audio thread adds examples (entering the spin lock for a short copy) and classifies
    (only trying it); the message thread clears slots and reads and writes the text form.
*/
class HitExampleStore
{
public:
    static constexpr int slotCount = 6;
    static constexpr int capacity = 24;

    struct Slot
    {
        std::array<HitFeatures, capacity> entries {};
        int count = 0;
        int next = 0;
    };

    void addExample (int slot, const HitFeatures& features) noexcept;
    void clearSlot (int slot) noexcept;

    /** The slot 0..5 of a hit, among the first `slotsConsidered` slots. Audio thread. */
    int classify (const HitFeatures& features, int slotsConsidered = slotCount) const noexcept;

    /** The class of a hit from its centroid alone: low to 0, bright to 2, the rest to 1. */
    static int defaultClass (const HitFeatures& features) noexcept;

    /** The examples as text: one record per example, "slot,f0,...,f10" with four decimals
        and a point whatever the locale, records joined by ";". */
    juce::String toString() const;

    /** Replaces every example with those of the text; anything that is not a record is skipped. */
    void fromString (const juce::String& text);

    /** Examples held by a slot, for display: may be a moment old, never torn. */
    int getCount (int slot) const noexcept;

    /** A copy of one slot, taken under the lock. */
    Slot copySlot (int slot) const noexcept;

    mutable juce::SpinLock examplesLock;

private:
    void store (int slot, const HitFeatures& features) noexcept;

    std::array<Slot, slotCount> slots {};
    std::array<std::atomic<int>, slotCount> shownCounts {};
};
