// Loading, swapping and unloading hosted instruments through the processor, and the
// instrument scan with its plug-in cache, on Debian's VST2 instruments and test fixtures.

#include "engine/TalvikProcessor.h"
#include "engine/state/UserFolders.h"
#include "engine/take/TakeCommands.h"
#include "engine/state/HostState.h"
#include "hosting/InstrumentLoadMarks.h"
#include "hosting/InstrumentScanner.h"
#include "hosting/Vst2Instance.h"
#include "hosting/Vst2LiteFormat.h"
#include "platform/PluginFolders.h"
#include "tests/support/BlockFeeder.h"
#include "tests/support/HostStateRoundTrip.h"
#include "tests/unit/FakeInstrument.h"
#include "tests/unit/HangWatchdog.h"
#include "tests/unit/JoinedThread.h"
#include "tests/unit/PitchMeasure.h"
#include "tests/unit/ProcessorTestAccess.h"
#include "tests/unit/TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
    // The tests that use real instruments from this folder check haveDebianPlugins() first and
    // skip without it, so a machine lacking the packages reports skips and not failures.
    const juce::File debianVst2 ("/usr/lib/vst");
    // The fixtures folder comes from a macro set by the build. For example, "good" becomes
    // fixture-good.so and "bad_magic" becomes fixture-bad_magic.so. The path is not checked here.
    juce::File fixture (const char* name) { return juce::File (LUMVO_VST2_FIXTURES).getChildFile (juce::String ("fixture-") + name + ".so"); }

    // One missing file is enough to skip: a partial installation counts as none, even for a test
    // that uses only one of the three.
    bool haveDebianPlugins()
    {
        for (const char* name : { "amsynth_vst.so", "Kars-vst.so", "MVerb-vst.so" })
            if (! debianVst2.getChildFile (name).existsAsFile())
                return false;
        return true;
    }

    /** A scratch folder that the plug-in search is pointed at; removed afterwards. */
    struct PluginSandbox
    {
        // The folders below are built from `root`, and members are initialised in the order they
        // are declared, so `root` has to stay first. createTempFile only picks an unused name;
        // nothing is on disk until the constructor body runs.
        juce::File root = juce::File::createTempFile ("plugins");
        juce::File vst2 = root.getChildFile ("vst");
        juce::File vst3 = root.getChildFile ("vst3");

        PluginSandbox()
        {
            // Creating the subfolder creates `root` with it.
            vst2.createDirectory();
            vst3.createDirectory();
            PluginFolders::overrideVst2Folders (juce::FileSearchPath (vst2.getFullPathName()));
            PluginFolders::overrideVst3Folders (juce::FileSearchPath (vst3.getFullPathName()));
        }
        ~PluginSandbox()
        {
            // The overrides are not held by this object and would outlive it. They are withdrawn
            // before the folder goes, so that a later test does not search a deleted path.
            PluginFolders::overrideVst2Folders (std::nullopt);
            PluginFolders::overrideVst3Folders (std::nullopt);
            root.deleteRecursively();
        }
        // Works on a copy, so a test can change the time of a plug-in or delete it without
        // touching the installed file or the fixture. A failed copy is reported but does not stop
        // the test.
        juce::File add (const juce::File& source, const juce::String& name)
        {
            const auto copy = vst2.getChildFile (name);
            EXPECT_TRUE (source.copyFileTo (copy));
            return copy;
        }
    };

    /** Counts change messages and notes whether a swap was announced synchronously. */
    struct ChangeCounter : juce::ChangeListener
    {
        // Registers for the counter's whole lifetime. Declare it after the processor, as the test
        // below does: it is then destroyed first and can still remove itself as a listener.
        explicit ChangeCounter (TalvikProcessor& p) : processor (p) { processor.addChangeListener (this); }
        ~ChangeCounter() override { processor.removeChangeListener (this); }
        // Each message counts once. Those that arrive while instrumentSwapPending is set also
        // count as announcements of a swap, and the last such announcement decides
        // hadInstrumentWhenAnnounced, overwriting earlier ones.
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            ++messages;
            if (processor.instrumentSwapPending.load())
            {
                ++swapAnnouncements;
                hadInstrumentWhenAnnounced = processor.hostedInstrument != nullptr;
            }
        }
        TalvikProcessor& processor;
        int messages = 0, swapAnnouncements = 0;
        bool hadInstrumentWhenAnnounced = false;
    };

    // Reads 1 when the hosted instrument is the sound source and 0 when the built-in synthesiser
    // is, as the loads and unloads below show.
    float sourceOf (TalvikProcessor& p) { return p.parameters.getRawParameterValue ("source")->load(); }

    // Opens the file in this process to read its description, so it must not be given a fixture
    // that crashes or hangs. A file with no readable plug-in gives an empty description, not an
    // error; with several types the first one is taken.
    juce::PluginDescription describe (const juce::File& file)
    {
        Vst2LiteFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, file.getFullPathName());
        return types.isEmpty() ? juce::PluginDescription() : *types[0];
    }

    // Change messages sent asynchronously arrive only while the message loop runs. 20 ms of it
    // lets those already queued reach their listeners before a test counts them.
    void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }
}

// Each of the three operations gives one message during the call, with the swap pending, and one
// more from the message loop: 3 x 2 = 6 messages and 3 announcements at the end.
TEST (InstrumentLoading, LoadsSwapsAndUnloadsWithTwoChangeMessagesEach)
{
    if (! haveDebianPlugins())
        GTEST_SKIP() << "Debian's VST2 instruments are not installed";

    TalvikProcessor processor;
    // Prepared before anything is loaded, so each instrument has to take over the rate and channel
    // setup at its swap; the sample rate check on Kars below relies on this.
    processor.prepareToPlay (48000.0, 256);
    ChangeCounter counter (processor);

    juce::String error;
    ASSERT_TRUE (processor.loadInstrument (describe (debianVst2.getChildFile ("amsynth_vst.so")), error)) << error;
    EXPECT_EQ (processor.hostedInstrument->getName(), "amsynth");
    EXPECT_EQ (sourceOf (processor), 1.0f);
    // Checked before the message loop has run, so the announcement can only have come from inside
    // the load call.
    EXPECT_EQ (counter.swapAnnouncements, 1);
    pumpMessages();
    EXPECT_EQ (counter.messages, 2);

    // The second one swaps in while the first is still there when the swap is announced.
    ASSERT_TRUE (processor.loadInstrumentFile (debianVst2.getChildFile ("Kars-vst.so"), error)) << error;
    EXPECT_EQ (processor.hostedInstrument->getName(), "Kars");
    // The first load was announced with nothing hosted, which left this flag false; only an
    // announcement made before the old instrument is taken out can set it now.
    EXPECT_TRUE (counter.hadInstrumentWhenAnnounced);
    pumpMessages();
    EXPECT_EQ (processor.hostedInstrument->getSampleRate(), 48000.0);
    EXPECT_GE (processor.instrumentBuffer.getNumChannels(), 2);

    processor.unloadInstrument();
    EXPECT_EQ (processor.hostedInstrument, nullptr);
    EXPECT_EQ (sourceOf (processor), 0.0f);
    pumpMessages();
    EXPECT_EQ (counter.swapAnnouncements, 3);
    EXPECT_EQ (counter.messages, 6);
}

// Every refusal is run against the same processor with Kars loaded, and what is hosted and the
// chosen source are compared after each one, so a case that changed either would show at once.
TEST (InstrumentLoading, FailedLoadsSayWhyInFrenchAndChangeNothing)
{
    if (! haveDebianPlugins())
        GTEST_SKIP() << "Debian's VST2 instruments are not installed";

    const auto folder = juce::File::createTempFile ("loads");
    folder.createDirectory();
    // The name has the extension of a plug-in but the content is plain text, so the load has to
    // fail on what is inside the file.
    const auto textFile = folder.getChildFile ("notes.so");
    textFile.replaceWithText ("not a plug-in");

    TalvikProcessor processor;
    juce::String error;
    ASSERT_TRUE (processor.loadInstrumentFile (debianVst2.getChildFile ("Kars-vst.so"), error)) << error;
    // Kept only to compare identity: an instrument reloaded from the same file would have the same
    // name but be another object.
    auto* kars = processor.hostedInstrument.get();
    // A successful load switches the source to 1. Starting from 0 makes it visible if a failed
    // load switches it as well.
    processor.setParameterValue ("source", 0.0f); // loaded but silenced by the user

    // The file and format are those of Kars, which loads. Only the name differs, so the refusal
    // can come from the name alone; `otherCase` changes just the capitals and must load at the
    // end.
    auto self = describe (debianVst2.getChildFile ("Kars-vst.so"));
    self.name = "Lumvo Studio";
    auto otherCase = self;
    otherCase.name = "lumvo studio";
    // Names a format that the processor is expected not to have, which gives a different message
    // from a known format that cannot open the file.
    juce::PluginDescription unknownFormat;
    unknownFormat.pluginFormatName = "AU";
    unknownFormat.fileOrIdentifier = textFile.getFullPathName();
    // The opposite of the case above: the format is known and the description complete, but the
    // path leads to the text file.
    auto broken = describe (debianVst2.getChildFile ("Kars-vst.so"));
    broken.fileOrIdentifier = textFile.getFullPathName();

    // The bundle's command for hosts without our window: only an absolute path is opened.
    TakeCommands commands (processor);
    // Adapts the command's C interface to the shape of the other cases: a return of 0 means
    // loaded, and the reason is written as UTF-8 into a buffer of the caller's. The buffer starts
    // zeroed, so it reads as an empty message if nothing is written.
    auto loadByCommand = [&] (const char* path, juce::String& e)
    {
        char reason[256] = {};
        const bool loaded = commands.loadInstrument (path, reason, (int32_t) sizeof (reason)) == 0;
        e = juce::String::fromUTF8 (reason);
        return loaded;
    };

    // Each case passes its message out through the reference and returns whether it loaded. The
    // lambdas capture the test's locals by reference, so the table must not outlive them.
    struct Case { std::function<bool (juce::String&)> load; juce::String expected; };
    const Case cases[] = {
        { [&] (juce::String& e) { return processor.loadInstrument (self, e); }, "Impossible de charger Lumvo Studio dans lui-meme." },
        { [&] (juce::String& e) { return processor.loadInstrument (unknownFormat, e); }, "Aucun format de plugin ne sait ouvrir notes.so" },
        { [&] (juce::String& e) { return processor.loadInstrument (broken, e); }, "Impossible d'ouvrir notes.so" },
        { [&] (juce::String& e) { return processor.loadInstrumentFile (textFile, e); }, "Aucun plugin lisible dans notes.so" },
        { [&] (juce::String& e) { return processor.loadInstrumentFile (folder.getChildFile ("gone.so"), e); }, "Aucun plugin lisible dans gone.so" },
        { [&] (juce::String& e) { return processor.loadInstrumentFile (debianVst2.getChildFile ("MVerb-vst.so"), e); },
          "MVerb est un effet, pas un synthe : Lumvo Studio ne peut charger que des instruments." },
        { [&] (juce::String& e) { return loadByCommand ("Kars-vst.so", e); }, "Chemin de plugin invalide : il doit etre absolu." },
        { [&] (juce::String& e) { return loadByCommand (nullptr, e); }, "Chemin de plugin invalide : il doit etre absolu." },
        { [&] (juce::String& e) { return loadByCommand (textFile.getFullPathName().toRawUTF8(), e); }, "Aucun plugin lisible dans notes.so" },
    };
    for (const auto& c : cases)
    {
        juce::String message;
        // Each case gets a fresh message, so a text left by the case before cannot match by
        // accident.
        EXPECT_FALSE (c.load (message));
        EXPECT_EQ (message, c.expected);
        EXPECT_EQ (processor.hostedInstrument.get(), kars) << "the loaded instrument stays";
        EXPECT_EQ (sourceOf (processor), 0.0f);
    }

    // Only the exact name is refused.
    EXPECT_TRUE (processor.loadInstrument (otherCase, error)) << error;
    folder.deleteRecursively();
}

// Sends one held note through the whole processor and measures the pitch of what comes out, which
// shows both that the MIDI reaches the instrument and that the instrument runs at the prepared
// sample rate.
TEST (InstrumentLoading, ANoteSungIntoTheProcessorPlaysThroughAmsynthAtItsPitch)
{
    if (! haveDebianPlugins())
        GTEST_SKIP() << "Debian's VST2 instruments are not installed";

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    TalvikProcessor processor;
    processor.prepareToPlay (rate, block);
    juce::String error;
    ASSERT_TRUE (processor.loadInstrumentFile (debianVst2.getChildFile ("amsynth_vst.so"), error)) << error;

    // One second of audio: the first half lets the attack pass, the second is measured.
    const int total = (int) rate;
    juce::AudioBuffer<float> out (1, total);
    // 48000 samples are 187.5 blocks of 256, so the last block starts at 47872 and only 128 of its
    // samples belong to the recording. The note-on goes into the first block alone and has no
    // note-off, so it sounds to the end.
    const auto feed = BlockFeed (block).lastBlockWhole().withHostMidi ([] (juce::MidiBuffer& midi, int start)
    {
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    });
    feedBlocks (processor, FeedSignal::silence (total), feed, [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&, int start)
    {
        // Limits the copy to what is left in `out`: 256 samples for each block except the last,
        // where 48000 - 47872 leaves 128.
        out.copyFrom (0, start, buffer, 0, 0, juce::jmin (block, total - start));
    });

    // Zero crossings of the steady second half count the fundamental of amsynth's default saw.
    const float* x = out.getReadPointer (0);
    // `rising` crossings enclose rising - 1 whole periods between `first` and `last`, so the
    // frequency is rate * (rising - 1) / (last - first). Measuring across all of them spreads the
    // rounding of one sample over the full half second.
    int rising = 0, first = -1, last = -1;
    for (int i = total / 2; i < total - 1; ++i)
        if (x[i] <= 0.0f && x[i + 1] > 0.0f)
        {
            ++rising;
            last = i;
            if (first < 0) first = i;
        }
    // Half a second at 440 Hz has about 220 rising crossings. Asking for more than 100 rejects
    // silence and also ensures that `last` lies after `first` before the division.
    ASSERT_GT (rising, 100);
    // 4 Hz either way is about 16 cents, well inside a semitone, so a neighbouring note would
    // fail.
    EXPECT_NEAR (rate * (rising - 1) / (last - first), 440.0, 4.0);
}

// An audio thread plays a steady pattern of notes while this thread loads and unloads 200 times.
// Once the audio thread has ended all its notes, the instrument left at the end has to fall silent
// and still be able to play.
TEST (InstrumentLoading, SwapsWhileTheAudioThreadPlaysNeverCrashOrKeepANoteSounding)
{
    if (! haveDebianPlugins())
        GTEST_SKIP() << "Debian's VST2 instruments are not installed";

    TalvikProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    // Both files are described once, before the audio starts; the loop then exercises only the
    // loading and swapping.
    const auto kars = describe (debianVst2.getChildFile ("Kars-vst.so"));
    const auto fixtureSynth = describe (fixture ("good"));

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    JoinedThread audio (running, [&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        // Whole cycles of eight blocks: every note-on gets its note-off before the thread stops.
        for (int i = 0; running.load() || i % 8 != 0; ++i)
        {
            midi.clear();
            // With i = 8 the note is 60 + 8 = 68. Its note-off comes at i = 12, where 60 + (12 -
            // 4) % 12 is 68 again, so the pairs match across the wrap at twelve.
            if (i % 8 == 0) midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100), 3);
            if (i % 8 == 4) midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (i - 4) % 12), 5);
            buffer.clear();
            processor.processBlock (buffer, midi);
            // Tells the other thread that a block has been completed; it paces its swaps by this
            // count and not by time.
            blocks.fetch_add (1);
        }
    });

    juce::String error;
    // Goes round three steps: Kars, the fixture, then nothing hosted. Both a swap of one
    // instrument for another and a load into an empty slot are therefore covered.
    for (int round = 0; round < 200; ++round)
    {
        const int before = blocks.load();
        if (round % 3 == 2)
            processor.unloadInstrument();
        else
            ASSERT_TRUE (processor.loadInstrument (round % 3 == 0 ? kars : fixtureSynth, error)) << error;
        // Waits for four more finished blocks, so swaps cannot pile up without audio in between.
        // The pattern has an event every fourth block, so any four in a row contain one note-on or
        // note-off.
        while (blocks.load() < before + 4)
            std::this_thread::yield();
    }
    // The checks after this depend on the fixture's output, so it is loaded explicitly whatever
    // the loop ended on.
    ASSERT_TRUE (processor.loadInstrument (fixtureSynth, error));
    const int before = blocks.load();
    // Sixteen blocks are two full cycles of the pattern: the final instrument receives notes of
    // its own before the audio stops.
    while (blocks.load() < before + 16)
        std::this_thread::yield();
    audio.stop();

    // The fixture sounds 0.5 while it holds a note: every note-on it received was ended. The
    // built-in synthesiser played the blocks that fell into swaps: its release tails end first.
    juce::AudioBuffer<float> buffer (2, 128);
    // Six seconds, or 2250 blocks of 128, with no MIDI. From here the processor is called on this
    // thread, which is possible only because the audio thread has stopped.
    juce::MidiBuffer none;
    for (int i = 0; i < (int) (48000.0 * 6 / 128); ++i)
        processor.processBlock (buffer, none);
    // Only the last block is measured, after the tails have had their time. The comparison is with
    // exactly zero, since a held note on the fixture would give 0.5.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 128), 0.0f) << "no note left sounding on the last instrument";
    juce::MidiBuffer probe;
    // Silence alone would also come from a processor that plays nothing any more. A new note has
    // to sound, measured in the second half of its block.
    probe.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    processor.processBlock (buffer, probe);
    EXPECT_GT (buffer.getMagnitude (0, 64, 64), 0.1f) << "the fixture is what plays";
}

namespace
{
    /** Notes the audio thread's note stream has on right now; written and read on that thread only. */
    struct NotesOn
    {
        // Indexed by MIDI note number. It has no lock or atomics: the thread that fills it also
        // calls processBlock, where NoteKeeper reads it.
        std::array<bool, 128> on {};
        int count() const { return (int) std::count (on.begin(), on.end(), true); }
    };

    /** A hosted instrument that keeps the set of notes it holds and, after every block,
        counts held notes that the note stream has already ended: a note it will never hear
        the end of while it stays loaded. */
    class NoteKeeper final : public TestInstrumentBase
    {
    public:
        // Keeps references to the test's own note set and counter, so both have to live as long as
        // an instance may still be processing.
        NoteKeeper (const NotesOn& streamNotes, std::atomic<int>& strandedCount)
            : TestInstrumentBase ("NoteKeeper", juce::AudioChannelSet::stereo()), stream (streamNotes), stranded (strandedCount) {}

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            // Applies the events in order without regard to their sample position, as only the
            // state at the end of the block matters. JUCE reports a note-on of velocity 0 as a
            // note-off, so that form ends a note too.
            for (const auto metadata : midi)
            {
                const auto message = metadata.getMessage();
                if (message.isNoteOn())
                    held[(size_t) message.getNoteNumber()] = true;
                else if (message.isNoteOff())
                    held[(size_t) message.getNoteNumber()] = false;
                else if (message.isAllNotesOff() || message.isAllSoundOff())
                    held.fill (false);
            }
            // The audio thread updates `stream` before it hands over the block, so a note-off
            // delivered in this block has cleared both sides by now. What remains is a note whose
            // end went elsewhere; it counts again in each block until released.
            for (size_t note = 0; note < held.size(); ++note)
                if (held[note] && ! stream.on[note])
                    stranded.fetch_add (1);
            // The instrument is silent: the test judges it by its note bookkeeping and not by
            // sound.
            buffer.clear();
        }
        using juce::AudioPluginInstance::processBlock;

        // Reads `held` without a lock, so it may be called only when no thread is processing.
        bool holdsAnything() const { return std::find (held.begin(), held.end(), true) != held.end(); }

    private:
        const NotesOn& stream;
        std::atomic<int>& stranded;
        std::array<bool, 128> held {};
    };
}

// Random notes run through loads, swaps, unloads and source switches, with an instrument hosted
// that can tell when a note-off failed to reach it. A swap or switch that drops or misdirects one
// makes `stranded` rise.
TEST (InstrumentLoading, ManySwapsUnderRunningAudioLeaveNoInstrumentHoldingAnEndedNote)
{
    if (! haveDebianPlugins())
        GTEST_SKIP() << "Debian's VST2 instruments are not installed";

    constexpr int block = 96;
    TalvikProcessor processor;
    processor.prepareToPlay (48000.0, block);
    const auto fixtureSynth = describe (fixture ("good"));
    const auto amsynth = describe (debianVst2.getChildFile ("amsynth_vst.so"));

    NotesOn stream;
    std::atomic<int> stranded { 0 }, blocks { 0 };
    std::atomic<bool> running { true };
    JoinedThread audio (running, [&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        // Reserved before the loop so that adding the few events of a block does not allocate
        // while audio runs.
        midi.ensureSize (1024);
        // The fixed seed gives the same sequence of notes and block lengths in each run until the
        // stop. Where the swaps fall within it still depends on the threads.
        juce::Random random (42);
        // Up to three notes at once at random offsets; when told to stop, every note is ended.
        while (running.load() || stream.count() > 0)
        {
            midi.clear();
            // Between 1 and 96 samples, never more than the size prepared for, so the swaps also
            // meet very short blocks.
            const int n = 1 + random.nextInt (block);
            for (int note = 48; note < 72; ++note)
            {
                // A sounding note ends with a chance of one in six per block, or at once when the
                // thread is told to stop. The loop goes on until no note is on, so these last
                // note-offs are really processed.
                if (stream.on[(size_t) note] && (random.nextInt (6) == 0 || ! running.load()))
                {
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), random.nextInt (n));
                    // Marked before processBlock runs, because NoteKeeper compares with this set
                    // inside the call. Starting and ending are alternatives for each note, so one
                    // block cannot hold both for the same note in the wrong order.
                    stream.on[(size_t) note] = false;
                }
                else if (! stream.on[(size_t) note] && running.load() && stream.count() < 3 && random.nextInt (40) == 0)
                {
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), random.nextInt (n));
                    stream.on[(size_t) note] = true;
                }
            }
            // Refers to the first n samples of `buffer` and copies nothing, so clearing and
            // processing touch only this block's part.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            view.clear();
            processor.processBlock (view, midi);
            blocks.fetch_add (1);
        }
    });

    // Loads through both plug-in formats, swaps of instances made here, unloads and
    // source switches, each while the audio thread keeps playing.
    juce::String error;
    constexpr int rounds = 300;
    for (int round = 0; round < rounds; ++round)
    {
        const int before = blocks.load();
        // Cases 2 and 3 switch the source away and back while the instrument stays loaded, so
        // notes it holds can end while it is not playing. The last case alternates: round 5 loads
        // amsynth, round 11 swaps in a NoteKeeper, and so on every twelve rounds.
        switch (round % 6)
        {
            case 0: ASSERT_TRUE (processor.loadInstrument (fixtureSynth, error)) << error; break;
            case 1: processor.swapHostedInstrument (std::make_unique<NoteKeeper> (stream, stranded)); break;
            case 2: processor.setParameterValue ("source", 0.0f); break;
            case 3: processor.setParameterValue ("source", 1.0f); break;
            case 4: processor.unloadInstrument(); break;
            default: if (round % 12 == 5) ASSERT_TRUE (processor.loadInstrument (amsynth, error)) << error;
                     else processor.swapHostedInstrument (std::make_unique<NoteKeeper> (stream, stranded));
        }
        // At least three blocks finish between two changes, so notes can start and end under each
        // state.
        while (blocks.load() < before + 3)
            std::this_thread::yield();
    }

    // The raw pointer is taken before ownership moves to the processor; it is valid for as long as
    // this instance stays hosted.
    auto last = std::make_unique<NoteKeeper> (stream, stranded);
    auto* keeper = last.get();
    processor.swapHostedInstrument (std::move (last));
    // Set explicitly, since the unloads and switches in the loop may have left the built-in sound
    // selected and the last instrument has to be the one playing.
    processor.setParameterValue ("source", 1.0f);
    const int before = blocks.load();
    while (blocks.load() < before + 20)
        std::this_thread::yield();
    audio.stop();

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer none;
    // One more block without events, so that a note-off still owed to the instrument can be
    // delivered before its notes are inspected.
    processor.processBlock (buffer, none);
    EXPECT_EQ (stranded.load(), 0) << "held notes that the stream had ended, summed over blocks";
    EXPECT_FALSE (keeper->holdsAnything()) << "the last instrument ends with nothing held";
    EXPECT_FALSE (TalvikProcessorTestAccess::synthHoldsNotes (processor)) << "nor does the built-in synthesiser";
    // `stream` and `stranded` are declared after the processor and so are destroyed before it.
    // Unloading here takes out the instrument that refers to them while they still exist.
    processor.unloadInstrument();
}

// Forces the interleaving that the test above meets only by chance. The swap runs on this same
// thread through a hook inside processBlock, so the outcome does not depend on timing.
TEST (InstrumentLoading, ASwapBetweenTheBlocksStartAndTheInstrumentLockStrandsNoNote)
{
    TalvikProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    processor.swapHostedInstrument (std::make_unique<FakeInstrument>());
    processor.setParameterValue ("source", 1.0f);

    // The message thread swaps while the audio thread is between the start of its block and
    // the instrument lock: the seam makes that happen in the first block, every time.
    struct Swap { TalvikProcessor& processor; std::unique_ptr<FakeInstrument> instrument; };
    // The hook is a plain function with a void pointer, which cannot capture anything; this object
    // carries the processor and the waiting instrument to it.
    Swap swap { processor, std::make_unique<FakeInstrument>() };
    // Fetched before the hook moves the instrument away and leaves `swap.instrument` null.
    auto* second = swap.instrument.get();
    TalvikProcessorTestAccess::setBeforeInstrumentLock (processor, [] (void* context)
    {
        auto& s = *static_cast<Swap*> (context);
        // The move empties the pointer, so this check makes the swap happen once even if the hook
        // is called again.
        if (s.instrument != nullptr)
            s.processor.swapHostedInstrument (std::move (s.instrument));
    }, &swap);

    juce::AudioBuffer<float> buffer (2, 128);
    // Runs one block with the message at sample 10, or a block without MIDI when given null.
    auto play = [&] (const juce::MidiMessage* message)
    {
        juce::MidiBuffer midi;
        if (message != nullptr)
            midi.addEvent (*message, 10);
        buffer.clear();
        processor.processBlock (buffer, midi);
    };
    const auto on = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), off = juce::MidiMessage::noteOff (1, 60);
    play (&on);
    // Takes the hook out once it has done its work, so the later blocks run normally and nothing
    // points to `swap` any more.
    TalvikProcessorTestAccess::setBeforeInstrumentLock (processor, nullptr, nullptr);
    // Confirms that the hook really ran inside the block; without the swap the counts below would
    // prove nothing.
    ASSERT_EQ (processor.hostedInstrument.get(), second);

    // The note-off comes while the built-in sound plays: it is owed to the new instrument,
    // which hears it as soon as it plays again.
    processor.setParameterValue ("source", 0.0f);
    // Follow note 60: struck in the block of the swap, released while the source is 0, then an
    // empty block with the source back at 1. That last block carries no MIDI of its own, so the
    // note-off heard there must have been kept for the instrument.
    play (&off);
    processor.setParameterValue ("source", 1.0f);
    play (nullptr);

    int ons = 0, offs = 0;
    for (const auto& e : second->received)
    {
        // Only note 60 is counted. Other messages the processor may send at a switch, such as
        // all-notes-off, do not disturb the totals.
        ons += e.message.isNoteOn() && e.message.getNoteNumber() == 60 ? 1 : 0;
        offs += e.message.isNoteOff() && e.message.getNoteNumber() == 60 ? 1 : 0;
    }
    EXPECT_EQ (ons, 1) << "the note struck in the block of the swap reached the new instrument";
    EXPECT_EQ (offs, 1) << "and so did its note-off: the new instrument holds nothing";
    processor.unloadInstrument();
}

//==============================================================================
TEST (InstrumentScan, ProbesOnceBlacklistsBrokenFilesAndOffersOnlyInstruments)
{
    if (! haveDebianPlugins())
        GTEST_SKIP() << "Debian's VST2 instruments are not installed";

    PluginSandbox sandbox;
    const auto kars = sandbox.add (debianVst2.getChildFile ("Kars-vst.so"), "Kars-vst.so");
    sandbox.add (debianVst2.getChildFile ("MVerb-vst.so"), "MVerb-vst.so");
    const auto synth = sandbox.add (fixture ("good"), "a-fixture.so");
    const auto broken = sandbox.vst2.getChildFile ("broken.so");
    // Not a plug-in at all. Like bad.so below it must end up out of the list while still being
    // remembered, so that the next scan leaves it closed.
    broken.replaceWithText ("garbage");
    sandbox.add (fixture ("bad_magic"), "bad.so");
    sandbox.vst3.getChildFile ("Lumvo Studio.vst3").createDirectory(); // never listed, never opened
    sandbox.vst3.getChildFile ("Empty.vst3").createDirectory();

    // The settings folder does not exist yet, so writing the cache has to create it.
    const auto cacheFile = sandbox.root.getChildFile ("settings/plugin_cache.xml");
    juce::AudioPluginFormatManager formats;
    // The manager takes ownership of the formats given to it, which is why they are created with
    // new and not deleted here.
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new Vst2LiteFormat());

    // Joins the names in the order received, so one comparison checks the content of the list and
    // its sorting.
    auto names = [] (const juce::Array<juce::PluginDescription>& list)
    {
        juce::StringArray result;
        for (const auto& d : list)
            result.add (d.name);
        return result.joinIntoString (",");
    };

    InstrumentScanner first (formats, cacheFile);
    EXPECT_EQ (names (first.scan()), "Fixture Synth,Kars");
    // Seven entries lie in the two folders: Kars, MVerb, the fixture, broken.so, bad.so,
    // Empty.vst3 and Lumvo Studio.vst3. The last is left out by its name, which gives 6. Files
    // that fail and effects count as probed too.
    EXPECT_EQ (first.getFilesProbed(), 6);
    ASSERT_TRUE (cacheFile.existsAsFile());
    const auto cacheText = cacheFile.loadFileAsString();
    EXPECT_TRUE (cacheText.startsWith ("<?xml"));
    EXPECT_TRUE (cacheText.contains ("\r\n"));
    EXPECT_TRUE (cacheText.contains ("MVerb")) << "effects stay in the cache";
    EXPECT_TRUE (cacheText.contains (broken.getFullPathName()));
    // This attribute names the file being opened at the moment. If it survived a finished scan,
    // the next one would take that file for the cause of a crash.
    EXPECT_FALSE (cacheText.contains ("probing="));

    // Nothing changed: nothing opened, nothing written.
    const auto written = cacheFile.getLastModificationTime();
    InstrumentScanner second (formats, cacheFile);
    EXPECT_EQ (names (second.scan()), "Fixture Synth,Kars");
    // Zero covers the failed files as well: an unchanged blacklisted file is not tried again.
    EXPECT_EQ (second.getFilesProbed(), 0);
    EXPECT_EQ (second.getCacheWrites(), 0);
    EXPECT_EQ (cacheFile.getLastModificationTime(), written);

    // A touched plug-in and a touched blacklisted file are probed again; a deleted one vanishes.
    const auto later = juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5);
    kars.setLastModificationTime (later);
    broken.setLastModificationTime (later);
    synth.deleteFile();
    InstrumentScanner third (formats, cacheFile);
    EXPECT_EQ (names (third.scan()), "Kars");
    // The two touched files, Kars and broken.so. The other entries are unchanged and the deleted
    // fixture is no longer there to open.
    EXPECT_EQ (third.getFilesProbed(), 2);
    // The list offered depends on the files present, while the cache keeps what it learned about
    // absent ones.
    EXPECT_TRUE (cacheFile.loadFileAsString().contains ("Fixture Synth")) << "the vanished plug-in stays in the cache";
}

// The cache file is written by hand in the states a scan can find it in: a mark left behind for a
// file, then several kinds of damage. The first must cost Kars its place, the others must cost
// only a new probe.
TEST (InstrumentScan, AFileThatCrashedTheLastScanIsBlacklistedAndADamagedCacheReadsAsEmpty)
{
    if (! haveDebianPlugins())
        GTEST_SKIP() << "Debian's VST2 instruments are not installed";

    PluginSandbox sandbox;
    const auto kars = sandbox.add (debianVst2.getChildFile ("Kars-vst.so"), "Kars-vst.so");
    const auto cacheFile = sandbox.root.getChildFile ("plugin_cache.xml");
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new Vst2LiteFormat());

    // As a scan that died inside Kars leaves it.
    cacheFile.replaceWithText ("<?xml version=\"1.0\"?>\r\n<KNOWNPLUGINS probing=\"" + kars.getFullPathName() + "\"/>\r\n");
    InstrumentScanner afterCrash (formats, cacheFile);
    // Kars is the sole plug-in in the sandbox, so an empty list means it was skipped, and the zero
    // below means it was skipped without being opened.
    EXPECT_TRUE (afterCrash.scan().isEmpty());
    EXPECT_EQ (afterCrash.getFilesProbed(), 0);
    EXPECT_TRUE (cacheFile.loadFileAsString().contains ("BLACKLISTED"));

    // Garbage of every kind: read as an empty cache and rewritten.
    const char* damaged[] = { "\x00\x01\x02 binary", "<KNOWNPLUGINS><PLUGIN name=", "<OTHER/>",
                              "<KNOWNPLUGINS><PLUGIN name=\"x\" format=\"VST2\" file=\"/nope\" isInstrument=\"1\" numInputs=\"-99999999999\"/>"
                              "<BLACKLISTED/><BLACKLISTTIMES><FILE time=\"nan\"/></BLACKLISTTIMES></KNOWNPLUGINS>" };
    // Each turn overwrites the cache that the scan before it rewrote, so the cases do not affect
    // one another. The last text is well-formed but describes a plug-in at a path outside the
    // sandbox, which must not be offered.
    for (const char* text : damaged)
    {
        cacheFile.replaceWithText (text);
        InstrumentScanner scanner (formats, cacheFile);
        // The single entry is Kars. It had been blacklisted above, so finding it again shows that
        // no part of the earlier cache was carried over.
        EXPECT_EQ (scanner.scan().size(), 1) << text;
        EXPECT_EQ (scanner.getFilesProbed(), 1) << text;
    }
}

TEST (InstrumentScan, APlugInThatCrashesOrHangsTheScanIsSkippedByTheNextOne)
{
    // Each scan runs in a child process, as a host's would: the first one dies in the plug-in
    // or hangs there and is killed; the next one must not open it again.
    const juce::File tool (LUMVO_SCAN_TOOL);
    // The tool's path is set by the build. The test stops here if it is missing, since a child
    // that fails to start could look like one that crashed.
    ASSERT_TRUE (tool.existsAsFile()) << tool.getFullPathName();
    for (const char* kind : { "crash", "hang" })
    {
        SCOPED_TRACE (kind);
        // Created anew for each kind, so the hang case starts with no cache from the crash case.
        PluginSandbox sandbox;
        sandbox.add (fixture ("good"), "a-synth.so");
        const auto bad = sandbox.add (fixture (kind), "b-" + juce::String (kind) + ".so");
        const auto cacheFile = sandbox.root.getChildFile ("plugin_cache.xml");
        const juce::StringArray command { tool.getFullPathName(), sandbox.vst2.getFullPathName(), cacheFile.getFullPathName() };

        juce::ChildProcess first;
        ASSERT_TRUE (first.start (command));
        if (juce::String (kind) == "hang")
        {
            // Waiting returns false while the process still runs, which is what is wanted here:
            // after 3 seconds the scan must still be stuck in the plug-in. Killing it then stands
            // for a user ending a frozen host.
            EXPECT_FALSE (first.waitForProcessToFinish (3000)) << "the hanging plug-in returned";
            first.kill();
        }
        else
        {
            ASSERT_TRUE (first.waitForProcessToFinish (60000));
            // The tool prints its "probed" line once the scan is through, so its absence shows
            // that the process died on the way.
            EXPECT_FALSE (first.readAllProcessOutput().contains ("probed")) << "the crashing plug-in did not crash the scan";
        }
        // Makes sure the first process is gone before its cache is read and a second scan starts
        // on the same file.
        first.waitForProcessToFinish (10000);
        EXPECT_TRUE (cacheFile.loadFileAsString().contains (bad.getFullPathName()))
            << "the file being probed is marked in the cache before it is opened";

        juce::ChildProcess second;
        ASSERT_TRUE (second.start (command));
        const bool finished = second.waitForProcessToFinish (60000);
        // Reading the output waits for the process to end, so it is read only after a successful
        // wait; a hung scan gives an empty text and is killed.
        const auto output = finished ? second.readAllProcessOutput() : juce::String();
        if (! finished)
            second.kill();
        EXPECT_TRUE (finished) << "the next scan opened the plug-in again and hung in it";
        // Skipping the bad file must not cost the good one beside it its place in the list.
        EXPECT_TRUE (output.contains ("Fixture Synth")) << output;
        EXPECT_TRUE (output.contains ("probed ")) << "the next scan crashed in the plug-in again: " << output;
        EXPECT_TRUE (cacheFile.loadFileAsString().contains ("BLACKLISTED"));
    }
}

TEST (InstrumentLoading, APlugInThatTookTheProcessDownWhileOpeningIsNotOpenedAgainUntilItChanges)
{
    // Each opening runs in a child process of its own (lumvo-render, with a HOME of its own): a
    // project restored with the crashing plug-in as its instrument, and the same file chosen with
    // "Parcourir...". The first one dies in the plug-in; the next ones keep it unopened and say
    // why, until the file changes.
    const juce::File tool (LUMVO_RENDER_TOOL);
    ASSERT_TRUE (tool.existsAsFile()) << tool.getFullPathName();

    struct Route { const char* name; bool restore; };
    // Both routes must share the refusal but differ in what follows: a project still renders and
    // keeps its instrument, whereas a file asked for directly ends the run with an error.
    for (const auto& route : { Route { "a project's instrument", true }, Route { "a file chosen by the user", false } })
    {
        SCOPED_TRACE (route.name);
        // Each route has its own root and so its own HOME, which keeps a mark left by the first
        // route from deciding the outcome of the second.
        const auto root = juce::File::createTempFile ("crash-at-load");
        const auto home = root.getChildFile ("home"), vst = home.getChildFile (".vst");
        ASSERT_TRUE (vst.createDirectory());
        const auto plugin = vst.getChildFile ("crash-synth.so");
        ASSERT_TRUE (fixture ("crash").copyFileTo (plugin));

        const auto input = root.getChildFile ("silence.wav");
        {
            // The inner scope destroys the writer, which completes the WAV header and closes the
            // file before a child process reads it. The sound is 4800 samples, a tenth of a second
            // of silence.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (input), 48000.0, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            juce::AudioBuffer<float> silence (1, 4800);
            silence.clear();
            writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
        }

        const auto project = root.getChildFile ("project.state"), saved = root.getChildFile ("saved.state");
        {
            // Filled in by hand and not with describe(), which would open the crashing plug-in
            // inside the test's own process.
            juce::PluginDescription crashing;
            crashing.name = "Crash Synth";
            crashing.pluginFormatName = "VST2";
            crashing.fileOrIdentifier = plugin.getFullPathName();
            crashing.isInstrument = true;
            const auto bytes = projectWithInstrument (crashing);
            ASSERT_TRUE (project.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        // env replaces HOME and VST_PATH for the child only; the environment of the test process
        // stays as it is.
        juce::StringArray command { "/usr/bin/env", "HOME=" + home.getFullPathName(), "VST_PATH=" + vst.getFullPathName(),
                                    tool.getFullPathName(), input.getFullPathName(), "--tail", "0" };
        if (route.restore)
            command.addArray (juce::StringArray { "--state-in", project.getFullPathName(), "--state-out", saved.getFullPathName() });
        else
            command.addArray (juce::StringArray { "--instrument", plugin.getFullPathName() });

        struct Run { bool finished; int exitCode; juce::String output; };
        // Captures the command by reference and starts a new process at each call, so the only
        // thing passed from one run to the next is what lies on disk. Exit code -1 stands for a
        // child that did not start or did not finish.
        const auto run = [&command]
        {
            juce::ChildProcess child;
            if (! child.start (command))
                return Run { false, -1, "not started" };
            auto output = child.readAllProcessOutput(); // returns once the process has ended
            const bool finished = child.waitForProcessToFinish (60000);
            if (! finished)
                child.kill();
            return Run { finished, finished ? (int) child.getExitCode() : -1, output };
        };
        const auto refusedSaysWhy = [&] (const Run& r)
        {
            EXPECT_TRUE (r.finished);
            EXPECT_TRUE (r.output.contains ("crash-synth.so a arrete le programme lors de sa derniere ouverture")) << r.output;
            if (route.restore)
            {
                EXPECT_EQ (r.exitCode, 0) << r.output;
                EXPECT_TRUE (r.output.contains ("instrument notice: L'instrument Crash Synth du projet n'a pas pu etre ouvert")) << r.output;
                EXPECT_TRUE (r.output.contains ("rendered ")) << r.output;
                juce::MemoryBlock bytes;
                // Reads back the project that the child saved: it must still name the plug-in's
                // path although the instrument was not opened, or saving after a refusal would
                // lose it.
                saved.loadFileAsData (bytes);
                const auto kept = HostStateFormat::read (bytes.getData(), (int) bytes.getSize());
                EXPECT_TRUE (kept && kept->instrument && kept->instrument->description.fileOrIdentifier == plugin.getFullPathName())
                    << "the project keeps its instrument";
            }
            else
            {
                EXPECT_EQ (r.exitCode, 1) << r.output;
            }
        };

        const auto first = run();
        EXPECT_TRUE (first.finished);
        // "rendered " is printed by a run that got to its end, so its absence tells a crash from
        // an ordinary finish.
        EXPECT_FALSE (first.output.contains ("rendered ")) << "the crashing plug-in did not crash the opening: " << first.output;

        // Two runs, because a refusal must not use up the mark: the second one has to be refused
        // just like the first.
        for (int again = 0; again < 2; ++again)
        {
            SCOPED_TRACE (again);
            // Removes the project saved by the run before, so the check reads only what this run
            // wrote.
            saved.deleteFile();
            refusedSaysWhy (run());
        }

        // An updated file is opened again (and here takes the process down again).
        ASSERT_TRUE (plugin.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5)));
        const auto changed = run();
        EXPECT_TRUE (changed.finished);
        // Neither text appears: the file was not refused, and the run did not finish either. So
        // the changed plug-in was opened and crashed again, and the next run must refuse this
        // version too.
        EXPECT_FALSE (changed.output.contains ("rendered ") || changed.output.contains ("a arrete le programme")) << changed.output;
        refusedSaysWhy (run());

        root.deleteRecursively();
    }
}

// Works on the mark file directly and needs no real plug-in, as `synth.so` is plain text: open()
// decides from the mark and the file's time and size, without loading anything.
TEST (InstrumentLoading, AFileMarkedAsOpeningWhenTheProcessEndedIsRefusedUntilItsTimeOrSizeChanges)
{
    const auto root = juce::File::createTempFile ("load-marks");
    ASSERT_TRUE (root.createDirectory());
    const auto marksFile = root.getChildFile ("instrument_loads.xml");
    const auto plugin = root.getChildFile ("synth.so");
    // A fixed time in whole seconds, so setting it twice gives the same signature and a time read
    // back from disk is not rounded.
    const auto written = juce::Time (2026, 5, 1, 12, 0);

    struct Case { const char* name; std::function<void()> change; bool refused; };
    // Each change runs after the mark is written and alters one thing. In the third case the time
    // is put back after appending, so only the size differs. The last case damages the marks
    // themselves, which must read as having none.
    const Case cases[] = {
        { "unchanged", [] {}, true },
        { "newer", [&] { plugin.setLastModificationTime (written + juce::RelativeTime::seconds (60)); }, false },
        { "another size, same time", [&] { plugin.appendText ("x"); plugin.setLastModificationTime (written); }, false },
        { "a damaged mark file", [&] { marksFile.replaceWithText ("<INSTRUMENTLOADS><OPENING file="); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Restores content and time at the start of each case, undoing the change made by the one
        // before.
        ASSERT_TRUE (plugin.replaceWithText ("plug-in bytes"));
        ASSERT_TRUE (plugin.setLastModificationTime (written));
        // Taken before the change, as the mark has to describe the file as it was when the opening
        // began.
        const auto signature = InstrumentLoadMarks::signatureOf (plugin);
        // As an opening that took the process down leaves the file.
        ASSERT_TRUE (marksFile.replaceWithText ("<INSTRUMENTLOADS><OPENING file=\"" + plugin.getFullPathName() + "\" time=\""
                                                + juce::String (signature.time) + "\" size=\"" + juce::String (signature.size) + "\"/></INSTRUMENTLOADS>"));
        c.change();

        // A new object on the existing file, as in a program started again after the crash.
        InstrumentLoadMarks marks (marksFile);
        juce::String error;
        {
            // The returned object stands for the opening: it converts to false when refused, and
            // while it lives the file is marked. The braces end it before the second attempt.
            const auto opening = marks.open (plugin, error);
            EXPECT_EQ (! opening, c.refused);
            EXPECT_EQ (error.isNotEmpty(), c.refused) << error;
        }
        // Refused, it stays refused; opened and closed again, it is no longer marked.
        error.clear();
        // Here the result is a temporary that ends with the statement, so an accepted opening is
        // closed again immediately.
        EXPECT_EQ (! marks.open (plugin, error), c.refused);
    }

    // An opening still under way in this process is no crash, also for a second one meanwhile.
    marksFile.deleteFile();
    InstrumentLoadMarks marks (marksFile);
    juce::String error;
    {
        const auto outer = marks.open (plugin, error);
        ASSERT_TRUE (outer);
        EXPECT_TRUE (marksFile.loadFileAsString().contains ("OPENING")) << "marked before the plug-in's code runs";
        // A second object on the same file sees the mark left by `outer`. It must recognise it as
        // belonging to the running process and not as the trace of a crash.
        InstrumentLoadMarks other (marksFile);
        EXPECT_TRUE (other.open (plugin, error)) << error;
    }
    // Checked after both openings have ended: neither the mark nor a refusal may remain, or the
    // next start would turn the plug-in away.
    EXPECT_FALSE (marksFile.loadFileAsString().contains ("OPENING"));
    EXPECT_FALSE (marksFile.loadFileAsString().contains ("REFUSED"));
    root.deleteRecursively();
}

TEST (InstrumentScan, AHostileCacheIsNoCacheAndIsRewrittenWhole)
{
    if (! haveDebianPlugins())
        GTEST_SKIP() << "Debian's VST2 instruments are not installed";

    PluginSandbox sandbox;
    sandbox.add (debianVst2.getChildFile ("Kars-vst.so"), "Kars-vst.so");
    const auto cacheFile = sandbox.root.getChildFile ("plugin_cache.xml");
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new Vst2LiteFormat());

    // Builds 200000 opening and as many closing tags, well-formed and about 1.4 million characters
    // long. It grows as a std::string and is converted to a juce::String once.
    std::string nested ("<?xml version=\"1.0\"?><KNOWNPLUGINS>");
    for (int i = 0; i < 200000; ++i)
        nested += "<A>";
    for (int i = 0; i < 200000; ++i)
        nested += "</A>";
    nested += "</KNOWNPLUGINS>";
    const juce::String deep (nested);
    const struct { const char* name; juce::String text; } hostile[] = {
        // The framework's parser loops for ever on a processing instruction followed by text.
        { "instruction", "<?xml version=\"1.0\"?><KNOWNPLUGINS><?x y?>text</KNOWNPLUGINS>" },
        { "comment", "<?xml version=\"1.0\"?><KNOWNPLUGINS><!-- x -->text</KNOWNPLUGINS>" },
        // It descends once per level: this many would overflow the stack.
        { "200000 nested elements", deep },
    };
    for (const auto& h : hostile)
    {
        SCOPED_TRACE (h.name);
        cacheFile.replaceWithText (h.text);
        InstrumentScanner scanner (formats, cacheFile);
        juce::Array<juce::PluginDescription> found;
        {
            // The watchdog covers the scan alone, so a parser that does not return ends as a
            // reported hang and not as a test run that stands still.
            const HangWatchdog watchdog (h.name, std::chrono::seconds (60));
            found = scanner.scan();
        }
        // Stops the test on a wrong count, because the next line reads the first element.
        ASSERT_EQ (found.size(), 1);
        EXPECT_EQ (found[0].name, "Kars");
        EXPECT_EQ (scanner.getFilesProbed(), 1) << "a bad cache is no cache: everything is probed again";

        // Rewritten whole, as the framework writes a cache, and read at the next scan.
        const auto rewritten = cacheFile.loadFileAsString();
        EXPECT_TRUE (rewritten.startsWith ("<?xml")) << rewritten.substring (0, 80);
        EXPECT_FALSE (rewritten.contains ("<?x ") || rewritten.contains ("<!--") || rewritten.contains ("<A>"));
        // A second scanner with nothing to probe proves that the rewritten file can really be
        // read, not just that it looks right.
        InstrumentScanner again (formats, cacheFile);
        EXPECT_EQ (again.scan().size(), 1);
        EXPECT_EQ (again.getFilesProbed(), 0);
    }

    // With nothing left to probe, a bad file is still replaced by a good one.
    sandbox.vst2.getChildFile ("Kars-vst.so").deleteFile();
    // The plug-in is deleted first, so there is no new result that would cause the cache to be
    // written; the bad content alone has to be the reason.
    cacheFile.replaceWithText (hostile[0].text);
    InstrumentScanner emptied (formats, cacheFile);
    {
        const HangWatchdog watchdog ("the scan of an empty folder", std::chrono::seconds (60));
        EXPECT_TRUE (emptied.scan().isEmpty());
    }
    // One write even though no file was probed. Were the bad file left in place, each later scan
    // would meet it again.
    EXPECT_EQ (emptied.getCacheWrites(), 1);
    EXPECT_FALSE (cacheFile.loadFileAsString().contains ("<?x "));
}

TEST (InstrumentScan, NamesSortIgnoringCase)
{
    juce::PluginDescription bass, arp;
    bass.name = "bass";
    arp.name = "Arp";
    EXPECT_TRUE (comparePluginNames (arp, bass));
    EXPECT_FALSE (comparePluginNames (bass, arp));
}

// The live instance gets a sound of its own, the take is exported while it holds a note, and both
// are then measured. The exported pitches show that its settings were copied to the second
// instance; the unchanged parameters and the sustained note show that the live one was left alone.
TEST (InstrumentLoading, AMelodyRendersToWavThroughASecondInstanceOfAmsynthWhileTheLiveOneKeepsPlaying)
{
    if (! haveDebianPlugins())
        GTEST_SKIP() << "Debian's VST2 instruments are not installed";

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    TalvikProcessor processor;
    processor.setParameterValue ("micOn", 0.0f);
    processor.prepareToPlay (rate, block);
    juce::String error;
    ASSERT_TRUE (processor.loadInstrumentFile (debianVst2.getChildFile ("amsynth_vst.so"), error)) << error;
    // For comparing identity after the export, which must not replace the hosted instance.
    auto* live = processor.hostedInstrument.get();

    // The live sound is amsynth's second oscillator alone, a fifth up: neither the built-in
    // synthesiser nor a fresh amsynth sounds that, only one given the live instance's state.
    auto* vst2 = dynamic_cast<Vst2Instance*> (live);
    ASSERT_NE (vst2, nullptr);
    auto* effect = vst2->getEffect();
    constexpr int effGetParamName = 8;
    int changed = 0;
    for (int i = 0; i < effect->numParams; ++i)
    {
        // Zeroed for each parameter, so one that writes no name compares as empty and not as the
        // name before it.
        char name[256] = {};
        vst2->dispatch (effGetParamName, i, 0, name, 0.0f);
        if (juce::String (name) == "osc_mix") { effect->setParameter (effect, i, 1.0f); ++changed; }
        // The pitch parameter runs from 0 to 1 with 0.5 as the centre of a 24 semitone range, so
        // 7/24 above it, about 0.79, is seven semitones up.
        if (juce::String (name) == "osc2_pitch") { effect->setParameter (effect, i, 0.5f + 7.0f / 24.0f); ++changed; }
    }
    // Both names have to be found exactly once; otherwise the pitches below would be those of the
    // default sound and would prove nothing.
    ASSERT_EQ (changed, 2) << "amsynth's oscillator parameters not found";
    // Reads all values straight from the live instance through its raw pointer, which is valid
    // because that instance stays hosted to the end of the test.
    auto parameterValues = [effect]
    {
        std::vector<float> values;
        for (int i = 0; i < effect->numParams; ++i)
            values.push_back (effect->getParameter (effect, i));
        return values;
    };
    // Seven semitones are a factor of 2^(7/12), about 1.498.
    const double fifth = std::pow (2.0, 7.0 / 12.0);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    // Clears the MIDI after each block, so an event queued beforehand goes out once, in the first
    // block. With a target buffer the left channel is copied to it, which must have room for
    // blocks * 256 samples.
    auto play = [&] (int blocks, juce::AudioBuffer<float>* into)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            midi.clear();
            if (into != nullptr)
                into->copyFrom (0, b * block, buffer, 0, 0, block);
        }
    };
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0); // the live note, held through the render
    // 40 blocks of 256 are 10240 samples, about 0.2 s, which lets the held note settle before the
    // parameter values are recorded.
    play (40, nullptr);
    const auto valuesBefore = parameterValues();

    const std::array<int, 4> notes { 60, 64, 67, 72 };
    processor.takeEvents.clear();
    // The notes start at 0.5, 1.1, 1.7 and 2.3 s and last half a second each, leaving gaps of 0.1
    // s between them.
    for (size_t i = 0; i < notes.size(); ++i)
    {
        NoteEvent e;
        e.startSec = 0.5 + 0.6 * (double) i;
        e.endSec = e.startSec + 0.5;
        e.note = notes[i];
        processor.takeEvents.push_back (e);
    }
    const auto file = processor.exportWav (0.0, -1.0);
    ASSERT_TRUE (file.existsAsFile()) << processor.lastTakeError;
    // An empty notice means the render had nothing to report about the instrument; the pitches
    // below then confirm which sound was used.
    EXPECT_TRUE (processor.wavRenderNotice.isEmpty()) << processor.wavRenderNotice;

    juce::WavAudioFormat format;
    // The format takes over the stream released to it, and the true makes it delete the stream if
    // no reader can be created.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, rate);
    juce::AudioBuffer<float> rendered (2, (int) reader->lengthInSamples);
    reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // Note 60 is 261.6 Hz, and the fifth brings it to about 392 Hz. A render with the default
        // sound would miss that by far more than the 1% allowed.
        const double expected = 440.0 * std::pow (2.0, (notes[i] - 69) / 12.0) * fifth;
        // For the second note this is (0.6 + 0.15) * 48000 = sample 36000, and the 0.25 s measured
        // end at 1.0 s, before the note ends at 1.1 s. The window thus leaves out both the attack
        // and the release.
        const int from = (int) ((0.6 * (double) i + 0.15) * rate); // the render starts at the first note
        EXPECT_NEAR (measureFundamentalHz (rendered, rate, from, (int) (0.25 * rate)), expected, expected * 0.01) << "note " << notes[i];
    }

    // The live instance is the same, with the same state, and still sounds its held note.
    EXPECT_EQ (processor.hostedInstrument.get(), live);
    EXPECT_EQ (parameterValues(), valuesBefore);
    // No new note is sent for this recording, so what sounds is the note 57 struck before the
    // export: 220 Hz raised by the fifth, about 330 Hz.
    juce::AudioBuffer<float> after (1, 40 * block);
    play (40, &after);
    const double liveExpected = 220.0 * fifth;
    EXPECT_NEAR (measureFundamentalHz (after, rate, 0, after.getNumSamples()), liveExpected, liveExpected * 0.01);
}

// Places the host's second prepareToPlay exactly inside the new instrument's first one, so the
// overlap occurs in each run.
TEST (InstrumentLoading, AnInstrumentSwappedInWhileTheHostPreparesAgainPlaysAtTheHostsNewSettings)
{
    // The host prepares again on its own thread while the message thread prepares the new
    // instance, before the swap: the new one must not go on at the old rate and block size.
    struct Instrument final : TestInstrumentBase
    {
        Instrument() : TestInstrumentBase ("Slow", juce::AudioChannelSet::stereo()) {}
        void prepareToPlay (double rate, int block) override
        {
            // The settings are stored before the callback runs, so those of a later prepare
            // replace them and the fields show the last one received.
            preparedRate = rate;
            preparedBlock = block;
            // Exchanging the callback for null before calling it means that a further prepare,
            // including one caused by the callback itself, does not start it again.
            if (auto whilePreparing = std::exchange (onFirstPrepare, nullptr))
                whilePreparing();
        }
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using juce::AudioPluginInstance::processBlock;
        std::function<void()> onFirstPrepare;
        double preparedRate = 0.0;
        int preparedBlock = 0;
    };

    TalvikProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto instrument = std::make_unique<Instrument>();
    auto* hosted = instrument.get();
    hosted->onFirstPrepare = [&processor]
    {
        // The join keeps the swap waiting inside the instrument's prepare until the host's call
        // has returned. If the swap held a lock there that the processor's prepareToPlay needs,
        // the test would stand still here.
        std::thread host ([&processor] { processor.prepareToPlay (96000.0, 1024); });
        host.join();
    };
    processor.swapHostedInstrument (std::move (instrument));

    // A mismatch ends the test before `hosted` is read, since the pointer is only known to be
    // valid while the processor holds the instance.
    ASSERT_EQ (processor.hostedInstrument.get(), hosted);
    EXPECT_EQ (hosted->preparedRate, 96000.0);
    EXPECT_EQ (hosted->preparedBlock, 1024);
    // The old preparation was for 256 samples. A buffer still sized for that could not take the
    // 1024 sample blocks the host has now announced.
    EXPECT_GE (processor.instrumentBuffer.getNumSamples(), 1024) << "the instrument's buffer holds the host's blocks";
    processor.swapHostedInstrument (nullptr);
}
