#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <memory>

/** One open MIDI output device. */
class MidiPortDevice
{
public:
    virtual ~MidiPortDevice() = default;
    virtual juce::String getName() const = 0;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

/** Opens and creates MIDI output devices; the real one goes through the framework, tests use a fake. */
class MidiPortBackend
{
public:
    virtual ~MidiPortBackend() = default;
    virtual std::unique_ptr<MidiPortDevice> openDevice (const juce::String& identifier) = 0;
    virtual std::unique_ptr<MidiPortDevice> createNewDevice (const juce::String& name) = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;

    /** The framework's MIDI output devices. */
    static std::unique_ptr<MidiPortBackend> createSystemBackend();
};
