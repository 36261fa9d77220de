#include "platform/VirtualMidiPort.h"

std::unique_ptr<juce::MidiOutput> VirtualMidiPort::create (const juce::String&)
{
    return nullptr;   // Windows MIDI offers no ports made by a program: the user picks a device
}
