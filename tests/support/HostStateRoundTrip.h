#pragma once

// A processor's host state as a host takes and gives it back, for the tests that round-trip a project.

#include "engine/TalvikProcessor.h"
#include "engine/state/HostState.h"
#include "tests/unit/ProcessorTestAccess.h"
#include <juce_audio_processors/juce_audio_processors.h>

/** The bytes a host would store for the project. */
inline juce::MemoryBlock saveOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

/** Gives the bytes back as a host does, then runs the message thread's part of the restore now
    rather than on its next update, so that the test sees the whole restore. */
inline void restore (TalvikProcessor& processor, const juce::MemoryBlock& state)
{
    processor.setStateInformation (state.getData(), (int) state.getSize());
    TalvikProcessorTestAccess::handleUpdateNowIfNeeded (processor);
}

/** The project of a fresh processor whose hosted instrument is `description`, playing, with a
    small state of its own, as a host would store it. */
inline juce::MemoryBlock projectWithInstrument (const juce::PluginDescription& description)
{
    TalvikProcessor author;
    HostState state;
    state.parameters = author.parameters.copyState().createXml();
    state.instrument = HostState::Instrument { description, juce::MemoryBlock ("chunk", 5), true, true };
    juce::MemoryBlock bytes;
    HostStateFormat::write (state, bytes);
    return bytes;
}
