/*
 * Asks the framework for a new MIDI output device under the given name.
 */
#include "platform/VirtualMidiPort.h"

std::unique_ptr<juce::MidiOutput> VirtualMidiPort::create (const juce::String& name)
{
    return juce::MidiOutput::createNewDevice (name);
}
