#include "TestHelpers.h"
#include "engine/MidiOutputPort.h"

#include <gtest/gtest.h>
#include <thread>


namespace
{
    juce::MidiDeviceInfo device (const char* name, const char* id) { return { name, id }; }
}

TEST (MidiOutputPort, CreatesAVirtualPortAndSendsToIt)
{
    auto backend = std::make_unique<RecordingMidiBackend>();
    auto sent = backend->sentMessages();
    auto counters = backend->counters();
    MidiOutputPort port (std::move (backend));

    EXPECT_FALSE (port.hasMidiOutput());
    port.send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)); // no port: nothing happens
    EXPECT_TRUE (sent->empty());

    juce::String error;
    ASSERT_TRUE (port.createVirtualMidiOutput ("Lumvo Studio", error));
    EXPECT_TRUE (error.isEmpty());
    EXPECT_TRUE (port.hasMidiOutput());
    EXPECT_EQ (port.getMidiOutputName(), "Lumvo Studio");
    EXPECT_EQ (port.getMidiOutputSpec(), "auto");

    port.send (juce::MidiMessage::noteOn (2, 61, (juce::uint8) 90));
    ASSERT_EQ (sent->size(), 1u);
    EXPECT_EQ ((*sent)[0].getNoteNumber(), 61);

    // Twice in a row leaves exactly one device, the newer one.
    ASSERT_TRUE (port.createVirtualMidiOutput ("Lumvo Studio", error));
    EXPECT_EQ (counters->created, 2);
    EXPECT_EQ (counters->alive, 1);

    port.closeMidiOutput();
    EXPECT_FALSE (port.hasMidiOutput());
    EXPECT_TRUE (port.getMidiOutputName().isEmpty());
    EXPECT_TRUE (port.getMidiOutputSpec().isEmpty());
    EXPECT_EQ (counters->alive, 0);
}

TEST (MidiOutputPort, FailuresKeepTheOpenPortAndGiveAFrenchReason)
{
    auto backend = std::make_unique<RecordingMidiBackend>();
    backend->devices.add (device ("loopMIDI Port", "hw:loop"));
    auto* raw = backend.get();
    auto counters = backend->counters();
    MidiOutputPort port (std::move (backend));

    juce::String error;
    ASSERT_TRUE (port.openExistingMidiOutput ("hw:loop", error));
    EXPECT_EQ (port.getMidiOutputName(), "loopMIDI Port");
    EXPECT_EQ (port.getMidiOutputSpec(), "existing:hw:loop");

    // An identifier that has gone: false, the reason, and the open port stays.
    EXPECT_FALSE (port.openExistingMidiOutput ("hw:gone", error));
    EXPECT_EQ (error, "Connexion impossible a ce port.");
    EXPECT_EQ (port.getMidiOutputSpec(), "existing:hw:loop");
    EXPECT_TRUE (port.hasMidiOutput());

    raw->canCreate = false;
    error.clear();
    EXPECT_FALSE (port.createVirtualMidiOutput ("Lumvo Studio", error));
    EXPECT_TRUE (error.startsWith ("La creation automatique a echoue."));
    EXPECT_EQ (port.getMidiOutputName(), "loopMIDI Port");

    // Opening the port that is already open opens a second handle, then drops the first.
    ASSERT_TRUE (port.openExistingMidiOutput ("hw:loop", error));
    EXPECT_EQ (counters->opened, 2);
    EXPECT_EQ (counters->alive, 1);
}

TEST (MidiOutputPort, TheSystemPortFailsCleanlyWithoutASequencer)
{
    // This machine has no ALSA sequencer: the framework's calls return nothing, and the
    // port reports a French reason instead of pretending to be open.
    MidiOutputPort port;
    juce::String error;
    const bool created = port.createVirtualMidiOutput ("Lumvo Studio", error);
    if (created)
        GTEST_SKIP() << "a MIDI sequencer exists on this machine";

    EXPECT_FALSE (port.hasMidiOutput());
    EXPECT_FALSE (error.isEmpty());
    EXPECT_FALSE (port.openExistingMidiOutput ("no-such-device", error));
    EXPECT_EQ (error, "Connexion impossible a ce port.");
    port.send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
}

TEST (MidiOutputPort, SwapsWhileTheAudioThreadSends)
{
    auto backend = std::make_unique<RecordingMidiBackend>();
    auto sent = backend->sentMessages();
    MidiOutputPort port (std::move (backend));
    juce::String error;
    ASSERT_TRUE (port.createVirtualMidiOutput ("Lumvo Studio", error));

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        while (! stop.load())
            port.send (juce::MidiMessage::noteOff (1, 60));
    });
    for (int i = 0; i < 200; ++i)
    {
        port.createVirtualMidiOutput ("Lumvo Studio", error);
        if (i % 3 == 0)
            port.closeMidiOutput();
    }
    stop = true;
    audio.join();
    SUCCEED();
}
