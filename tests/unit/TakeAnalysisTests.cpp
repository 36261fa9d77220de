// Offline analysis of captured pitch frames into notes, on frame fixtures: the shapes a sung
// line takes (lost frames, drifts, dips, octave slips, arpeggio glides).

#include "engine/take/TakeAnalysis.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
    constexpr double hop = 0.0044; // the live detector's frame period

    // Equal temperament around A4: note 69 gives 440 Hz and 60 about 261.6 Hz. Fractional notes
    // are valid, which glide() relies on.
    float hzOf (double midi) { return (float) (440.0 * std::pow (2.0, (midi - 69.0) / 12.0)); }

    /** Frames of a line given as (pitch, seconds) pieces; pitch < 0 is an unvoiced piece. */
    struct FrameWriter
    {
        std::vector<PitchFrame> frames;
        double t = 1.0; // on the processor clock: not zero

        FrameWriter& sing (double midi, double seconds, float levelDb = -20.0f)
        {
            for (double end = t + seconds; t < end - 1e-9; t += hop)
                frames.push_back ({ t, midi < 0.0 ? 0.0f : hzOf (midi), midi < 0.0 ? 0.0f : 0.95f, midi < 0.0 ? -80.0f : levelDb });
            return *this;
        }
        FrameWriter& glide (double from, double to, double seconds)
        {
            const double start = t;
            for (double end = t + seconds; t < end - 1e-9; t += hop)
                frames.push_back ({ t, hzOf (from + (to - from) * (t - start) / seconds), 0.95f, -20.0f });
            return *this;
        }
        /** A held pitch whose level moves in a straight line, in dB. */
        FrameWriter& fade (double midi, float fromDb, float toDb, double seconds)
        {
            const double start = t;
            for (double end = t + seconds; t < end - 1e-9; t += hop)
                frames.push_back ({ t, hzOf (midi), 0.95f, fromDb + (toDb - fromDb) * (float) ((t - start) / seconds) });
            return *this;
        }
        FrameWriter& skip (double seconds) { t += seconds; return *this; }
    };

    std::vector<NoteEvent> legato (const std::vector<PitchFrame>& frames, int transpose = 0, int octave = 0)
    {
        return analyseTake (frames, 0, 8, octave, -50.0f, transpose, 0.055f, 0.6f, 0.016f, 0.006f, false, 0.7f, 4);
    }

    // Same settings as legato() at its defaults except for the one flag, so differing results come
    // from that mode alone.
    std::vector<NoteEvent> arpeggio (const std::vector<PitchFrame>& frames)
    {
        return analyseTake (frames, 0, 8, 0, -50.0f, 0, 0.055f, 0.6f, 0.016f, 0.006f, true, 0.7f, 4);
    }

    std::vector<int> notesOf (const std::vector<NoteEvent>& events)
    {
        std::vector<int> notes;
        for (const auto& e : events)
            notes.push_back (e.note);
        return notes;
    }
}

TEST (TakeAnalysis, MedianTakesTheUpperMiddle)
{
    EXPECT_EQ (median ({ 3.0f, 1.0f, 2.0f }), 2.0f);
    EXPECT_EQ (median ({ 4.0f, 1.0f, 3.0f, 2.0f }), 3.0f);
}

struct LegatoCase
{
    // Becomes part of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Held by value: the chained calls return a reference to a temporary that dies at the end of
    // the expression.
    FrameWriter line;
    std::vector<int> notes;
};

// Test names and failure messages show the case by its name.
void PrintTo (const LegatoCase& c, std::ostream* os) { *os << c.name; }

class LegatoShapes : public ::testing::TestWithParam<LegatoCase> {};

TEST_P (LegatoShapes, GiveTheSungNotes)
{
    EXPECT_EQ (notesOf (legato (GetParam().line.frames)), GetParam().notes);
}

INSTANTIATE_TEST_SUITE_P (TakeAnalysis, LegatoShapes, ::testing::Values (
    LegatoCase { "nothing_voiced", FrameWriter().sing (-1, 0.5), {} },
    LegatoCase { "single_frame", FrameWriter().sing (60, hop), {} },
    LegatoCase { "shorter_than_55ms", FrameWriter().sing (60, 0.045), {} },
    LegatoCase { "one_held_note", FrameWriter().sing (60, 0.5), { 60 } },
    LegatoCase { "lost_frame_keeps_one_note", FrameWriter().sing (60, 0.2).skip (0.008).sing (60, 0.2), { 60 } },
    LegatoCase { "gap_above_16ms_splits", FrameWriter().sing (60, 0.2).skip (0.02).sing (60, 0.2), { 60, 60 } },
    LegatoCase { "step_to_a_new_note", FrameWriter().sing (60, 0.3).sing (64, 0.3), { 60, 64 } },
    LegatoCase { "octave_slip_is_repaired", FrameWriter().sing (60, 0.3).sing (72, 0.07).sing (60, 0.3), { 60 } },
    LegatoCase { "quiet_frames_at_the_gate_are_ignored", FrameWriter().sing (60, 0.3, -50.0f), {} },
    // The voice fades by 15 dB and swells back without a lost frame: the same note sung again.
    LegatoCase { "a_note_sung_again_after_a_fade_is_struck_again",
                 FrameWriter().sing (60, 0.3).fade (60, -20.0f, -35.0f, 0.1).fade (60, -35.0f, -20.0f, 0.05).sing (60, 0.3),
                 { 60, 60 } },
    // An attack's burst falls 14 dB some 60 ms after its peak and the sustain comes back: one note.
    LegatoCase { "the_fall_after_an_attack_burst_stays_one_note",
                 FrameWriter().sing (60, 0.03, -14.0f).fade (60, -14.0f, -28.0f, 0.035).fade (60, -28.0f, -20.0f, 0.03).sing (60, 0.3),
                 { 60 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (TakeAnalysis, NotesKeepTheFrameClockAndTheOctaveRepairSpansThePair)
{
    // The slip writes 16 frames spanning 66 ms, long enough to pass the 55 ms minimum, so only the
    // repair can remove it.
    const auto line = FrameWriter().sing (60, 0.3).sing (72, 0.07).sing (60, 0.3);
    const auto notes = legato (line.frames);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_NEAR (notes[0].startSec, 1.0, 1e-6);
    // A note ends at the time of its last frame, not one hop later.
    EXPECT_NEAR (notes[0].endSec, line.frames.back().timeSec, 1e-6);
    EXPECT_EQ (notes[0].slot, -1);
}

TEST (TakeAnalysis, AShortNoteRunIntoALongerNearOneIsReplacedByItFromItsStart)
{
    // A scoop into a note: the short first pitch gives way to the held one, which starts where
    // the scoop started. Each condition of the replacement, broken alone, keeps both notes.
    const struct { const char* name; FrameWriter line; std::vector<int> notes; } table[] = {
        { "a_scoop_a_semitone_below", FrameWriter().sing (61, 0.08).sing (62, 0.3), { 62 } },
        { "a_scoop_a_semitone_above", FrameWriter().sing (63, 0.08).sing (62, 0.3), { 62 } },
        { "the_first_note_is_long", FrameWriter().sing (61, 0.15).sing (62, 0.3), { 61, 62 } },
        { "the_second_note_is_no_longer", FrameWriter().sing (61, 0.08).sing (62, 0.06), { 61, 62 } },
        { "the_step_is_above_1.3_semitones", FrameWriter().sing (60, 0.08).sing (62, 0.3), { 60, 62 } },
        { "a_real_gap_between_them", FrameWriter().sing (61, 0.08).skip (0.01).sing (62, 0.3), { 61, 62 } },
    };
    for (const auto& row : table)
    {
        const auto notes = legato (row.line.frames);
        EXPECT_EQ (notesOf (notes), row.notes) << row.name;
        if (row.notes.size() == 1 && notes.size() == 1)
        {
            EXPECT_NEAR (notes[0].startSec, 1.0, 1e-6) << row.name;
            EXPECT_NEAR (notes[0].endSec, row.line.frames.back().timeSec, 1e-6) << row.name;
        }
    }
}

TEST (TakeAnalysis, TranspositionAndOctaveClampInsteadOfDropping)
{
    const auto line = FrameWriter().sing (100, 0.3);
    // 100 + 5 + 3 * 12 = 141, held at 127; below, 40 - 48 = -8 is held at 0.
    EXPECT_EQ (notesOf (legato (line.frames, 5, 3)), std::vector<int> { 127 });
    EXPECT_EQ (notesOf (legato (FrameWriter().sing (40, 0.3).frames, 0, -4)), std::vector<int> { 0 });
}

TEST (TakeAnalysis, VelocityFollowsTheLevelAboveTheGate)
{
    // at (0) throws if no note comes out, so the test fails instead of reading past the end.
    auto velocityAt = [] (float level) { return legato (FrameWriter().sing (60, 0.3, level).frames).at (0).velocity; };
    EXPECT_EQ (velocityAt (-49.0f), 57);    // 1 dB above: 2 + 55
    EXPECT_EQ (velocityAt (-32.0f), 91);    // 18 dB above
    EXPECT_EQ (velocityAt (-5.0f), 127);    // 36 dB and more
}

TEST (TakeAnalysis, ArpeggioCutsAGlideAtItsTurningPoints)
{
    // Up a fifth, down, up again: one note per peak and valley.
    const auto line = FrameWriter().glide (60, 67, 0.25).glide (67, 60, 0.25).glide (60, 67, 0.25);
    // Three glides give four notes because the start and end of the line count as well as the two
    // turns.
    const auto notes = arpeggio (line.frames);
    EXPECT_EQ (notesOf (notes), (std::vector<int> { 60, 67, 60, 67 }));
    for (size_t i = 1; i < notes.size(); ++i)
        EXPECT_DOUBLE_EQ (notes[i].startSec, notes[i - 1].endSec);

    // A small drift below the step stays one note spanning the run.
    const auto drift = arpeggio (FrameWriter().glide (60, 60.5, 0.4).frames);
    ASSERT_EQ (drift.size(), 1u);
    // 91 frames span 90 hops, 0.396 s, against an expected 0.3956 s; the tolerance absorbs the
    // rounding up to whole frames.
    EXPECT_NEAR (drift[0].endSec - drift[0].startSec, 0.4 - hop, 1e-3);
}

TEST (TakeAnalysis, ArpeggioRunsEndAtGaps)
{
    const auto line = FrameWriter().sing (60, 0.2).skip (0.1).sing (64, 0.2);
    EXPECT_EQ (notesOf (arpeggio (line.frames)), (std::vector<int> { 60, 64 }));
}
