#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** A MIDI output port of the program's own that other programs can connect to. */
namespace VirtualMidiPort
{
    /** A new port named `name`; null where the system has none (Windows) or it cannot be made. */
    std::unique_ptr<juce::MidiOutput> create (const juce::String& name);
}
