/*
 * Builds notes or raw MIDI bytes with small helpers, passes them through the writer or the reader,
 * and compares the resulting bytes, times in seconds and error texts. Reader tests mostly work on
 * byte vectors in memory, where a null slot pointer means a melody import and six note numbers
 * mean a beatbox import. Writer tests go through real files in the documents folder. Several tests
 * then hand files to a python3 process running mido and parse its printed text, so that this
 * project's reader is not the only judge. Those tests skip when the tools are absent.
 */
#include "tests/support/TestSystem.h"
// The .mid writer (exact bytes, dated names, failed writes) and the reader (real files nobody
// here wrote, the beatbox mapping, and malformed files that must be refused cleanly).

#include "engine/take/MidiFileReader.h"
#include "engine/take/MidiFileWriter.h"
#include "engine/TalvikProcessor.h"
#include "engine/state/UserFolders.h"
#include "ui/EditorActions.h"

#include <gtest/gtest.h>
#include <cmath>
#include <optional>

namespace
{
    // The slot stays at NoteEvent's default; beat hits set it afterwards in hit().
    NoteEvent note (double start, double end, int n, int velocity = 100)
    {
        NoteEvent e;
        e.startSec = start;
        e.endSec = end;
        e.note = n;
        e.velocity = velocity;
        return e;
    }

    // Copies the block into a vector so that EXPECT_EQ can compare it with a literal list and
    // print the bytes that differ.
    std::vector<juce::uint8> bytesOf (const juce::MemoryBlock& block)
    {
        const auto* p = static_cast<const juce::uint8*> (block.getData());
        return { p, p + block.getSize() };
    }

    /** A standard MIDI file of one track with the given header division and track body. */
    std::vector<juce::uint8> smf (int division, const std::vector<juce::uint8>& track, int format = 0)
    {
        // The header length is always 6 and the track count 1. The division goes in high byte
        // first, so 480 becomes 01 E0 and the SMPTE value 0xE728 becomes E7 28. Nothing is checked
        // here, which lets the malformed cases pass any division they like.
        std::vector<juce::uint8> b { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, (juce::uint8) format, 0, 1,
                                     (juce::uint8) (division >> 8), (juce::uint8) division, 'M', 'T', 'r', 'k' };
        // The track length is four bytes, high byte first: the 13 bytes of oneNote give 00 00 00
        // 0D. No end-of-track event is added, so a body that needs one must bring its own.
        const auto size = (juce::uint32) track.size();
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back ((juce::uint8) (size >> shift));
        b.insert (b.end(), track.begin(), track.end());
        return b;
    }

    // The delta 0x83 0x60 is a variable-length number: 3 * 128 + 96 = 480. With a division of 480
    // that is one quarter note, or 0.5 s at 120 BPM.
    const std::vector<juce::uint8> oneNote { 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00 }; // 480 ticks

    // Null slots read the bytes as a melody. With slots, only notes matching one of the six
    // numbers come in.
    MidiImportResult read (const std::vector<juce::uint8>& bytes, const std::array<int, 6>* slots = nullptr)
    {
        return midireader::readBytes (bytes.data(), bytes.size(), slots);
    }

    /** Writes the first 20 bytes to the real file, then fails like a full disk. */
    std::unique_ptr<juce::OutputStream> failingStream (const juce::File& file)
    {
        // Stands in for the writer's normal stream. It puts a real partial file on disk, so the
        // test can see what is left behind after the failure.
        struct FullDisk : juce::OutputStream
        {
            // A FileOutputStream opens an existing file at its end, so it is rewound and truncated
            // to start the 20-byte budget from zero.
            explicit FullDisk (const juce::File& f) : disk (f) { disk.setPosition (0); disk.truncate(); }
            void flush() override { disk.flush(); }
            bool setPosition (juce::int64 p) override { return disk.setPosition (p); }
            juce::int64 getPosition() override { return disk.getPosition(); }
            bool write (const void* data, size_t n) override
            {
                // The subtraction is done in signed numbers and clamped at 0 before the cast,
                // because a negative value would turn into a huge size_t. Example: at position 14
                // a write of 8 bytes has room for 6, stores those 6 and returns false.
                const size_t room = (size_t) std::max<juce::int64> (0, 20 - disk.getPosition());
                disk.write (data, std::min (n, room));
                return n <= room;
            }
            juce::FileOutputStream disk;
        };
        return std::make_unique<FullDisk> (file);
    }
}

TEST (MidiFileWriter, TheBytesOfASmallTake)
{
    // At 120 BPM a note of 0.5 s is one quarter, which is 960 ticks (0x03C0 in the header) and is
    // written as the delta 0x87 0x40: 7 * 128 + 64. The origin of -1.0 puts tick 0 at the first
    // note's start, 2.0 s. The track length 0x1D is 29 bytes: 7 for the tempo, 9 for each note and
    // 4 for the end of the track.
    const auto file = midiwriter::buildMidiFile ({ note (2.0, 2.5, 60, 100), note (2.5, 3.0, 62, 90) }, 120.0, -1.0);
    const std::vector<juce::uint8> expected {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xC0,
        'M', 'T', 'r', 'k', 0, 0, 0, 0x1D,
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,   // 500,000 us per quarter
        0x00, 0x90, 60, 100,                        // tick 0: the first note is the origin
        0x87, 0x40, 0x80, 60, 0,                    // tick 960: its end ...
        0x00, 0x90, 62, 90,                         // ... before the next start
        0x87, 0x40, 0x80, 62, 0,
        0x00, 0xFF, 0x2F, 0x00 };
    EXPECT_EQ (bytesOf (midiwriter::toBytes (file)), expected);
}

TEST (MidiFileWriter, TempoIsTruncatedMicroseconds)
{
    // Tempos whose microseconds have a fraction of a half or more: rounding would give one more.
    const struct { double bpm; int microseconds; } table[] = {
        { 90.5, 662983 },    // 662,983.4
        { 97.0, 618556 },    // 618,556.7
        { 133.0, 451127 },   // 451,127.8
        { 120.0, 500000 },
    };
    // The expected value is 60,000,000 / bpm with the fraction dropped: 60,000,000 / 97 =
    // 618,556.7 gives 618556.
    for (const auto& row : table)
    {
        const auto file = midiwriter::buildMidiFile ({ note (0.0, 0.5, 60) }, row.bpm, 0.0);
        // The tempo has to be the very first event of the track, since index 0 is read without
        // searching. The reference points into file, which must outlive it.
        const auto& tempo = file.getTrack (0)->getEventPointer (0)->message;
        ASSERT_TRUE (tempo.isTempoMetaEvent());
        const auto* d = tempo.getMetaEventData();
        // The tempo is three bytes, high byte first: 07 A1 20 is 500,000.
        EXPECT_EQ ((d[0] << 16) | (d[1] << 8) | d[2], row.microseconds) << row.bpm;
    }
}

// The three exports may or may not fall within the same second, so the first part checks only the
// prefix and that neighbouring names differ. The second part fixes the time to check the exact
// names.
TEST (MidiFileWriter, DatedNamesCountUpWithinOneSecond)
{
    const std::vector<NoteEvent> events { note (0.0, 0.5, 60) };
    std::vector<juce::File> files;
    for (int i = 0; i < 3; ++i)
        files.push_back (exportMidiFile (events, 120.0, -1.0));

    const auto folder = getDocumentsFolder();
    for (const auto& f : files)
    {
        ASSERT_TRUE (f.existsAsFile());
        EXPECT_EQ (f.getParentDirectory(), folder);
        EXPECT_TRUE (f.getFileName().startsWith ("Lumvo_20"));
    }
    EXPECT_NE (files[0], files[1]);
    EXPECT_NE (files[1], files[2]);
    // Without events no file is made, and the returned File does not exist.
    EXPECT_FALSE (exportMidiFile ({}, 120.0, -1.0).exists());

    // Within one second (here a fixed one) the counter counts up from 1.
    const juce::Time when (2025, 2, 14, 18, 5, 9, 0, true);
    juce::StringArray names;
    for (int i = 0; i < 3; ++i)
    {
        // Each name must be created before the next one is asked for. The counter advances because
        // the earlier file is found on disk; without create() all three names would be the same.
        const auto next = midiwriter::uniqueDatedFile (folder, "Lumvo_", ".mid", when);
        ASSERT_TRUE (next.create());
        names.add (next.getFileName());
    }
    // juce::Time counts months from 0, so month 2 is March and prints as 03. The first name has no
    // counter; the second gets _1.
    EXPECT_EQ (names, juce::StringArray ({ "Lumvo_2025-03-14_18-05-09.mid", "Lumvo_2025-03-14_18-05-09_1.mid",
                                           "Lumvo_2025-03-14_18-05-09_2.mid" }));
}

TEST (MidiFileWriter, AFailedWriteKeepsTheOldFileAndSaysSo)
{
    const auto target = getDocumentsFolder().getChildFile ("take.mid");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    // A valid file is put in place first, so that the failed write has something to destroy.
    const auto good = midiwriter::toBytes (midiwriter::buildMidiFile ({ note (0.0, 0.5, 60) }, 120.0, -1.0));
    juce::String error;
    ASSERT_TRUE (midiwriter::writeFileSafely (good, target, error));

    // The second content differs from the first, so an overwritten target would show in the
    // comparison. At more than 20 bytes it also cannot fit the failing stream: the two chunk
    // headers alone take 22.
    const auto longer = midiwriter::toBytes (midiwriter::buildMidiFile ({ note (0.0, 0.5, 60), note (1.0, 2.0, 64) }, 120.0, -1.0));
    // The last argument replaces the function that opens the output stream. The writer must report
    // the false return from write() and leave the target alone.
    EXPECT_FALSE (midiwriter::writeFileSafely (longer, target, error, failingStream));
    EXPECT_TRUE (error.startsWith ("Impossible d'ecrire"));

    juce::MemoryBlock onDisk;
    ASSERT_TRUE (target.loadFileAsData (onDisk));
    EXPECT_EQ (onDisk, good);
    // A failed write must also remove its temporary .part file, or leftovers would pile up in the
    // user's folder.
    EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part").size(), 0);
}

TEST (MidiFileReader, RealFilesNobodyHereWrote)
{
    juce::Array<juce::File> files;
    for (const auto* folder : { "/usr/share/games/openttd/baseset/openmsx", "/usr/share/planetblupi/music" })
        files.addArray (juce::File (folder).findChildFiles (juce::File::findFiles, false, "*.mid"));
    // A missing folder simply adds no files, so one of the two packages is enough to run the test.
    if (files.isEmpty())
        GTEST_SKIP() << "install openttd-openmsx and planetblupi-music-midi";

    for (const auto& f : files)
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        const auto melody = midireader::readFile (f, nullptr);
        ASSERT_TRUE (melody.ok) << melody.error;
        EXPECT_GT (melody.events.size(), 10u);
        EXPECT_GT (melody.bpm, 20.0);
        for (const auto& e : melody.events)
        {
            // ASSERT stops at the first bad note; a broken file would otherwise print thousands of
            // failures.
            ASSERT_TRUE (e.startSec >= 0.0 && e.endSec > e.startSec && e.endSec < 3600.0);
            ASSERT_TRUE (e.velocity >= 1 && e.velocity <= 127 && e.slot == -1);
        }
    }
}

TEST (MidiFileReader, AgreesWithAnIndependentReaderOnRealFiles)
{
    const juce::File file ("/usr/share/games/openttd/baseset/openmsx/tttheme2.mid");
    if (! file.existsAsFile() || ! TestSystem::runsLinuxPrograms() || ! juce::File ("/usr/bin/python3").existsAsFile())
        GTEST_SKIP() << "install openttd-openmsx and python3-mido";

    juce::ChildProcess python;
    // mido yields the messages of all tracks merged, with the wait before each in seconds and
    // tempo changes applied, so adding up m.time gives the absolute time. The script prints the
    // number of struck notes, the last start, and how many notes are in the six-slot list. A
    // note_on with velocity 0 is a note-off and is not counted.
    const juce::StringArray command { "/usr/bin/python3", "-c",
        "import mido,sys\n"
        "t=0;n=0;last=0;drums=0\n"
        "for m in mido.MidiFile(sys.argv[1]):\n"
        "  t+=m.time\n"
        "  if m.type=='note_on' and m.velocity>0: n+=1; last=max(last,t); drums+=m.note in (36,38,42,46,39,49)\n"
        "print(n, '%.6f' % last, drums)\n", file.getFullPathName() };
    ASSERT_TRUE (python.start (command));
    const auto answer = juce::StringArray::fromTokens (python.readAllProcessOutput().trim(), " ", "");
    // JUCE's child process captures stderr along with stdout by default, so a failed import
    // arrives as a traceback instead of three words.
    if (answer.size() != 3)
        GTEST_SKIP() << "python3-mido is not installed";

    const auto ours = midireader::readFile (file, nullptr);
    ASSERT_TRUE (ours.ok);
    double last = 0.0;
    // Events need not be sorted by start for this comparison, so the maximum is searched for.
    for (const auto& e : ours.events)
        last = std::max (last, e.startSec);
    EXPECT_EQ ((int) ours.events.size(), answer[0].getIntValue());
    EXPECT_NEAR (last, answer[1].getDoubleValue(), 0.002);

    // On the beatbox page only the notes of the six slots come in, each as a 0.1 s hit of its slot.
    const std::array<int, 6> slots { 36, 38, 42, 46, 39, 49 };
    const auto beat = midireader::readFile (file, &slots);
    ASSERT_TRUE (beat.ok);
    EXPECT_EQ ((int) beat.events.size(), answer[2].getIntValue());
    for (const auto& e : beat.events)
    {
        ASSERT_TRUE (e.slot >= 0 && e.slot < 6);
        EXPECT_EQ (slots[(size_t) e.slot], e.note);
        EXPECT_NEAR (e.endSec - e.startSec, 0.1, 1e-9);
    }
}

// The first note lasts 960 ticks, two quarters of 0.6 s, so it ends at 1.2 s. The second starts
// there under the slower tempo and lasts 480 ticks, one quarter of 1.2 s, so it ends at 2.4 s.
// Using one tempo for the whole file would give 1.8 s instead.
TEST (MidiFileReader, NotesTempoAndPairing)
{
    // 480 ticks per quarter, tempo 100 BPM at tick 0 and 50 BPM at tick 960; a note without a note-off.
    const auto bytes = smf (480, { 0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,     // 600,000 us: 100 BPM
                                   0x00, 0x90, 60, 100, 0x87, 0x40, 0x80, 60, 0,  // beat 0 to 2 (1.2 s)
                                   0x00, 0xFF, 0x51, 0x03, 0x12, 0x4F, 0x80,     // 1,200,000 us: 50 BPM
                                   0x00, 0x90, 64, 0x50, 0x83, 0x60, 0x90, 64, 0, // velocity 0 ends it, one beat later
                                   0x00, 0x90, 67, 1, 0x00, 0xFF, 0x2F, 0x00 });
    const auto result = read (bytes);
    ASSERT_TRUE (result.ok);
    EXPECT_NEAR (result.bpm, 100.0, 1e-9); // the earliest tempo event
    ASSERT_EQ (result.events.size(), 3u);
    EXPECT_NEAR (result.events[0].endSec, 1.2, 1e-9);
    EXPECT_NEAR (result.events[1].startSec, 1.2, 1e-9);
    EXPECT_NEAR (result.events[1].endSec, 2.4, 1e-9);   // the second tempo counts
    // The track ends on the tick where this note starts, yet it gets a length of 0.25 s, so it
    // does not come out empty.
    EXPECT_NEAR (result.events[2].endSec - result.events[2].startSec, 0.25, 1e-9);
}

TEST (MidiFileReader, WithoutATempoEventTheTakeIsAt120)
{
    const auto result = read (smf (480, oneNote));
    ASSERT_TRUE (result.ok);
    EXPECT_DOUBLE_EQ (result.bpm, 120.0);
    EXPECT_NEAR (result.events[0].endSec, 0.5, 1e-9);
}

TEST (MidiFileReader, BeatboxImportMapsNotesToTheFirstMatchingSlot)
{
    // Three notes start together and are held for 480 ticks. Note 50 matches no slot and must be
    // dropped, which leaves two events.
    const auto bytes = smf (480, { 0x00, 0x90, 36, 90, 0x00, 0x90, 38, 80, 0x00, 0x90, 50, 70,
                                   0x83, 0x60, 0x80, 36, 0, 0x00, 0x80, 38, 0, 0x00, 0x80, 50, 0, 0x00, 0xFF, 0x2F, 0x00 });
    // Note 38 is in slots 1 and 2; the lower index wins.
    const std::array<int, 6> slots { 36, 38, 38, 42, 46, 49 };
    const auto result = read (bytes, &slots);
    ASSERT_TRUE (result.ok);
    ASSERT_EQ (result.events.size(), 2u);
    EXPECT_EQ (result.events[0].slot, 0);
    EXPECT_EQ (result.events[1].slot, 1);
    // The hit lasts 0.1 s although its note-off comes after 0.5 s: a beatbox hit ignores the
    // written length.
    EXPECT_NEAR (result.events[1].endSec, 0.1, 1e-12);

    const std::array<int, 6> noMatch { 1, 2, 3, 4, 5, 6 };
    // If no note matches a slot, the import fails just as it does for a file without notes; it
    // does not succeed with an empty take.
    const auto none = read (bytes, &noMatch);
    EXPECT_FALSE (none.ok);
    EXPECT_TRUE (none.events.empty());
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct MalformedCase
{
    const char* name;
    std::vector<juce::uint8> bytes;
    // The expected value of result.ok, not a claim that the bytes follow the format.
    bool accepted;
};

// Test names and failure messages show the case by its name.
void PrintTo (const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedFiles : public ::testing::TestWithParam<MalformedCase> {};

TEST_P (MalformedFiles, AreRefusedWithAMessageOrReadSoundly)
{
    const auto result = read (GetParam().bytes);
    // Both outcomes are checked further: accepted files must yield usable times, and each refused
    // file in this table must give the same general message.
    EXPECT_EQ (result.ok, GetParam().accepted);
    if (result.ok)
    {
        for (const auto& e : result.events)
            EXPECT_TRUE (std::isfinite (e.startSec) && e.endSec > e.startSec && e.endSec < 3600.0);
    }
    else
    {
        EXPECT_EQ (result.error, "Ce fichier ne contient aucune note lisible.");
    }
}

// 0xE7 is -25 as a signed byte, meaning 25 frames a second, and the low byte is the ticks per
// frame; 0 there would leave no time scale. The delta in huge_delta is 268,435,455 ticks, about 77
// hours at 120 BPM, far over the one-hour bound. In track_longer_than_file the header promises 13
// bytes and only 9 remain, so the file is refused even though the note itself is whole. Extra
// zeros after a complete track do no harm.
INSTANTIATE_TEST_SUITE_P (MidiFileReader, MalformedFiles, ::testing::Values (
    MalformedCase { "division_zero", smf (0, oneNote), false },
    MalformedCase { "smpte_without_ticks_per_frame", smf (0xE700, oneNote), false },
    MalformedCase { "smpte_25_fps_40_ticks", smf (0xE728, oneNote), true },
    MalformedCase { "truncated_tempo", smf (480, { 0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 }), false },
    MalformedCase { "zero_tempo", smf (480, { 0x00, 0xFF, 0x51, 0x03, 0, 0, 0, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 }), false },
    MalformedCase { "huge_delta", smf (480, { 0x00, 0x90, 60, 100, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0 }), false },
    MalformedCase { "track_longer_than_file", [] { auto b = smf (480, oneNote); b.resize (b.size() - 4); return b; }(), false },
    MalformedCase { "bytes_after_the_last_track", [] { auto b = smf (480, oneNote); b.insert (b.end(), { 0, 0, 0, 0 }); return b; }(), true },
    MalformedCase { "header_only", std::vector<juce::uint8> { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0 }, false },
    MalformedCase { "no_midi_at_all", std::vector<juce::uint8> (64, 'x'), false },
    MalformedCase { "notes_off_only", smf (480, { 0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00 }), false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The high byte is the negative frame rate: E8 is -24, E7 -25, E3 -29 and E2 -30. Tempo plays no
// part in these divisions.
TEST (MidiFileReader, SmpteDivisionsCountTicksInFramesAndCode29IsDropFrame)
{
    // A note 480 ticks long under each frame rate's division (40 or 80 ticks per frame):
    // -29 is the drop-frame rate, 29.97 frames a second, not 29 or 30.
    const struct { const char* name; int division; double seconds; } table[] = {
        { "24_fps_40_ticks", 0xE828, 480.0 / (24.0 * 40.0) },
        { "25_fps_40_ticks", 0xE728, 480.0 / (25.0 * 40.0) },
        { "29.97_fps_80_ticks", 0xE350, 480.0 / (29.97 * 80.0) },
        { "30_fps_80_ticks", 0xE250, 480.0 / (30.0 * 80.0) },
    };
    for (const auto& row : table)
    {
        const auto result = read (smf (row.division, oneNote));
        ASSERT_TRUE (result.ok) << row.name;
        ASSERT_EQ (result.events.size(), 1u) << row.name;
        EXPECT_NEAR (result.events[0].startSec, 0.0, 1e-9) << row.name;
        // The tight tolerance is what tells the rates apart. At 80 ticks per frame the note lasts
        // 0.2002 s at 29.97 frames and 0.2 s at 30, a gap of only 0.0002 s.
        EXPECT_NEAR (result.events[0].endSec, row.seconds, 1e-9) << row.name;
    }
}

TEST (MidiFileReader, RefusesFilesOverFourMegabytes)
{
    auto big = smf (480, oneNote);
    // One byte over the limit. Zeros after the last track are accepted in a small file, as the
    // table above shows, so only the size can cause this refusal.
    big.resize ((size_t) midireader::maxFileBytes + 1, 0);
    EXPECT_FALSE (read (big).ok);
    EXPECT_EQ (read (big).error, juce::String (midireader::tooLargeMessage));
}

namespace
{
    /** A file of `notes` notes of 1 tick each, 8 bytes a note. */
    std::vector<juce::uint8> manyNotes (size_t notes)
    {
        // Each note ends one tick after it starts and the next begins on that tick, so notes of
        // the same pitch never overlap and each counts as one.
        std::vector<juce::uint8> track;
        track.reserve (notes * 8);
        for (size_t i = 0; i < notes; ++i)
            track.insert (track.end(), { 0x00, 0x90, 60, 100, 0x01, 0x80, 60, 0 });
        return smf (480, track);
    }
}

TEST (MidiFileReader, RefusesMoreNotesThanATakeHolds)
{
    // One note over the limit. The error text matters as well: it shows that the count was the
    // reason and not the file's size.
    EXPECT_FALSE (read (manyNotes (midireader::maxNotes + 1)).ok);
    EXPECT_EQ (read (manyNotes (midireader::maxNotes + 1)).error, juce::String (midireader::tooManyNotesMessage));
}

TEST (MidiFileReader, AFileRefusedForItsSizeIsToldSoThroughTheWindowsAction)
{
    // The window shows the reader's reason when it is not the plain "no readable note".
    const auto folder = getDocumentsFolder().getSiblingFile ("size-refusals");
    // Clears what an earlier run may have left if an ASSERT ended it before the cleanup at the
    // end.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());

    const auto huge = folder.getChildFile ("huge.mid");
    {
        const auto start = smf (480, oneNote);
        // The inner block closes the stream before the file is read, so the data is flushed and
        // the full length is on disk.
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
        out.write (start.data(), start.size());
        // Writing a single byte at the last offset makes the file exactly 100 * 1024 * 1024 bytes
        // long without writing the bytes between.
        out.setPosition (100 * 1024 * 1024 - 1); // 100 MB, most of it a hole
        out.writeByte (0);
    }
    const auto crowded = folder.getChildFile ("crowded.mid");
    // 400,000 notes of 8 bytes plus 22 bytes of headers are 3,200,022 bytes. The next check makes
    // sure this stays under the size limit, since the size message would otherwise hide the one
    // wanted here.
    const auto notes = manyNotes (400000);
    ASSERT_LT (notes.size(), (size_t) midireader::maxFileBytes);
    ASSERT_TRUE (crowded.replaceWithData (notes.data(), notes.size()));
    const auto noNotes = folder.getChildFile ("silent.mid");
    // A valid track that holds nothing but its end marker.
    const auto silent = smf (480, { 0x00, 0xFF, 0x2F, 0x00 });
    ASSERT_TRUE (noNotes.replaceWithData (silent.data(), silent.size()));

    const struct { juce::File file; const char* reason; } table[] = {
        { huge, midireader::tooLargeMessage },
        { crowded, midireader::tooManyNotesMessage },
        { noNotes, "" }, // the window says it in the page's words
    };
    // One processor serves all six imports, so a refusal that left anything behind would also show
    // up in the rows after it.
    TalvikProcessor processor;
    auto actions = connectEditorActions (processor);
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.file.getFileName());
        // The reason must be the same in both modes: a file that is too large or too crowded must
        // not be reported as having no matching beats.
        for (const bool asBeatbox : { false, true })
        {
            juce::String error;
            // The return value 0 means that nothing was imported; the takes must stay empty as
            // well.
            EXPECT_EQ (actions.importMidi (row.file, asBeatbox, error), 0);
            EXPECT_EQ (error, juce::String (row.reason));
            EXPECT_TRUE (processor.takes.empty());
        }
    }
    folder.deleteRecursively();
}

TEST (MidiFileReader, KeptFuzzCasesAreHandled)
{
    // Every file in this folder is a case, so a new input is covered by adding its file, with no
    // list to update.
    const auto folder = juce::File (LUMVO_SOURCE_DIR).getChildFile ("tests/fixtures/midi-fuzz");
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        const auto result = midireader::readFile (f, nullptr);
        // A result is either ok with notes or refused without any. Partly read notes must not come
        // along with a refusal.
        EXPECT_EQ (result.ok, ! result.events.empty());
        if (result.ok)
        {
            EXPECT_TRUE (result.bpm > 0.0 && std::isfinite (result.bpm));
        }
        for (const auto& e : result.events)
        {
            EXPECT_TRUE (std::isfinite (e.startSec) && e.endSec > e.startSec && e.endSec < 3601.0);
            EXPECT_TRUE (e.note >= 0 && e.note <= 127 && e.velocity >= 1 && e.velocity <= 127) << e.note << " " << e.velocity;
        }
    }
}

//==============================================================================
namespace
{
    // One export and what mido should find in it. The rows of expected must be sorted by start,
    // then end, then note, because the Python script sorts its notes that way and they are
    // compared by position.
    struct WrittenCase
    {
        const char* name;
        std::vector<NoteEvent> events;
        double bpm;
        double origin;                                    // negative: the first event's start
        std::vector<std::array<double, 3>> expected;      // note, start and end in seconds from the origin
    };

    // Lasts 0.1 s, the same length the reader gives to imported beat hits.
    NoteEvent hit (double start, int n, int slot)
    {
        auto e = note (start, start + 0.1, n);
        e.slot = slot;
        return e;
    }

    std::vector<WrittenCase> writtenCases()
    {
        // When a pitch is struck again while it sounds, the first note is cut at the second start:
        // 0.0 to 1.0 becomes 0.0 to 0.5. Two strikes at the same instant leave one note with the
        // shorter end. Where a note lies before the origin, its start becomes the zero point: with
        // 0.9 and an origin of 1.0, the note at 1.5 lands at 0.6. At 20 BPM a quarter lasts 3 s,
        // or 3,000,000 us, which still fits the three tempo bytes.
        std::vector<WrittenCase> cases {
            { "legato_at_120", { note (2.0, 2.5, 60), note (2.5, 3.0, 62), note (3.0, 3.75, 64) }, 120.0, -1.0,
              { { 60, 0.0, 0.5 }, { 62, 0.5, 1.0 }, { 64, 1.0, 1.75 } } },
            { "fractional_tempo", { note (0.1, 0.433, 72), note (0.9, 1.617, 71) }, 90.5, -1.0,
              { { 72, 0.0, 0.333 }, { 71, 0.8, 1.517 } } },
            { "same_note_struck_again_before_its_end", { note (0.0, 1.0, 60), note (0.5, 1.5, 60) }, 120.0, -1.0,
              { { 60, 0.0, 0.5 }, { 60, 0.5, 1.5 } } },
            { "same_note_struck_twice_at_once", { note (0.0, 1.0, 60), note (0.0, 0.5, 60), note (0.5, 0.7, 64) }, 120.0, -1.0,
              { { 60, 0.0, 0.5 }, { 64, 0.5, 0.7 } } },
            // Every event moves by as much as the note that lies before the origin, so the rhythm stays.
            { "selection_with_a_note_quantized_before_its_start", { note (0.9, 1.2, 60), note (1.5, 2.0, 62) }, 120.0, 1.0,
              { { 60, 0.0, 0.3 }, { 62, 0.6, 1.1 } } },
            { "selection_at_90_with_a_repeated_note_before_its_start", { note (0.95, 1.3, 60), note (1.3, 1.6, 60), note (1.6, 2.0, 64) },
              90.0, 1.0, { { 60, 0.0, 0.35 }, { 60, 0.35, 0.65 }, { 64, 0.65, 1.05 } } },
            { "beat_hits_stay_on_channel_1", { hit (0.0, 36, 0), hit (0.25, 42, 2), hit (0.5, 38, 1) }, 100.0, -1.0,
              { { 36, 0.0, 0.1 }, { 42, 0.25, 0.35 }, { 38, 0.5, 0.6 } } },
            { "slowest_tempo", { note (0.0, 3.0, 48), note (3.0, 9.0, 50) }, 20.0, -1.0, { { 48, 0.0, 3.0 }, { 50, 3.0, 9.0 } } },
        };

        // At 300 BPM a quarter lasts 0.2 s, so the spacing of 0.05 s is 240 ticks and each note
        // lasts 192. The long row would show an error that builds up from note to note.
        WrittenCase many { "four_hundred_notes_at_300", {}, 300.0, -1.0, {} };
        for (int i = 0; i < 400; ++i)
        {
            const double start = 0.05 * i, end = start + 0.04;
            // Pitches run from 40 to 89 and velocities from 1 to 127. Velocity must not reach 0,
            // which would turn the note_on into a note-off.
            many.events.push_back (note (start, end, 40 + i % 50, 1 + i % 127));
            many.expected.push_back ({ (double) (40 + i % 50), start, end });
        }
        cases.push_back (many);
        return cases;
    }
}

namespace
{
    /** One line per file as mido reads it; nothing when python3-mido is missing. */
    std::optional<juce::StringArray> readWithMido (const juce::StringArray& paths)
    {
        // An empty optional means that the check cannot run and the caller should skip. Output
        // that is merely wrong is returned, so that the caller's checks fail on it.
        if (! TestSystem::runsLinuxPrograms() || ! juce::File ("/usr/bin/python3").existsAsFile())
            return std::nullopt;

        // The dictionary on keeps the start of each sounding pitch and gives it up at the
        // note-off. A second note-off for the same pitch finds nothing and gets -1, so an overlap
        // the writer failed to resolve becomes visible.
        juce::StringArray command { "/usr/bin/python3", "-c",
            // Per file: format, tracks, ticks per quarter, tempo events, channels, then every note
            // with its start and end in seconds, as mido counts them (a stray note-off starts at -1).
            "import mido,sys\n"
            "for path in sys.argv[1:]:\n"
            "  f=mido.MidiFile(path); t=0.0; on={}; notes=[]\n"
            "  tempos=sum(1 for m in f.tracks[0] if m.type=='set_tempo')\n"
            "  chans=sorted({m.channel for m in f.tracks[0] if not m.is_meta})\n"
            "  for m in f:\n"
            "    t+=m.time\n"
            "    if m.type=='note_on' and m.velocity>0: on[m.note]=t\n"
            "    elif m.type in ('note_on','note_off'): notes.append((on.pop(m.note,-1.0),t,m.note))\n"
            "  notes.sort()\n"
            "  print(f.type,len(f.tracks),f.ticks_per_beat,tempos,'/'.join(map(str,chans)),' '.join('%d:%.6f:%.6f'%(n,a,b) for a,b,n in notes))\n" };
        // All paths go to one process, which prints one line for each in the same order. The
        // callers match lines to files by that order.
        command.addArray (paths);

        juce::ChildProcess python;
        if (! python.start (command))
            return std::nullopt;
        const auto output = python.readAllProcessOutput().trim();
        // The output includes stderr, so a missing module is found by its message. Other Python
        // errors stay in the lines and upset the line count.
        if (output.contains ("No module named"))
            return std::nullopt;
        return juce::StringArray::fromLines (output);
    }
}

TEST (MidiFileWriter, AnIndependentReaderReadsEveryFileAsWritten)
{
    const auto cases = writtenCases();
    juce::StringArray paths;
    for (const auto& c : cases)
    {
        // The names are dated to the second, so this loop relies on the counter to keep the files
        // apart.
        const auto file = exportMidiFile (c.events, c.bpm, c.origin);
        ASSERT_TRUE (file.existsAsFile()) << c.name;
        paths.add (file.getFullPathName());
    }

    const auto read = readWithMido (paths);
    if (! read)
        GTEST_SKIP() << "python3-mido is needed";
    const auto& lines = *read;
    // Must hold before lines are indexed by case number.
    ASSERT_EQ (lines.size(), (int) cases.size()) << lines.joinIntoString ("\n"); // mido refused a file

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        // Five fields describe the file; each one after them is a note written as pitch:start:end.
        const auto fields = juce::StringArray::fromTokens (lines[(int) i], " ", "");
        ASSERT_GE (fields.size(), 5);
        EXPECT_EQ (fields[0], "1");   // format
        EXPECT_EQ (fields[1], "1");   // one track
        EXPECT_EQ (fields[2], "960"); // ticks per quarter note
        EXPECT_EQ (fields[3], "1");   // one tempo event
        // mido counts channels from 0. A second channel would show as a longer text such as 0/9.
        EXPECT_EQ (fields[4], "0");   // channel 1 only

        // One tick in seconds is the tolerance, as times are stored in whole ticks: about 0.0005 s
        // at 120 BPM and 0.003 s at 20 BPM.
        const double tick = 60.0 / cases[i].bpm / 960.0;
        // Lost or extra notes stop the test here, before the loop reads fields by index.
        ASSERT_EQ ((size_t) fields.size() - 5, cases[i].expected.size());
        for (size_t k = 0; k < cases[i].expected.size(); ++k)
        {
            const auto values = juce::StringArray::fromTokens (fields[(int) k + 5], ":", "");
            const auto& want = cases[i].expected[k];
            EXPECT_EQ (values[0].getIntValue(), (int) want[0]) << "note " << k;
            EXPECT_NEAR (values[1].getDoubleValue(), want[1], tick) << "start of note " << k;
            EXPECT_NEAR (values[2].getDoubleValue(), want[2], tick) << "end of note " << k;
        }
    }
}

TEST (MidiFileWriter, ASelectionThatStartsBetweenGridLinesKeepsItsRhythm)
{
    // Sung at 120 BPM, quantized to sixteenths (0.125 s, 240 ticks). The selection starts at
    // 1.05 s: the first note in it (1.06 s) moves to the grid line at 1.0 s, before the start.
    TalvikProcessor processor;
    processor.setParameterValue ("quantizeGrid", 3.0f);
    processor.takeBpm = 120.0;
    processor.barOffset = 0.0;
    // The note at 0.40 s ends before the selection and must not be exported. The starts 1.06,
    // 1.13, 1.37 and 1.76 move to 1.0, 1.125, 1.375 and 1.75, and each note keeps its sung length.
    processor.takeEvents = { note (0.40, 0.90, 55), note (1.06, 1.20, 60), note (1.13, 1.30, 60), note (1.37, 1.71, 62),
                             note (1.76, 2.10, 64) };
    processor.takeLength = 2.2;

    // The last note is sung until 2.10 s, past the selection's end at 2.0 s, and is still expected
    // with its full 0.34 s.
    const auto file = processor.exportSelectionMidi (1.05, 2.0);
    ASSERT_TRUE (file.existsAsFile());

    const auto read = readWithMido ({ file.getFullPathName() });
    if (! read)
        GTEST_SKIP() << "python3-mido is needed";
    ASSERT_EQ (read->size(), 1) << read->joinIntoString ("\n");
    const auto fields = juce::StringArray::fromTokens ((*read)[0], " ", "");
    ASSERT_GE (fields.size(), 5);
    EXPECT_EQ (fields[3], "1") << "one tempo event";

    // The quantized notes, all moved by the same 0.05 s: the first at 0 (cut where it is
    // struck again), the repeat a sixteenth later with all of its 326 ticks, no stray note-off.
    const std::vector<std::array<double, 3>> expected { { 60, 0.0, 0.125 }, { 60, 0.125, 0.295 }, { 62, 0.375, 0.715 },
                                                        { 64, 0.75, 1.09 } };
    // A note-off without its note, or a note lost at the selection's edge, would change this
    // count.
    ASSERT_EQ ((size_t) fields.size() - 5, expected.size()) << (*read)[0];
    const double tick = 0.5 / 960.0;
    for (size_t k = 0; k < expected.size(); ++k)
    {
        const auto values = juce::StringArray::fromTokens (fields[(int) k + 5], ":", "");
        EXPECT_EQ (values[0].getIntValue(), (int) expected[k][0]) << "note " << k;
        EXPECT_NEAR (values[1].getDoubleValue(), expected[k][1], tick) << "start of note " << k;
        EXPECT_NEAR (values[2].getDoubleValue(), expected[k][2], tick) << "end of note " << k;
    }
}

TEST (MidiFileWriter, ATakenNameGetsTheNextFreeCounter)
{
    // The names of this second and the next are taken twice over, so the answer is the same
    // whichever second the call falls in: the counter 2.
    const auto folder = getDocumentsFolder().getChildFile ("names");
    ASSERT_TRUE (folder.createDirectory());
    const auto now = juce::Time::getCurrentTime();
    // Takes, beats and melodies share the same naming, so all three prefixes are tried with their
    // extensions.
    for (const auto& [prefix, extension] : { std::pair { "Lumvo_", ".mid" }, std::pair { "Lumvo_beat_", ".wav" }, std::pair { "Lumvo_melodie_", ".wav" } })
    {
        SCOPED_TRACE (prefix);
        juce::StringArray stamps;
        // The clock may tick over between reading now and asking for a name, so the following
        // second is filled too.
        for (const auto t : { now, now + juce::RelativeTime::seconds (1.0) })
        {
            // This pattern must match the one uniqueDatedFile uses, or the files created here
            // would not block its names.
            const auto stamp = t.formatted ("%Y-%m-%d_%H-%M-%S");
            stamps.add (stamp);
            // Taking both the plain name and the _1 name leaves _2 as the first free one.
            ASSERT_TRUE (folder.getChildFile (prefix + stamp + extension).create());
            ASSERT_TRUE (folder.getChildFile (prefix + stamp + "_1" + extension).create());
        }
        const auto name = midiwriter::uniqueDatedFile (folder, prefix, extension).getFileName();
        EXPECT_TRUE (name == prefix + stamps[0] + "_2" + extension || name == prefix + stamps[1] + "_2" + extension) << name;
    }
    folder.deleteRecursively();
}
