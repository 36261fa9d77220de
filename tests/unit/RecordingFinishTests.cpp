// Whole takes as a user makes them: capture started, a rendered voice melody (or a beat of hits)
// through the processor, the recording finish, the take's .mid file and the take list.

#include "tests/unit/TestHelpers.h"
#include "tests/support/BlockFeeder.h"
#include "tests/support/VoiceRendering.h"
#include "tests/support/DrumKitMaterial.h"
#include "engine/TalvikProcessor.h"
#include "engine/state/UserFolders.h"
#include "engine/take/MidiFileReader.h"
#include "engine/take/RecordingFinish.h"
#include "ui/EditorActions.h"

#include <gtest/gtest.h>
#include <map>

namespace
{
    constexpr double rate = 44100.0;

    /** Runs mono audio through the processor in 512-sample blocks, draining the capture queues
        as the editor's timer would; counts the live note-ons in `noteOns` when given. */
    void runThrough (TalvikProcessor& p, const float* samples, int count, int* noteOns = nullptr)
    {
        feedBlocks (p, FeedSignal::mono (samples, count), BlockFeed (512), [&] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi, int)
        {
            if (noteOns != nullptr)
                for (const auto event : midi)
                    *noteOns += event.getMessage().isNoteOn() ? 1 : 0;
            p.drainCaptureQueues();
        });
    }

    std::vector<int> notesOf (const std::vector<NoteEvent>& events)
    {
        std::vector<int> notes;
        for (const auto& e : events)
            notes.push_back (e.note);
        return notes;
    }

    NoteEvent note (double start, double end, int n)
    {
        NoteEvent e;
        e.startSec = start;
        e.endSec = end;
        e.note = n;
        return e;
    }
}

TEST (RecordingFinish, ARenderedVoiceBecomesATakeWithItsFile)
{
    const std::vector<SungNote> sung { { 60, 0.3, 0.5 }, { 62, 0.9, 0.4 }, { 64, 1.4, 0.4 }, { 65, 1.9, 0.6 },
                                       { 67, 2.6, 0.35 }, { 69, 3.1, 0.35 }, { 67, 3.6, 0.5 }, { 64, 4.2, 0.8 } };
    juce::String error;
    const auto voice = renderVoiceOohs (sung, rate, error);
    if (voice.getNumSamples() == 0)
        GTEST_SKIP() << error;

    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (rate, 512);
    p.startRecording();
    runThrough (p, voice.getReadPointer (0), voice.getNumSamples());
    const auto file = p.finishRecording();

    EXPECT_FALSE (p.frameRecorder.capturing.load());
    std::vector<int> expected;
    for (const auto& n : sung)
        expected.push_back (n.key);
    EXPECT_EQ (notesOf (p.takeEvents), expected);

    // Times count from the first captured frame: the notes keep their place against each other.
    ASSERT_EQ (p.takeEvents.size(), sung.size());
    for (size_t i = 1; i < sung.size(); ++i)
        EXPECT_NEAR (p.takeEvents[i].startSec - p.takeEvents[0].startSec, sung[i].start - sung[0].start, 0.06);

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), getDocumentsFolder());
    EXPECT_TRUE (file.getFileName().startsWith ("Lumvo_")) << file.getFileName();
    EXPECT_EQ (p.takeMidiFile, file);
    ASSERT_EQ (p.takes.size(), 1u);
    EXPECT_EQ (p.currentTakeIndex, 0);
    EXPECT_FALSE (p.takes[0].isBeatbox);
    EXPECT_DOUBLE_EQ (p.takeBpm, 120.0);

    const auto back = midireader::readFile (file, nullptr);
    ASSERT_TRUE (back.ok);
    EXPECT_EQ (notesOf (back.events), expected);
    EXPECT_NEAR (back.events.back().endSec - back.events.front().startSec,
                 p.takeEvents.back().endSec - p.takeEvents.front().startSec, 0.002);

    // A recording that hears nothing leaves this take as it was.
    p.startRecording();
    runThrough (p, nullptr, 22050);
    EXPECT_EQ (p.finishRecording(), juce::File());
    EXPECT_EQ (notesOf (p.takeEvents), expected);
    EXPECT_EQ (p.takes.size(), 1u);
}

TEST (RecordingFinish, ANoteSungAgainAfterAFadeIsStruckAgainInTheTakeAsLive)
{
    // Repeated notes, 0.35 s and 0.5 s long with 0.15 s and 0.2 s between them: the voice fades
    // by some 15 dB between two of them and swells back on the same pitch, without a frame
    // lost, and the live path strikes each again. The take must hold each one too.
    const std::vector<SungNote> sung { { 60, 0.3, 0.4 }, { 64, 0.8, 0.35 }, { 64, 1.3, 0.35 }, { 64, 1.8, 0.35 },
                                       { 67, 2.3, 0.5 }, { 67, 3.0, 0.5 }, { 62, 3.7, 0.35 }, { 62, 4.2, 0.35 },
                                       { 62, 4.7, 0.35 }, { 60, 5.3, 0.6 } };
    std::vector<int> expected;
    for (const auto& n : sung)
        expected.push_back (n.key);

    for (const char* font : { voicerendering::soundFont, voicerendering::fluidSoundFont })
    {
        SCOPED_TRACE (font);
        juce::String error;
        const auto voice = renderVoiceOohs (sung, rate, error, font);
        if (voice.getNumSamples() == 0)
            GTEST_SKIP() << error;

        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        p.prepareToPlay (rate, 512);
        p.startRecording();
        int liveNoteOns = 0;
        runThrough (p, voice.getReadPointer (0), voice.getNumSamples(), &liveNoteOns);
        const auto file = p.finishRecording();

        EXPECT_EQ (liveNoteOns, (int) sung.size());
        EXPECT_EQ (notesOf (p.takeEvents), expected);
        // Each repeat starts where it was sung (a fade's last frames may come a little before).
        if (p.takeEvents.size() == sung.size())
        {
            for (size_t i = 0; i < sung.size(); ++i)
                EXPECT_NEAR (p.takeEvents[i].startSec, sung[i].start, 0.05) << i;
        }
        const auto back = midireader::readFile (file, nullptr);
        ASSERT_TRUE (back.ok);
        EXPECT_EQ (notesOf (back.events), expected);
    }
}

TEST (RecordingFinish, BeatboxHitsAreTimedFromTheStampQuantizedAndMerged)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (rate, 512);
    p.setParameterValue ("engine", 1.0f);
    runThrough (p, nullptr, 4096);
    p.startRecording();
    runThrough (p, nullptr, 512);
    const double start = p.takeStartTime.load();
    ASSERT_GT (start, 0.0);

    // As the hit detector queues them: onset times on the processor clock.
    const RecordedHit hits[] {
        { start - 0.01, 36, 90, 0 },    // just before the stamp: the take's start
        { start + 0.51, 38, 70, 1 },
        { start + 0.99, 36, 60, 0 },
        { start + 1.01, 36, 110, 0 },   // same slot, same sixteenth: one hit, the louder
        { start + 1.02, 42, 80, 2 },    // another slot on that sixteenth stays
        { start + 1.49, 38, 100, 1 } };
    for (const auto& hit : hits)
        ASSERT_TRUE (p.hitFifo.push (hit));
    runThrough (p, nullptr, 44100 * 2);
    const auto file = p.finishRecording();

    ASSERT_TRUE (file.existsAsFile());
    ASSERT_EQ (p.takes.size(), 1u);
    EXPECT_TRUE (p.takes[0].isBeatbox);
    EXPECT_TRUE (p.recordedHits.empty());
    EXPECT_DOUBLE_EQ (p.barOffset, 0.0); // the first hit, clamped to the take's start

    struct Expected { double start; int slot, velocity; };
    const Expected expected[] { { 0.0, 0, 90 }, { 0.5, 1, 70 }, { 1.0, 0, 110 }, { 1.0, 2, 80 }, { 1.5, 1, 100 } };
    ASSERT_EQ (p.takeEvents.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_NEAR (p.takeEvents[i].startSec, expected[i].start, 1e-9) << i;
        EXPECT_EQ (p.takeEvents[i].slot, expected[i].slot) << i;
        EXPECT_EQ (p.takeEvents[i].velocity, expected[i].velocity) << i;
        EXPECT_GT (p.takeEvents[i].endSec, p.takeEvents[i].startSec) << i;
    }
    EXPECT_NEAR (p.takeLength, 2.0 + 512 / rate, 0.02);
}

TEST (RecordingFinish, ThirtyTakesAtMostAndEachKeepsItsEdits)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (rate, 512);
    p.setParameterValue ("engine", 1.0f);
    const int filesBefore = getDocumentsFolder().findChildFiles (juce::File::findFiles, false, "Lumvo_*.mid").size();
    for (int i = 0; i < 31; ++i)
    {
        p.startRecording();
        runThrough (p, nullptr, 512);
        p.hitFifo.push ({ p.takeStartTime.load() + 0.1, 36, 100, 0 });
        p.hitFifo.push ({ p.takeStartTime.load() + 0.2, 38, 100, 1 });
        runThrough (p, nullptr, 512 * 20);
        ASSERT_TRUE (p.finishRecording().existsAsFile());
        p.pushUndo();
        p.toggleMute (1); // an edit of the current take, kept when the next one replaces it
    }
    EXPECT_EQ (p.takes.size(), 30u);
    EXPECT_EQ (p.currentTakeIndex, 29);
    EXPECT_TRUE (p.takes[28].events[1].muted);
    EXPECT_TRUE (p.undoStack.size() == 1u);
    EXPECT_EQ (getDocumentsFolder().findChildFiles (juce::File::findFiles, false, "Lumvo_*.mid").size(), filesBefore + 31);
}

TEST (RecordingFinish, AnUnwritableExportFolderStillKeepsTheTake)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (rate, 512);
    p.setParameterValue ("engine", 1.0f);
    const auto folder = getDocumentsFolder();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    p.startRecording();
    runThrough (p, nullptr, 512);
    p.hitFifo.push ({ p.takeStartTime.load() + 0.1, 36, 100, 0 });
    runThrough (p, nullptr, 2048);
    EXPECT_EQ (p.finishRecording(), juce::File());
    EXPECT_EQ (p.takes.size(), 1u);
    EXPECT_EQ (p.takeMidiFile, juce::File());
    EXPECT_TRUE (p.lastTakeError.startsWith ("Impossible de creer le dossier ")) << p.lastTakeError;
    folder.deleteFile();
}

TEST (RecordingFinish, ARewriteThatFailsKeepsTheTakeFile)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.takeEvents = { note (0.0, 0.5, 60), note (0.5, 1.0, 62) };
    p.writeTakeMidi();
    const auto file = p.takeMidiFile;
    ASSERT_TRUE (file.existsAsFile());
    juce::MemoryBlock before;
    file.loadFileAsData (before);

    // The temporary sibling cannot be made: the disk refuses the new content.
    const auto blocker = file.getSiblingFile ("." + file.getFileName() + ".part");
    ASSERT_TRUE (blocker.getChildFile ("in-the-way").create());
    p.pushUndo();
    p.removeEvent (1);
    EXPECT_EQ (p.writeTakeMidi(), juce::File());
    EXPECT_TRUE (p.lastTakeError.startsWith ("Impossible d'ecrire"));
    juce::MemoryBlock after;
    file.loadFileAsData (after);
    EXPECT_EQ (before, after);
    EXPECT_EQ (p.takeMidiFile, file);

    blocker.deleteRecursively();
    EXPECT_EQ (p.writeTakeMidi(), file); // same name, new content
    EXPECT_EQ (midireader::readFile (file, nullptr).events.size(), 1u);

    p.toggleMute (0);
    EXPECT_EQ (p.writeTakeMidi(), file); // nothing left to write: the file goes, the name stays
    EXPECT_FALSE (file.exists());
}

TEST (RecordingFinish, AnImportWithoutTempoKeepsTheFilesBeats)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.setParameterValue ("bpm", 90.0f);
    p.setParameterValue ("bpmSync", 0.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi); // the tempo in use becomes 90

    // 480 ticks per quarter, no tempo event: notes on beats 1 and 2.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 480);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 960);
    track.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 960);
    track.addEvent (juce::MidiMessage::noteOff (1, 62), 1440);
    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (480);
    midiFile.addTrack (track);
    const auto source = getDocumentsFolder().getSiblingFile ("beats.MIDI");
    ASSERT_TRUE (source.getParentDirectory().createDirectory());
    {
        juce::FileOutputStream out (source);
        ASSERT_TRUE (midiFile.writeTo (out));
    }

    ASSERT_EQ (p.importMidi (source, false), 2);
    EXPECT_DOUBLE_EQ (p.takeBpm, 120.0);
    EXPECT_NEAR (p.takeEvents[0].startSec, 0.5, 1e-9);
    EXPECT_DOUBLE_EQ (p.barOffset, 0.0);
    ASSERT_TRUE (p.takeMidiFile.existsAsFile());

    // Quantized to quarters from the bar offset, the notes stay on their beats.
    p.setParameterValue ("quantizeGrid", 1.0f);
    const auto quantized = p.quantizedKeptEvents();
    EXPECT_NEAR (quantized[0].startSec, 0.5, 1e-9);
    EXPECT_NEAR (quantized[1].startSec, 1.0, 1e-9);

    EXPECT_EQ (p.importMidi (source.getSiblingFile ("missing.mid"), false), 0);
    EXPECT_EQ (p.takes.size(), 1u);
}

TEST (RecordingFinish, TempoFitRetimesToTheSungBeat)
{
    // Frames of notes on a 100 BPM beat in a 120 BPM take.
    std::vector<PitchFrame> frames;
    for (double t = 0.0; t < 12.0; t += 0.0044)
    {
        const bool sounding = std::fmod (t, 0.6) < 0.3;
        frames.push_back ({ 50.0 + t, sounding ? 261.63f : 0.0f, sounding ? 0.95f : 0.0f, sounding ? -20.0f : -80.0f });
    }
    RecordingSettings settings;
    settings.mode = 8;
    settings.tempoFit = true;
    settings.bpm = 120.0;
    const auto take = buildRecordedTake (frames, {}, settings);
    ASSERT_GE (take.events.size(), 19u);
    EXPECT_NEAR (take.sungTempo, 100.0, 0.5);
    EXPECT_DOUBLE_EQ (take.bpm, 120.0);
    EXPECT_NEAR (take.events[1].startSec - take.events[0].startSec, 0.5, 0.01); // a 120 BPM beat now
    EXPECT_GE (take.barOffset, 0.0);
    EXPECT_LT (take.barOffset, 2.0);

    settings.tempoFit = false;
    settings.beatZeroTime = 49.0; // a bar line one second before the first frame
    const auto plain = buildRecordedTake (frames, {}, settings);
    EXPECT_DOUBLE_EQ (plain.sungTempo, 0.0);
    EXPECT_NEAR (plain.barOffset, 1.0, 1e-9);
}

TEST (RecordingFinish, ARenderedArpeggioGivesItsTurningPointsOrEveryNote)
{
    // A legato broken chord up and down, each note starting where the last one ends.
    std::vector<SungNote> sung;
    double t = 0.3;
    for (const int key : { 60, 64, 67, 64, 60, 64, 67 })
    {
        sung.push_back ({ key, t, 0.16 });
        t += 0.16;
    }
    sung.back().length = 0.4;
    juce::String error;
    const auto voice = renderVoiceOohs (sung, rate, error);
    if (voice.getNumSamples() == 0)
        GTEST_SKIP() << error;

    struct Mode { const char* name; float arpMode; std::vector<int> expected; };
    for (const auto& mode : { Mode { "legato", 0.0f, { 60, 64, 67, 64, 60, 64, 67 } },
                              Mode { "arpeggio", 1.0f, { 60, 67, 60, 67 } } })
    {
        SCOPED_TRACE (mode.name);
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        p.setParameterValue ("arpMode", mode.arpMode);
        p.prepareToPlay (rate, 512);
        p.startRecording();
        runThrough (p, voice.getReadPointer (0), voice.getNumSamples());
        p.finishRecording();
        EXPECT_EQ (notesOf (p.takeEvents), mode.expected);
    }
}

TEST (RecordingFinish, TheWindowsTakeActionsReachTheTakeEngine)
{
    const juce::File real ("/usr/share/games/openttd/baseset/openmsx/tttheme2.mid");
    if (! real.existsAsFile())
        GTEST_SKIP() << "install openttd-openmsx";

    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    auto actions = connectEditorActions (p);
    juce::String importError;
    const int imported = actions.importMidi (real, false, importError);
    EXPECT_TRUE (importError.isEmpty()) << importError;
    EXPECT_GT (imported, 100);
    ASSERT_EQ (p.takes.size(), 1u);
    EXPECT_EQ ((int) actions.keptEvents().size(), imported);
    EXPECT_TRUE (actions.writeTakeMidi().existsAsFile());
    EXPECT_TRUE (actions.exportSelectionMidi (0.0, 10.0).existsAsFile());

    p.takeEvents.resize (3); // a short take renders quickly
    juce::String wavError;
    EXPECT_TRUE (actions.exportWav (0.0, -1.0, wavError).getFileName().startsWith ("Lumvo_melodie_"));
    EXPECT_TRUE (wavError.isEmpty()) << wavError;

    // A recording of silence yields nothing and no error; the imported take stays current.
    actions.startRecording();
    runThrough (p, nullptr, 8192);
    juce::String error;
    EXPECT_EQ (actions.finishRecording (error), juce::File());
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (p.takes.size(), 1u);

    for (auto& e : p.takeEvents)
        e.muted = true;
    EXPECT_EQ (actions.writeTakeMidi(), juce::File()); // nothing left: the file is gone
}

TEST (RecordingFinish, ABeatOfRecordedDrumsBecomesATakeOnItsGrid)
{
    const char* files[] { "The Black Pearl 1.0/PearlKick-Hard.wav", "The Black Pearl 1.0/SabianHatClosed-Hard.wav",
                          "The Black Pearl 1.0/PearlSnare-Hard.wav" };
    for (const auto* file : files)
        if (! drumkit::available (file))
            GTEST_SKIP() << "the recorded kits are missing " << drumkit::package;

    // Two bars at 120 BPM: kick and snare on the beats, hats on the off-beats, played a few ms
    // early or late, the first hit 0.3 s after the record button.
    const int sounds[] { 0, 1, 2, 1, 0, 1, 2, 1, 0, 1, 2, 1, 0, 0, 2, 1 };
    const double human[] { 0.0, 0.006, -0.004, 0.008, -0.007, 0.0, 0.005, -0.003, 0.004, -0.006, 0.0, 0.007, -0.005, 0.003, 0.006, -0.004 };
    std::vector<drumkit::Placed> placed;
    for (int i = 0; i < 16; ++i)
        placed.push_back ({ files[sounds[i]], (int) std::lround ((0.3 + 0.25 * i + human[i]) * rate), 0.6f, 0.2 });
    const auto beat = drumkit::lay (placed, (int) (5.5 * rate));

    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.setParameterValue ("engine", 1.0f);
    p.setParameterValue ("bpmSync", 0.0f);
    p.setParameterValue ("bpm", 120.0f);
    p.prepareToPlay (rate, 512);
    p.startRecording();
    runThrough (p, beat.getReadPointer (0), beat.getNumSamples());
    const auto file = p.finishRecording();

    ASSERT_TRUE (file.existsAsFile()) << p.lastTakeError;
    ASSERT_EQ (p.takes.size(), 1u);
    EXPECT_TRUE (p.takes[0].isBeatbox);
    ASSERT_EQ (p.takeEvents.size(), 16u);

    // Quantized on sixteenths from the first hit, which stays where it was heard.
    EXPECT_NEAR (p.barOffset, 0.3, 0.02);
    std::map<int, int> slotOfSound;
    for (size_t i = 0; i < 16; ++i)
    {
        const auto& e = p.takeEvents[i];
        EXPECT_NEAR (e.startSec - p.barOffset, 0.25 * (double) i, 1e-9) << "hit " << i;
        EXPECT_GT (e.endSec, e.startSec);
        const auto [it, fresh] = slotOfSound.emplace (sounds[i], e.slot);
        EXPECT_EQ (it->second, e.slot) << "hit " << i << ": one sound, one slot";
    }

    // The take's file holds the hits on channel 1 at their grid times.
    const auto read = midireader::readFile (file, nullptr);
    ASSERT_TRUE (read.ok);
    ASSERT_EQ (read.events.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR (read.events[i].startSec, 0.25 * (double) i, 1e-3);
}
