/*
 * Connects the abstract device and backend interfaces to JUCE's MIDI outputs. The backend obtains
 * a `juce::MidiOutput`, either an existing one by identifier or a new one from `VirtualMidiPort`,
 * and `wrap` puts it into an adapter that forwards the name and the messages.
 */
#include "engine/midi/MidiPortBackend.h"
#include "platform/VirtualMidiPort.h"

namespace
{
    class SystemMidiDevice final : public MidiPortDevice
    {
    public:
        // Takes sole ownership; the pointer must not be null, since the methods below use it
        // untested.
        explicit SystemMidiDevice (std::unique_ptr<juce::MidiOutput> deviceToUse) : device (std::move (deviceToUse)) {}
        juce::String getName() const override { return device->getName(); }
        void sendMessageNow (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

    private:
        std::unique_ptr<juce::MidiOutput> device;
    };

    // Passes a failure on as null instead of an adapter around nothing, so callers can detect it
    // with one null test.
    std::unique_ptr<MidiPortDevice> wrap (std::unique_ptr<juce::MidiOutput> device)
    {
        if (device == nullptr)
            return nullptr;
        return std::make_unique<SystemMidiDevice> (std::move (device));
    }

    class SystemMidiBackend final : public MidiPortBackend
    {
    public:
        std::unique_ptr<MidiPortDevice> openDevice (const juce::String& identifier) override
        {
            return wrap (juce::MidiOutput::openDevice (identifier));
        }

        std::unique_ptr<MidiPortDevice> createNewDevice (const juce::String& name) override
        {
            return wrap (VirtualMidiPort::create (name));
        }

        juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
        {
            return juce::MidiOutput::getAvailableDevices();
        }
    };
}

std::unique_ptr<MidiPortBackend> MidiPortBackend::createSystemBackend()
{
    return std::make_unique<SystemMidiBackend>();
}
