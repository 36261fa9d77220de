#pragma once

#include "engine/beatbox/HitExampleStore.h"

#include <atomic>

/** A beatbox note-off waiting to be sent, and where its note-on went, so the note-off follows it. */
struct PendingNoteOff
{
    int note = 0;
    int channel = 1;
    int samplesLeft = 0;        // from the start of the current block
    bool toMidiPort = true;     // the note-on was sent to the MIDI output port
    bool toHost = true;         // the note-on reached the host's MIDI output
};

/** What a block's beatbox hits are played with, read once per block from the parameters. */
struct BeatboxBlockSettings
{
    bool dynamicVelocity = true;
    float sensitivityDb = -24.0f;
    int channel = 10;
    bool toMidiPort = false;    // bbMidiOut: to the port and to the host
    bool hostedRoute = false;   // the hosted instrument plays the beat, not the drum machine
};

/** The decisions of a beatbox hit that do not depend on where it is sent: its slot and its velocity. */
struct BeatboxHitHandling
{
    /** The slot of an accepted hit. While a slot is taught, the hit becomes one of its examples
        and plays as that slot; the last example ends the teaching, unless the user has meanwhile
        started teaching another slot. Otherwise the store classifies the hit. */
    template <typename AtomicInt>
    static int chooseSlot (HitExampleStore& examples, AtomicInt& learnSlot, AtomicInt& learnRemaining,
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
                    // Only this teaching ends: one the user has started meanwhile on another slot stays.
                    int expected = taught;
                    learnSlot.compare_exchange_strong (expected, -1);
                }
                return taught;
            }
        }
        return examples.classify (features, HitExampleStore::slotCount);
    }

    /** 100, or from 50 at the sensitivity to 127 at 36 dB above it with dynamic velocity. */
    static int velocityFor (bool dynamicVelocity, float peakLevelDb, float sensitivityDb) noexcept;

    /** Samples from a note-on to its note-off: 80 ms. */
    static int noteLengthSamples (double sampleRate) noexcept { return (int) (0.08 * sampleRate); }
};
