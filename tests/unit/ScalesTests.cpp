/*
 * Tables and exhaustive loops that pin down how a pitch is snapped to a scale and how a note is
 * judged to belong to one. A scale is chosen by an index from 0 (major) to 8 (chromatic) and
 * shifted by a tonic that counts modulo 12. The tables hold worked cases and extreme inputs. The
 * loops then check general rules, with isInScale serving as the measure for snapToScale, so a
 * fault in the first can show up as a failure of the second.
 */
#include "engine/melody/Scales.h"

#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <limits>

namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinite = std::numeric_limits<float>::infinity();
}

TEST (Scales, SnapTable)
{
    // The expected value is the absolute note, not an interval or a pitch class: 61.5 with tonic 2
    // gives 61, the C# just under D.
    struct Row { float pitch; int tonic, scale; int expected; const char* why; };
    const Row rows[] = {
        { 61.0f, 0, 0, 60, "C# outside C major, C and D equally near: the lower wins" },
        { 61.6f, 0, 0, 62, "nearer to D" },
        { 60.6f, 0, 0, 60, "distance from the fractional pitch, not from its rounding" },
        { 60.5f, 0, 8, 60, "chromatic half-way snaps down" },
        { 59.5f, 0, 8, 59, "chromatic half-way snaps down" },
        { 63.0f, 0, 2, 62, "major pentatonic: D and E equally near" },
        { 66.5f, 0, 2, 67, "major pentatonic: G nearest" },
        { 61.5f, 2, 0, 61, "C# belongs to D major; 61 and 62 equally near" },
        { 61.5f, 14, 0, 61, "tonic 14 is tonic 2" },
        { 61.5f, -10, 0, 61, "tonic -10 is tonic 2" },
        { 61.0f, 0, -1, 60, "index below 0 is major" },
        { 61.0f, 0, 9, 61, "index above 8 is chromatic" },
        { 61.0f, 0, INT_MAX, 61, "index far above 8 is chromatic" },
        { 61.0f, 0, INT_MIN, 60, "index far below 0 is major" },
        { 66.0f, 0, 4, 66, "F# is the blue note" },
        { 64.4f, 0, 1, 65, "E is out of C minor: F is nearest" },
        { 68.4f, 0, 7, 68, "G# in harmonic minor" },
        { 70.0f, 0, 7, 71, "A# and A are out of harmonic minor: B is nearest" },
        { -0.5f, 0, 8, -1, "negative halves: -1 and 0 equally near, the lower wins" },
        { -0.4f, 0, 8, 0, "-0.4 is nearest to 0" },
        { -20.0f, 0, 0, -20, "not clamped below 0" },
        { 130.2f, 0, 8, 130, "not clamped above 127" },
        { 1000.3f, 0, 8, 1000, "far outside the MIDI range, still snapped" },
        { notANumber, 0, 0, 0, "not a number" },
        { infinite, 0, 8, 0, "infinite" },
        { -infinite, 5, 3, 0, "minus infinite" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (snapToScale (row.pitch, row.tonic, row.scale), row.expected)
            << "(" << row.pitch << ", " << row.tonic << ", " << row.scale << "): " << row.why;
}

// The largest int is 2147483647, so even 3.0e9 cannot be converted. The answer is the same 0 that
// NaN and the infinities give, whatever the scale, while 1000.3 in the table above is still
// snapped normally.
TEST (Scales, HugePitchesDoNotOverflow)
{
    // Beyond the range of int, rounding would be undefined: these must come back quietly.
    for (const float pitch : { 3.0e9f, -3.0e9f, 1.0e30f, -1.0e30f, std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::lowest() })
        for (int scale = 0; scale < 9; ++scale)
            EXPECT_EQ (snapToScale (pitch, 0, scale), 0) << pitch;
}

TEST (Scales, InScaleTable)
{
    struct Row { int note, tonic, scale; bool expected; };
    // The extreme rows need note and tonic each brought into 0..11 before they are subtracted,
    // since 0 - INT_MIN does not fit an int. INT_MIN leaves -8 when divided by 12, which becomes
    // 4, and an interval of 0 - 4 = -4 becomes 8, the G# that major lacks.
    const Row rows[] = {
        { -1, 0, 0, true },    // interval 11: B in C major
        { 13, 0, 0, false },   // C#
        { 60, 0, 0, true },
        { 61, 2, 0, true },    // C# in D major
        { 60, 2, 0, false },   // C in D major
        { 66, 0, 4, true },    // blue note
        { 66, 0, 2, false },
        { 61, 0, -1, false },  // below 0: major
        { 61, 0, 9, true },    // above 8: chromatic
        { INT_MAX, 0, 0, true },   // 2147483647 = 12 * 178956970 + 7: G
        { INT_MIN, 0, 0, true },   // interval 4 (E) once brought into 0..11
        { 0, INT_MAX, 0, true },   // interval 5 above a G tonic
        { 0, INT_MIN, 0, false },  // interval 8 above an E tonic
    };

    for (const auto& row : rows)
        EXPECT_EQ (isInScale (row.note, row.tonic, row.scale), row.expected)
            << "(" << row.note << ", " << row.tonic << ", " << row.scale << ")";

    // The scale index runs past both ends on purpose, so the out-of-range indices obey the same
    // rules. Tonics 14 and -10 both reduce to 2, and notes below 0 check that a negative remainder
    // is wrapped upwards.
    for (int scale = -2; scale < 12; ++scale)
        for (int note = -30; note < 160; ++note)
        {
            ASSERT_EQ (isInScale (note, 14, scale), isInScale (note, 2, scale));
            ASSERT_EQ (isInScale (note, -10, scale), isInScale (note, 2, scale));
            ASSERT_EQ (isInScale (note, 0, scale), isInScale (note + 12, 0, scale));
        }
}

TEST (Scales, TheNineScalesOnC)
{
    // Listed in scale index order. Flats appear as sharps because the note names hold only sharps:
    // the minor third of C reads D#.
    const char* const expected[] = {
        "C D E F G A B", "C D D# F G G# A#", "C D E G A", "C D# F G A#", "C D# F F# G A#",
        "C D D# F G A A#", "C D E F G A A#", "C D D# F G G# B", "C C# D D# E F F# G G# A A# B",
    };

    for (int scale = 0; scale < 9; ++scale)
    {
        juce::StringArray members;
        // One octave from middle C, so note % 12 runs from 0 to 11 and the names come out in
        // rising order from the tonic.
        for (int note = 60; note < 72; ++note)
            if (isInScale (note, 0, scale))
                members.add (getNoteNames()[note % 12]);
        EXPECT_EQ (members.joinIntoString (" "), juce::String (expected[scale])) << scaleTable[(size_t) scale].name;
        // Interval 0 is the tonic itself, which must belong to its own scale.
        EXPECT_TRUE (scaleTable[(size_t) scale].inScale[0]);
    }
}

// Over a fine grid: the result is in the scale, no scale note is nearer, and of two equally
// near notes the lower is chosen.
TEST (Scales, SnapGivesTheNearestScaleNote)
{
    // Steps of 0.025 from -400 to 5200 cover pitches from -10 to 130, a little beyond both ends of
    // the MIDI range, for every scale and tonic.
    for (int scale = 0; scale < 9; ++scale)
        for (int tonic = 0; tonic < 12; ++tonic)
            for (int step = -400; step <= 5200; ++step)
            {
                const float pitch = (float) step * 0.025f;
                const int result = snapToScale (pitch, tonic, scale);
                ASSERT_TRUE (isInScale (result, tonic, scale)) << pitch;

                const float distance = std::abs ((float) result - pitch);
                // An octave each way is enough. The scale repeats every 12 notes, so if a nearer
                // note lay further off, result + 12 or result - 12 would be nearer too and fail
                // here.
                for (int c = result - 12; c <= result + 12; ++c)
                {
                    if (c == result || ! isInScale (c, tonic, scale))
                        continue;
                    const float other = std::abs ((float) c - pitch);
                    // Equality is meant exactly: at 60.5 in the chromatic scale both 60 and 61 are
                    // 0.5 away, and only the higher one may be the loser.
                    ASSERT_TRUE (other > distance || (other == distance && c > result))
                        << "pitch " << pitch << " tonic " << tonic << " scale " << scale << ": " << result << " vs " << c;
                }
            }
}

TEST (Scales, Names)
{
    const auto& names = getNoteNames();
    // The same address twice: the names are one shared list handed out by reference, not built
    // again at each call.
    EXPECT_EQ (&names, &getNoteNames());
    EXPECT_EQ (names.joinIntoString (" "), "C C# D D# E F F# G G# A A# B");

    const auto scales = getScaleNames();
    // The order is the contract, since a position in this list is the scale index used in the
    // tables above.
    ASSERT_EQ (scales.size(), 9);
    EXPECT_EQ (scales[0], "Majeur");
    EXPECT_EQ (scales[1], "Mineur");
    EXPECT_EQ (scales[2], "Penta majeure");
    EXPECT_EQ (scales[3], "Penta mineure");
    EXPECT_EQ (scales[4], "Blues");
    EXPECT_EQ (scales[5], "Dorien");
    EXPECT_EQ (scales[6], "Mixolydien");
    EXPECT_EQ (scales[7], "Mineur harmonique");
    EXPECT_EQ (scales[8], "Chromatique");
    EXPECT_EQ (getScaleNames(), scales);
}
