/*
 * Holds at most one open MIDI output device and sends messages to it. Opening or creating asks the
 * backend for a device first and, only on success, hands it to `install`, which replaces device,
 * name and spec together under the lock. Closing is the same step with an empty device, and
 * sending or querying takes the same lock.
 */
#include "engine/midi/MidiOutputPort.h"
#include "platform/PlatformTexts.h"

const char* const MidiOutputPort::unavailableTitle = "Port MIDI virtuel indisponible";
const char* const MidiOutputPort::virtualPortFailedMessage = PlatformTexts::virtualPortFailedMessage;
const char* const MidiOutputPort::existingPortFailedMessage = "Connexion impossible a ce port.";

MidiOutputPort::MidiOutputPort (std::unique_ptr<MidiPortBackend> backendToUse)
    : backend (std::move (backendToUse))
{
    // The opening methods use the backend without testing it, so a null one must not be passed in.
    jassert (backend != nullptr);
}

MidiOutputPort::~MidiOutputPort() = default;

bool MidiOutputPort::openExistingMidiOutput (const juce::String& identifier, juce::String& errorMessage)
{
    auto device = backend->openDevice (identifier);
    if (device == nullptr)
    {
        errorMessage = existingPortFailedMessage;
        return false;
    }

    // Read before the call, because `device` is moved away in the argument list.
    const auto name = device->getName();
    install (std::move (device), name, "existing:" + identifier);
    return true;
}

bool MidiOutputPort::openExistingMidiOutput (const juce::String& identifier)
{
    juce::String ignored;
    return openExistingMidiOutput (identifier, ignored);
}

bool MidiOutputPort::createVirtualMidiOutput (const juce::String& portName, juce::String& errorMessage)
{
    auto device = backend->createNewDevice (portName);
    if (device == nullptr)
    {
        errorMessage = virtualPortFailedMessage;
        return false;
    }

    // The requested name is stored here, not one asked of the device; the spec is the fixed word
    // "auto".
    install (std::move (device), portName, "auto");
    return true;
}

bool MidiOutputPort::createVirtualMidiOutput (const juce::String& portName)
{
    juce::String ignored;
    return createVirtualMidiOutput (portName, ignored);
}

void MidiOutputPort::closeMidiOutput()
{
    install (nullptr, {}, {});
}

void MidiOutputPort::install (std::unique_ptr<MidiPortDevice> device, const juce::String& name, const juce::String& spec)
{
    // Swap under the lock, delete the old device after leaving it.
    {
        const juce::ScopedLock lock (midiOutputLock);
        // After the swap `device` owns the previous port, which therefore outlives the lock and is
        // closed by the reset below.
        std::swap (midiOutput, device);
        midiOutputName = name;
        midiOutputSpec = spec;
    }
    device.reset();
}

bool MidiOutputPort::hasMidiOutput() const
{
    const juce::ScopedLock lock (midiOutputLock);
    return midiOutput != nullptr;
}

juce::String MidiOutputPort::getMidiOutputName() const
{
    const juce::ScopedLock lock (midiOutputLock);
    return midiOutputName;
}

juce::String MidiOutputPort::getMidiOutputSpec() const
{
    const juce::ScopedLock lock (midiOutputLock);
    return midiOutputSpec;
}

void MidiOutputPort::send (const juce::MidiMessage& message)
{
    const juce::ScopedLock lock (midiOutputLock);
    // The lock is kept through the send, so the device cannot be replaced and deleted halfway.
    if (midiOutput != nullptr)
        midiOutput->sendMessageNow (message);
}
