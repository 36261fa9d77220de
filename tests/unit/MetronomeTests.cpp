// The metronome on its own: where its clicks fall, free running and under a host transport,
// their accents, length and pitch, and what happens at loops, stops and tempo changes.

#include "engine/metronome/Metronome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    struct Click
    {
        juce::int64 start = 0;
        int length = 0;
        bool accent = false;
    };

    /** Runs the metronome over `total` samples in blocks of `blockSize`. The transport, when
        given, plays from `ppq` at the tempo; `jumpAt` moves it to `jumpTo` quarter notes at
        that sample (a host loop). Returns the clicks found in the output. */
    struct ClickRun
    {
        double rate = 48000.0, bpm = 120.0;
        int blockSize = 512;
        juce::int64 total = 0;
        bool host = false;
        double ppq = 0.0, lastBarStart = -1.0;
        juce::int64 jumpAt = -1;
        double jumpTo = 0.0;
        juce::int64 stopAt = -1;       // the host stops here and the metronome runs free
    };

    std::vector<float> render (Metronome& metronome, const ClickRun& r)
    {
        std::vector<float> out ((size_t) r.total, 0.0f);
        juce::AudioBuffer<float> buffer (2, r.blockSize);
        double position = r.ppq;
        for (juce::int64 start = 0; start < r.total; start += r.blockSize)
        {
            const int n = (int) std::min<juce::int64> (r.blockSize, r.total - start);
            if (r.jumpAt >= start && r.jumpAt < start + n && r.jumpAt == start)
                position = r.jumpTo;
            const bool playing = r.host && (r.stopAt < 0 || start < r.stopAt);
            buffer.clear();
            Metronome::Transport transport;
            if (playing)
                transport = { true, position, r.lastBarStart >= 0 ? std::floor ((position - r.lastBarStart) / 4.0) * 4.0 + r.lastBarStart : -1.0 };
            metronome.render (buffer, n, transport, r.bpm, r.rate);
            for (int i = 0; i < n; ++i)
            {
                out[(size_t) (start + i)] = buffer.getSample (0, i);
                EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
            }
            position += n / r.rate * r.bpm / 60.0;
        }
        return out;
    }

    /** Clicks are runs of non-zero samples; the pitch tells the accent (1800 against 1200 Hz),
        measured from the click's zero crossings. */
    std::vector<Click> findClicks (const std::vector<float>& out, double rate)
    {
        std::vector<Click> clicks;
        for (size_t i = 0; i < out.size();)
        {
            if (out[i] == 0.0f) { ++i; continue; }
            size_t end = i;
            int crossings = 0;
            while (end < out.size() && (out[end] != 0.0f || (end + 1 < out.size() && out[end + 1] != 0.0f)))
            {
                if (end > i && (out[end] > 0.0f) != (out[end - 1] > 0.0f))
                    ++crossings;
                ++end;
            }
            const double hz = crossings / 2.0 / ((double) (end - i) / rate);
            clicks.push_back ({ (juce::int64) i, (int) (end - i), hz > 1500.0 });
            i = end;
        }
        return clicks;
    }

    std::vector<Click> clicksOf (const ClickRun& r)
    {
        Metronome metronome;
        return findClicks (render (metronome, r), r.rate);
    }
}

TEST (MetronomeClicks, FreeRunningClicksFallEveryBeatWhateverTheBlocks)
{
    for (const int blockSize : { 512, 1, 1000, 4096 })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        ClickRun r;
        r.blockSize = blockSize;
        r.total = 24000 * 9 + 1000;
        const auto clicks = clicksOf (r);
        ASSERT_EQ (clicks.size(), 9u);
        for (size_t k = 0; k < clicks.size(); ++k)
        {
            EXPECT_EQ (clicks[k].start, (juce::int64) (24000 * (k + 1)));
            EXPECT_EQ (clicks[k].length, 576);
            EXPECT_EQ (clicks[k].accent, k % 4 == 0) << "click " << k + 1;
        }
    }
}

TEST (MetronomeClicks, AClickIsADecayingSineAtHalfGain)
{
    Metronome metronome;
    ClickRun r;
    r.total = 24000 + 600;
    const auto out = render (metronome, r);
    const double length = 48000.0 * 0.012;
    for (int j = 0; j < 576; ++j)
    {
        const int k = 576 - j;
        const double expected = 0.5 * std::sin (2.0 * M_PI * 1800.0 * k / 48000.0) * std::exp (-18.0 * (1.0 - k / length));
        ASSERT_NEAR (out[(size_t) (24000 + j)], expected, 1e-5) << "sample " << j << " of the click";
    }
    EXPECT_EQ (out[24000 + 576], 0.0f);
}

TEST (MetronomeClicks, TempoFloorAndTempoChanges)
{
    // Below 20 BPM the beat lasts 3 s.
    ClickRun slow;
    slow.bpm = 5.0;
    slow.total = 48000 * 7;
    const auto clicks = clicksOf (slow);
    ASSERT_EQ (clicks.size(), 2u);
    EXPECT_EQ (clicks[0].start, 144000);
    EXPECT_EQ (clicks[1].start, 288000);

    // From 20 to 200 BPM two seconds into a 3-second beat: one click at once, then every
    // 14400 samples, with the accent on the first of them; no burst of catching-up clicks.
    Metronome metronome;
    ClickRun first = slow;
    first.bpm = 20.0;
    first.total = 96000;
    render (metronome, first);
    ClickRun faster = first;
    faster.bpm = 200.0;
    faster.total = 14400 * 3 + 100;
    const auto after = findClicks (render (metronome, faster), 48000.0);
    ASSERT_EQ (after.size(), 4u);
    EXPECT_EQ (after[0].start, 0);
    for (size_t k = 1; k < after.size(); ++k)
        EXPECT_EQ (after[k].start - after[k - 1].start, 14400);
    EXPECT_TRUE (after[0].accent);
    EXPECT_EQ (metronome.freeBeatCount, 4);
}

TEST (MetronomeClicks, HostBeatsAndAccents)
{
    struct Case
    {
        const char* name;
        double ppq, lastBarStart;
        std::vector<juce::int64> starts;   // expected click starts, samples
        std::vector<bool> accents;
    };
    // 120 BPM at 48 kHz: a beat every 24000 samples.
    const Case cases[] = {
        { "a start exactly on beat 8 clicks at once", 8.0, 8.0, { 0, 24000, 48000, 72000, 96000 }, { true, false, false, false, true } },
        { "a start at 8.3 clicks at beat 9", 8.3, 8.0, { 16800, 40800, 64800, 88800 }, { false, false, false, true } },
        { "no bar start: beats 0, 4, 8 are accented", 6.0, -1.0, { 0, 24000, 48000, 72000, 96000 }, { false, false, true, false, false } },
        { "bars starting on beat 2: 6 and 10 are accented", 5.5, 2.0, { 12000, 36000, 60000, 84000, 108000 }, { true, false, false, false, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClickRun r;
        r.host = true;
        r.ppq = c.ppq;
        r.lastBarStart = c.lastBarStart;
        r.total = 100000 + (c.ppq == 5.5 ? 20000 : 0);
        const auto clicks = clicksOf (r);
        ASSERT_EQ (clicks.size(), c.starts.size());
        for (size_t k = 0; k < clicks.size(); ++k)
        {
            EXPECT_EQ (clicks[k].start, c.starts[k]) << "click " << k;
            EXPECT_EQ (clicks[k].accent, (bool) c.accents[k]) << "click " << k;
        }
    }
}

TEST (MetronomeClicks, HostLoopsAndStops)
{
    // A loop from ppq 7.5 back to 4.25: no click where the jump lands, the next one on beat 5.
    {
        ClickRun r;
        r.host = true;
        r.ppq = 6.0;
        r.lastBarStart = 4.0;
        r.blockSize = 500;
        r.jumpAt = 36000;   // ppq 7.5
        r.jumpTo = 4.25;
        r.total = 36000 + 24000;
        const auto clicks = clicksOf (r);
        ASSERT_EQ (clicks.size(), 3u);
        EXPECT_EQ (clicks[0].start, 0);       // beat 6
        EXPECT_EQ (clicks[1].start, 24000);   // beat 7
        EXPECT_EQ (clicks[2].start, 36000 + 18000) << "beat 5 after the loop";
        EXPECT_FALSE (clicks[2].accent);
    }
    // A loop back to exactly beat 4 clicks there, accented.
    {
        ClickRun r;
        r.host = true;
        r.ppq = 6.0;
        r.lastBarStart = 4.0;
        r.blockSize = 500;
        r.jumpAt = 36000;
        r.jumpTo = 4.0;
        r.total = 36000 + 1000;
        const auto clicks = clicksOf (r);
        ASSERT_EQ (clicks.size(), 3u);
        EXPECT_EQ (clicks[2].start, 36000);
        EXPECT_TRUE (clicks[2].accent);
    }
    // Stopping the host restarts the free beat: the next click comes one beat later.
    {
        ClickRun r;
        r.host = true;
        r.ppq = 0.5;
        r.blockSize = 1000;
        r.stopAt = 30000;
        r.total = 30000 + 24000 + 100;
        const auto clicks = clicksOf (r);
        ASSERT_EQ (clicks.size(), 2u);
        EXPECT_EQ (clicks[0].start, 12000);
        EXPECT_EQ (clicks[1].start, 30000 + 24000);
        EXPECT_TRUE (clicks[1].accent) << "the first free click of the metronome's life";
    }
}

TEST (MetronomeClicks, StoppingDropsTheClickAndTheGroupStartFollowsTheFreeCount)
{
    Metronome metronome;
    EXPECT_FALSE (metronome.freeGroupStartTime (1000, 120.0, 48000.0).has_value());

    ClickRun r;
    r.total = 24000 + 100;
    render (metronome, r);
    ASSERT_GT (metronome.clickSamplesLeft, 0);
    metronome.stop();
    r.total = 1000;
    const auto out = render (metronome, r);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x) { return x == 0.0f; }))
        << "the rest of a stopped click came back";

    // Six clicks so far: the second group started with the fifth, at 5 x 24000 samples.
    r.total = 24000 * 5 - 24100 - 1000 + 50;
    render (metronome, r);
    ASSERT_EQ (metronome.freeBeatCount, 5);
    const auto groupStart = metronome.freeGroupStartTime (24000 * 5 + 50, 120.0, 48000.0);
    ASSERT_TRUE (groupStart.has_value());
    EXPECT_NEAR (*groupStart, 2.5, 1e-9);
}
