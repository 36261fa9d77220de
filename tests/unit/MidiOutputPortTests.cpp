#include "tests/unit/TestHelpers.h"
#include "engine/midi/MidiOutputPort.h"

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

namespace
{
    /** What the audio thread and the devices of a DeletionWatchingBackend share. */
    struct SendWatch
    {
        std::atomic<juce::int64> sendsCompleted { 0 };   // port.send calls that returned
        std::atomic<juce::int64> messagesReceived { 0 };
        std::atomic<int> deletionsUnderTheLock { 0 };
        std::atomic<int> deletions { 0 };
        std::atomic<bool> audioThreadSending { false };
    };

    /** A device whose deletion waits until the audio thread has finished a send: when the
        port deletes it while holding its lock, no send can finish and the wait runs out. */
    class DeletionWatchingDevice final : public MidiPortDevice
    {
    public:
        explicit DeletionWatchingDevice (SendWatch& w) : watch (w) {}

        ~DeletionWatchingDevice() override
        {
            ++watch.deletions;
            if (! watch.audioThreadSending.load() || watch.deletionsUnderTheLock.load() > 0)
                return; // nobody sends, or seen once already: do not slow the test further

            const auto before = watch.sendsCompleted.load();
            const auto deadline = juce::Time::getMillisecondCounter() + 2000;
            while (watch.sendsCompleted.load() == before)
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                {
                    ++watch.deletionsUnderTheLock;
                    return;
                }
                std::this_thread::yield();
            }
        }

        juce::String getName() const override { return "Watched"; }
        void sendMessageNow (const juce::MidiMessage&) override { ++watch.messagesReceived; }

    private:
        SendWatch& watch;
    };

    class DeletionWatchingBackend final : public MidiPortBackend
    {
    public:
        explicit DeletionWatchingBackend (SendWatch& w) : watch (w) {}
        std::unique_ptr<MidiPortDevice> openDevice (const juce::String&) override { return std::make_unique<DeletionWatchingDevice> (watch); }
        std::unique_ptr<MidiPortDevice> createNewDevice (const juce::String&) override { return std::make_unique<DeletionWatchingDevice> (watch); }
        juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return {}; }

    private:
        SendWatch& watch;
    };
}

TEST (MidiOutputPort, SwapsWhileTheAudioThreadSends)
{
    // The audio thread waits on the port's lock for every send, so the message thread must
    // never delete a device (slow: a driver closing its port) while it holds that lock.
    SendWatch watch;
    {
        MidiOutputPort port (std::make_unique<DeletionWatchingBackend> (watch));
        juce::String error;
        ASSERT_TRUE (port.createVirtualMidiOutput ("Lumvo Studio", error));

        std::atomic<bool> stop { false };
        watch.audioThreadSending = true;
        std::thread audio ([&]
        {
            while (! stop.load())
            {
                port.send (juce::MidiMessage::noteOff (1, 60));
                ++watch.sendsCompleted;
            }
        });
        for (int i = 0; i < 60; ++i)
        {
            if (i % 2 == 0)
                EXPECT_TRUE (port.createVirtualMidiOutput ("Lumvo Studio", error));
            else
                EXPECT_TRUE (port.openExistingMidiOutput ("any", error));
            if (i % 3 == 0)
                port.closeMidiOutput();
        }
        watch.audioThreadSending = false;
        stop = true;
        audio.join();
        EXPECT_TRUE (port.hasMidiOutput());
    }

    EXPECT_EQ (watch.deletionsUnderTheLock.load(), 0) << "a device was deleted inside the port's lock";
    EXPECT_EQ (watch.deletions.load(), 61);
    EXPECT_GT (watch.messagesReceived.load(), 0);
}
