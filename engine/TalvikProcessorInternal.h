#pragma once

// What the files of TalvikProcessor's definitions share: the includes they need, the MIDI
// reservations and small helpers of the audio path, and the instrument-holding template.
// Included by those files only.

#include "engine/TalvikProcessor.h"
#include "engine/midi/BoundedMidiCopy.h"
#include "engine/capture/FiniteInput.h"
#include "engine/midi/MidiMessages.h"
#include "engine/ParameterLayout.h"
#include "engine/synth/SynthPresets.h"
#include "engine/state/UserFolders.h"
#include "engine/state/TakeFileClaims.h"
#include "platform/FileKinds.h"
#include "hosting/InstrumentLoader.h"
#include "hosting/InstrumentLoadMarks.h"
#include "hosting/InstrumentScanner.h"
#include "engine/beatbox/UserSampleLoader.h"
#include "hosting/Vst2Instance.h"
#include "hosting/Vst2LiteFormat.h"
#include "ui/TalvikEditor.h"

#include <cmath>

namespace
{
    constexpr int captureDrainIntervalMs = 100;

    // MIDI reservations. The block's MIDI holds about 3600 host events; more are dropped (see
    // addEventsWithinReservation). The hosted instrument's copy has room for all of that and a
    // note-off for every note it may still owe, so it never needs to drop anything.
    constexpr size_t generatedMidiBytes = 4096;
    constexpr size_t combinedMidiBytes = 32768;
    constexpr size_t hostedMidiBytes = combinedMidiBytes + 16 * 128 * midiBufferBytesPerEvent (3);
    constexpr size_t heldHostMidiBytes = 8192; // within what the block's MIDI leaves after ours

    inline bool isOn (float rawValue) noexcept { return rawValue > 0.5f; }
}

template <typename Work>
void TalvikProcessor::withHostedInstrumentHeld (Work&& work)
{
    // A hosted VST3 takes the framework's message-manager lock in its prepare and its state
    // calls, and the message thread waits for the owner lock while it swaps. Called from
    // another thread (a host that re-activates or saves the plug-in while a restore or the
    // menu swaps), such an instance is only reached with the message thread stopped between
    // two of its messages: no swap is under way then, and none starts until the work is done.
    const bool elsewhere = juce::MessageManager::getInstanceWithoutCreating() != nullptr
                           && ! juce::MessageManager::existsAndIsCurrentThread();
    std::unique_ptr<juce::MessageManagerLock> messageThreadStopped;
    for (;;)
    {
        if (elsewhere && messageThreadStopped == nullptr && hostedInstrumentWaitsForMessageThread.load())
            messageThreadStopped = std::make_unique<juce::MessageManagerLock>();

        const juce::ScopedLock owner (instrumentOwnerLock);
        if (elsewhere && messageThreadStopped == nullptr && hostedInstrumentWaitsForMessageThread.load())
            continue; // swapped in since the look above
        work();
        return;
    }
}
