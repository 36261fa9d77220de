#pragma once

#include "engine/midi/MidiPortBackend.h"

/**
    The MIDI output port that the live notes are sent to besides the plug-in's own MIDI
    output: a virtual port created under the product name, or an existing port.

    The message thread opens, creates and closes it; the audio thread sends each
    message under `midiOutputLock`. The lock is only held for a pointer swap or a send:
    devices are opened before it is taken and deleted after it is left, so the audio
    thread never waits on device work.
*/
class MidiOutputPort
{
public:
    explicit MidiOutputPort (std::unique_ptr<MidiPortBackend> backendToUse = MidiPortBackend::createSystemBackend());
    ~MidiOutputPort();

    /** Message thread. Opens an existing port by device identifier; on failure the open port stays
        and `errorMessage` receives the French reason. */
    bool openExistingMidiOutput (const juce::String& identifier, juce::String& errorMessage);
    bool openExistingMidiOutput (const juce::String& identifier);

    /** Message thread. Creates a virtual port with that name; on failure the open port stays. */
    bool createVirtualMidiOutput (const juce::String& portName, juce::String& errorMessage);
    bool createVirtualMidiOutput (const juce::String& portName);

    /** Message thread. Closes the open port, if any. */
    void closeMidiOutput();

    bool hasMidiOutput() const;
    juce::String getMidiOutputName() const;
    juce::String getMidiOutputSpec() const;

    /** Any thread. The output devices the framework lists. */
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() { return backend->getAvailableDevices(); }

    /** Audio thread: sends one message at once when a port is open. */
    void send (const juce::MidiMessage& message);

    /** The French texts shown when a port cannot be opened. */
    static const char* const unavailableTitle;
    static const char* const virtualPortFailedMessage;
    static const char* const existingPortFailedMessage;

private:
    void install (std::unique_ptr<MidiPortDevice> device, const juce::String& name, const juce::String& spec);

    std::unique_ptr<MidiPortBackend> backend;
    juce::CriticalSection midiOutputLock;
    std::unique_ptr<MidiPortDevice> midiOutput;
    juce::String midiOutputName, midiOutputSpec;
};
