// Grid quantization with the monophonic clean-up, and the tempo fit on regular and random rhythms.

#include "engine/take/Quantize.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>

namespace
{
    NoteEvent note (double start, double end, int n = 60, int slot = -1)
    {
        NoteEvent e;
        e.startSec = start;
        e.endSec = end;
        e.note = n;
        e.slot = slot;
        return e;
    }
}

TEST (Quantize, GridOffReturnsTheEventsUnchangedAndUnsorted)
{
    const std::vector<NoteEvent> events { note (0.3, 0.4), note (0.1, 0.2) };
    const auto out = quantizeNotes (events, 120.0, 0, 0.0);
    ASSERT_EQ (out.size(), 2u);
    EXPECT_DOUBLE_EQ (out[0].startSec, 0.3);
    EXPECT_EQ (quantizeNotes (events, 0.0, 4, 0.0).size(), 2u);
}

struct SnapCase
{
    const char* name;
    int steps;
    double offset, start, expectedStart;
};

// Test names and failure messages show the case by its name.
void PrintTo (const SnapCase& c, std::ostream* os) { *os << c.name; }

class Snapping : public ::testing::TestWithParam<SnapCase> {};

TEST_P (Snapping, FromTheBarOffset)
{
    const auto& c = GetParam();
    const auto out = quantizeNotes ({ note (c.start, c.start + 0.2) }, 120.0, c.steps, c.offset);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_NEAR (out[0].startSec, c.expectedStart, 1e-9);
    EXPECT_NEAR (out[0].endSec - out[0].startSec, 0.2, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (Quantize, Snapping, ::testing::Values (
    SnapCase { "quarter", 1, 0.0, 0.74, 0.5 },
    SnapCase { "quarter_late", 1, 0.0, 0.76, 1.0 },
    SnapCase { "eighth", 2, 0.0, 0.13, 0.25 },
    SnapCase { "sixteenth", 4, 0.0, 0.37, 0.375 },
    SnapCase { "sixteenth_from_offset", 4, 0.05, 0.37, 0.425 },
    SnapCase { "half_after_origin_goes_later", 4, 0.0, 0.0625, 0.125 },
    SnapCase { "half_before_origin_goes_earlier", 4, 0.5, 0.4375, 0.375 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (Quantize, MonophonicCleanUp)
{
    // Two notes on one sixteenth: the longer stays; at equal length the first.
    auto out = quantizeNotes ({ note (0.0, 0.1, 60), note (0.01, 0.3, 62) }, 120.0, 4, 0.0);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].note, 62);
    out = quantizeNotes ({ note (0.0, 0.1, 60), note (0.01, 0.11, 62) }, 120.0, 4, 0.0);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].note, 60);

    // Overlap is cut at the next start, and a hit in between changes nothing.
    out = quantizeNotes ({ note (0.0, 0.6, 60), note (0.25, 0.3, 36, 0), note (0.5, 0.7, 62) }, 120.0, 4, 0.0);
    ASSERT_EQ (out.size(), 3u);
    EXPECT_DOUBLE_EQ (out[0].endSec, 0.5);
    EXPECT_EQ (out[1].slot, 0);

    // A zero-length note gets 20 ms.
    out = quantizeNotes ({ note (0.2, 0.2) }, 120.0, 4, 0.0);
    EXPECT_NEAR (out[0].endSec - out[0].startSec, 0.02, 1e-12);
}

TEST (Quantize, GridSubdivisions)
{
    EXPECT_EQ (gridSubdivisions (-1), 0);
    EXPECT_EQ (gridSubdivisions (0), 0);
    EXPECT_EQ (gridSubdivisions (1), 1);
    EXPECT_EQ (gridSubdivisions (2), 2);
    EXPECT_EQ (gridSubdivisions (3), 4);
    EXPECT_EQ (gridSubdivisions (9), 4);
}

TEST (TempoFit, FindsTheTempoActuallyPerformed)
{
    // Beats of 100 BPM, with a little human timing, in a 120 BPM take.
    std::mt19937 random (7);
    std::normal_distribution<double> jitter (0.0, 0.004);
    std::vector<NoteEvent> events;
    for (int i = 0; i < 32; ++i)
        events.push_back (note (0.2 + i * 0.6 + jitter (random), 0.4 + i * 0.6));
    const auto fit = fitTempo (events, 120.0);
    ASSERT_TRUE (fit.found);
    EXPECT_NEAR (fit.bpm, 100.0, 0.3);
    EXPECT_GT (fit.confidence, 0.9);
    EXPECT_NEAR (std::fmod (fit.offsetSec, 0.15), 0.05, 0.01); // the events' phase on the strongest grid
}

TEST (TempoFit, NothingOnFewShortOrIrregularTakes)
{
    std::vector<NoteEvent> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back (note (i * 0.5, i * 0.5 + 0.2));
    EXPECT_FALSE (fitTempo (seven, 120.0).found);

    std::vector<NoteEvent> withinABar;
    for (int i = 0; i < 8; ++i)
        withinABar.push_back (note (i * 0.25, i * 0.25 + 0.1));
    EXPECT_FALSE (fitTempo (withinABar, 120.0).found);
    EXPECT_FALSE (fitTempo (withinABar, 0.0).found);

    std::mt19937 random (3);
    std::uniform_real_distribution<double> anywhere (0.0, 20.0);
    std::vector<NoteEvent> randomStarts;
    for (int i = 0; i < 60; ++i)
        randomStarts.push_back (note (anywhere (random), 0.0));
    std::sort (randomStarts.begin(), randomStarts.end(), [] (auto& a, auto& b) { return a.startSec < b.startSec; });
    const auto fit = fitTempo (randomStarts, 120.0);
    EXPECT_FALSE (fit.found);
    EXPECT_EQ (fit.bpm, 0.0);
}

// `found` is the tempo the fit must give, 0 for none.
struct SungTempoCase { const char* name; double sung, take, found; };
void PrintTo (const SungTempoCase& c, std::ostream* os) { *os << c.name; }
class SungTempos : public ::testing::TestWithParam<SungTempoCase> {};

TEST_P (SungTempos, AreFoundOnlyWithinTheSearchWindow)
{
    // Two notes a beat, on and between the beats, with a little human timing.
    const auto& c = GetParam();
    std::mt19937 random (5);
    std::normal_distribution<double> jitter (0.0, 0.003);
    std::vector<NoteEvent> events;
    const double beat = 60.0 / c.sung;
    for (int i = 0; i < 48; ++i)
        events.push_back (note (0.3 + i * beat / 2.0 + jitter (random), 0.3 + i * beat / 2.0 + beat / 4.0));
    const auto fit = fitTempo (events, c.take);

    if (c.found == 0.0)
    {
        EXPECT_FALSE (fit.found);
        EXPECT_EQ (fit.bpm, 0.0);
        EXPECT_EQ (fit.confidence, 0.0);
        return;
    }
    ASSERT_TRUE (fit.found);
    EXPECT_NEAR (fit.bpm, c.found, 0.3);
    EXPECT_GE (fit.confidence, 0.7);
}

INSTANTIATE_TEST_SUITE_P (TempoFit, SungTempos, ::testing::Values (
    SungTempoCase { "a_quarter_slower", 92.0, 120.0, 92.0 },
    SungTempoCase { "a_quarter_faster", 150.0, 120.0, 150.0 },
    SungTempoCase { "on_tempo", 120.0, 120.0, 120.0 },
    SungTempoCase { "slow_take", 70.0, 80.0, 70.0 },
    // 84 BPM lies below the window (90 to 156 BPM around 120); its half beats are three
    // sixteenths of 126 BPM, inside it, and that grid is what the notes fit.
    SungTempoCase { "far_too_slow", 84.0, 120.0, 126.0 },
    // 170 BPM lies above it and no tempo inside it fits: nothing is found.
    SungTempoCase { "far_too_fast", 170.0, 120.0, 0.0 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
