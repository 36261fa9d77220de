// The loop finder on takes that repeat every 1, 2, 4 or 8 bars, and loop playback: sample
// positions against the loop events, wrapping, and every loop note ended by its own note-off.

#include "tests/unit/FakeInstrument.h"
#include "tests/unit/TestHelpers.h"
#include "tests/support/BlockFeeder.h"
#include "engine/TalvikProcessor.h"
#include "engine/take/LoopFinder.h"
#include "engine/take/LoopPlayer.h"

#include <gtest/gtest.h>
#include <map>

namespace
{
    // A slot of 0 or more makes the event a drum hit for the loop player; the default of -1 makes
    // it an ordinary note that lasts until its end time.
    NoteEvent event (double start, double end, int note, int slot = -1, int velocity = 100)
    {
        NoteEvent e;
        e.startSec = start;
        e.endSec = end;
        e.note = note;
        e.slot = slot;
        e.velocity = velocity;
        return e;
    }

    /** Four hits a bar at 120 BPM; bar k of the period uses its own notes, so bars of one
        period differ and the pattern repeats every `periodBars`. */
    std::vector<NoteEvent> beatPattern (int periodBars, int totalBars)
    {
        std::vector<NoteEvent> events;
        for (int bar = 0; bar < totalBars; ++bar)
            for (int beat = 0; beat < 4; ++beat)
            {
                // A bar lasts 2 s at 120 BPM and a beat 0.5 s. With a period of 2, beat 1 of bar 3
                // starts at 3 * 2.0 + 0.5 = 6.5 s and has note 36 + 4 * 1 + 1 = 41.
                const double t = bar * 2.0 + beat * 0.5;
                events.push_back (event (t, t + 0.1, 36 + 4 * (bar % periodBars) + beat, 0));
            }
        return events;
    }

    // A MIDI event as heard over the whole run: `sample` counts from the start of playback and
    // does not restart when the loop wraps. `status` is the full first byte, so comparisons
    // include the channel.
    struct PlayedEvent
    {
        juce::int64 sample;
        int status, note;
        bool operator== (const PlayedEvent& o) const { return sample == o.sample && status == o.status && note == o.note; }
    };

    // Lets a failed comparison print readable events, such as {22050, 0x80, 60}. The stream is set
    // back to decimal so that the note and later numbers are not printed in hex.
    std::ostream& operator<< (std::ostream& os, const PlayedEvent& e) { return os << "{" << e.sample << ", 0x" << std::hex << e.status << std::dec << ", " << e.note << "}"; }

    // Stands in for the drum machine and records each hit. The offset it receives counts from the
    // start of the block, so play() must set `blockStart` before each renderBlock for the samples
    // to be absolute.
    struct Hits : LoopHitSink
    {
        void triggerHit (int slot, float gain, int offset) noexcept override { triggered.push_back ({ blockStart + offset, slot, gain }); }
        struct Hit { juce::int64 sample; int slot; float gain; };
        std::vector<Hit> triggered;
        juce::int64 blockStart = 0;
    };

    /** Plays a loop through a LoopPlayer for `total` samples in blocks of `block`. */
    std::vector<PlayedEvent> play (LoopPlayer& player, const std::vector<NoteEvent>& events, double start, double end,
                                   juce::int64 total, int block, Hits* hits = nullptr)
    {
        std::vector<PlayedEvent> played;
        juce::MidiBuffer midi;
        // Kept outside the loop so that the playback position carries over from block to block;
        // setting it inside would start the loop again at each block.
        double position = start;
        for (juce::int64 done = 0; done < total; done += block)
        {
            // Without the clear, events of earlier blocks would be collected again under a later
            // block's start.
            midi.clear();
            if (hits != nullptr)
                hits->blockStart = done;
            // The last block is cut so that exactly `total` samples are rendered: 220500 samples
            // in blocks of 512 end with one of 340.
            const int n = (int) std::min<juce::int64> (block, total - done);
            player.renderBlock (events, start, end, position, midi, n, 44100.0, 0, hits);
            for (const auto m : midi)
                played.push_back ({ done + m.samplePosition, m.data[0], m.data[1] });
        }
        return played;
    }
}

TEST (LoopFinder, FindsTheFirstBarOfAOneBarBeat)
{
    const auto loop = suggestLoop (beatPattern (1, 4), 120.0, 0.0, 8.0);
    ASSERT_TRUE (loop.found);
    EXPECT_EQ (loop.bars, 1);
    EXPECT_DOUBLE_EQ (loop.startSec, 0.0);
    EXPECT_DOUBLE_EQ (loop.endSec, 2.0);
    EXPECT_FLOAT_EQ (loop.score, 1.0f);
}

// The parameter is the pattern's period in bars.
class RepeatingTakes : public ::testing::TestWithParam<int> {};

TEST_P (RepeatingTakes, GiveTheirBarLength)
{
    const int period = GetParam();
    // Sixteen bars of 2 s make 32 s, so even the period of 8 bars is heard twice.
    const auto loop = suggestLoop (beatPattern (period, 16), 120.0, 0.0, 32.0);
    ASSERT_TRUE (loop.found);
    EXPECT_EQ (loop.bars, period);
    EXPECT_NEAR (loop.endSec - loop.startSec, 2.0 * period, 1e-9);
    // The start may be any multiple of the period; which repetition is chosen is left open.
    EXPECT_NEAR (std::fmod (loop.startSec, 2.0 * period), 0.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (LoopFinder, RepeatingTakes, ::testing::Values (1, 2, 4, 8));

TEST (LoopFinder, NoLoopWhenThereIsNothingToRepeat)
{
    const auto pattern = beatPattern (1, 4);
    // The first three hits alone are too few to suggest a loop from.
    EXPECT_FALSE (suggestLoop (std::vector<NoteEvent> (pattern.begin(), pattern.begin() + 3), 120.0, 0.0, 8.0).found);
    // A tempo of 0 gives no bar length to work with.
    EXPECT_FALSE (suggestLoop (beatPattern (1, 4), 0.0, 0.0, 8.0).found);
    // With a length of 0 the take's extent comes from its events: the last one ends at 3.85 s, and
    // 3.85 / 0.125 = 30.8 rounds up to 31 cells, one short of two bars.
    const auto shortTake = suggestLoop ({ event (0.0, 0.1, 36), event (0.5, 0.6, 38), event (1.0, 1.1, 36), event (3.8, 3.85, 38) }, 120.0, 0.0, 0.0);
    EXPECT_FALSE (shortTake.found); // 31 cells: under two bars
    // Three different bars heard once each: nothing comes back, and `bars` stays 0.
    const auto threeBars = suggestLoop (beatPattern (3, 3), 120.0, 0.0, 0.0);
    EXPECT_FALSE (threeBars.found);
    EXPECT_EQ (threeBars.bars, 0);
}

TEST (LoopFinder, ABarRepeatedOnNineOfItsSixteenCellsIsALoopAndOnEightIsNot)
{
    // Two bars of sixteenths at 120 BPM, every cell sounding: the second bar repeats the first
    // on `same` of its 16 cells. 9 of 16 (0.5625) is a loop; 8 of 16 (0.5) is not, and two bars
    // hold no longer pattern to try.
    auto twoBars = [] (int same)
    {
        std::vector<NoteEvent> events;
        // Note i fills cell i exactly. With `same` at 9, cells 16 to 24 repeat note 60 and cells
        // 25 to 31 have 62, so 9 of the second bar's 16 cells match.
        for (int i = 0; i < 32; ++i)
            events.push_back (event (i * 0.125, (i + 1) * 0.125, i < 16 + same ? 60 : 62));
        return events;
    };
    const struct { int same; bool found; } table[] = { { 16, true }, { 9, true }, { 8, false }, { 4, false } };
    for (const auto& row : table)
    {
        const auto loop = suggestLoop (twoBars (row.same), 120.0, 0.0, 0.0);
        EXPECT_EQ (loop.found, row.found) << row.same << " of 16";
        if (row.found && loop.found)
        {
            EXPECT_EQ (loop.bars, 1) << row.same << " of 16";
            // The score is the share of matching cells, so 9 of 16 gives 0.5625.
            EXPECT_FLOAT_EQ (loop.score, (float) row.same / 16.0f) << row.same << " of 16";
        }
    }
}

TEST (LoopFinder, TheGridFollowsTheBarOffset)
{
    auto events = beatPattern (1, 4);
    // Start and end move together, so the hits keep their length and only the grid shifts. A
    // finder that ignored the offset passed below would place the loop's start at a multiple of 2
    // s instead of 0.3 s.
    for (auto& e : events)
    {
        e.startSec += 0.3;
        e.endSec += 0.3;
    }
    const auto loop = suggestLoop (events, 120.0, 0.3, 0.0);
    ASSERT_TRUE (loop.found);
    EXPECT_NEAR (loop.startSec, 0.3, 1e-9);
}

TEST (LoopPlayer, IsSampleAccurateAndEndsEveryNoteItStarted)
{
    // The second note ends exactly on the loop end: its note-off must still come, at the wrap.
    const std::vector<NoteEvent> events { event (0.0, 0.5, 60), event (1.0, 2.0, 64), event (1.5, 2.5, 67) };
    LoopPlayer player;
    const auto played = play (player, events, 0.0, 2.0, 5 * 44100, 512);

    // At 44100 Hz the 2 s loop is 88200 samples long. At a wrap the note-offs must come before the
    // new note-ons. The run covers two and a half passes; note 64 would start again at sample
    // 220500, which is the first one not rendered.
    const std::vector<PlayedEvent> expected {
        { 0, 0x90, 60 }, { 22050, 0x80, 60 }, { 44100, 0x90, 64 }, { 66150, 0x90, 67 },
        { 88200, 0x80, 64 }, { 88200, 0x80, 67 },                    // the wrap cuts both
        { 88200, 0x90, 60 }, { 110250, 0x80, 60 }, { 132300, 0x90, 64 }, { 154350, 0x90, 67 },
        { 176400, 0x80, 64 }, { 176400, 0x80, 67 }, { 176400, 0x90, 60 }, { 198450, 0x80, 60 } };
    EXPECT_EQ (played, expected);
}

TEST (LoopPlayer, BlockSizesDoNotMoveAnEvent)
{
    const std::vector<NoteEvent> events { event (0.123, 0.4567, 60), event (0.9, 1.3, 62) };
    LoopPlayer a, b, c;
    // The loop lasts 1.27 s, or 56007 samples, which is no multiple of 512 or 441, so wraps fall
    // inside blocks. Each run has its own player, because a player remembers the notes it has
    // started.
    const auto reference = play (a, events, 0.1, 1.37, 4 * 44100, 512);
    EXPECT_EQ (play (b, events, 0.1, 1.37, 4 * 44100, 1), reference);
    EXPECT_EQ (play (c, events, 0.1, 1.37, 4 * 44100, 441), reference);
    std::map<int, int> balance;
    for (const auto& e : reference)
        balance[e.note] += e.status == 0x90 ? 1 : -1;
    // A negative balance would mean more note-offs than note-ons. A positive one is allowed, as
    // the run may stop during a note: after three passes 8379 samples remain, and note 60 is still
    // sounding then.
    for (const auto& [note, open] : balance)
        EXPECT_GE (open, 0) << note;
}

TEST (LoopPlayer, HitsGoToTheDrumMachineOrBecomeShortNotes)
{
    const std::vector<NoteEvent> events { event (0.0, 0.1, 36, 0, 127), event (0.25, 0.35, 38, 1, 64) };
    Hits hits;
    LoopPlayer drums;
    // With a sink, hits go to triggerHit and leave no MIDI. One second holds two passes of the 0.5
    // s loop, hence four hits.
    EXPECT_TRUE (play (drums, events, 0.0, 0.5, 44100, 512, &hits).empty());
    ASSERT_EQ (hits.triggered.size(), 4u);
    EXPECT_EQ (hits.triggered[1].sample, 11025);
    EXPECT_EQ (hits.triggered[1].slot, 1);
    EXPECT_FLOAT_EQ (hits.triggered[1].gain, 64.0f / 127.0f);
    EXPECT_EQ (hits.triggered[2].sample, 22050);

    LoopPlayer notes;
    const auto played = play (notes, events, 0.0, 0.5, 22050, 512);
    // Without a sink a hit becomes a note of 80 ms, or 3528 samples, whatever its event's end
    // says: these events last 100 ms. The second one ends at 11025 + 3528 = 14553.
    const std::vector<PlayedEvent> expected { { 0, 0x90, 36 }, { 3528, 0x80, 36 }, { 11025, 0x90, 38 }, { 14553, 0x80, 38 } };
    EXPECT_EQ (played, expected);
}

//==============================================================================
namespace
{
    // A processor playing through a fake hosted instrument, with the microphone off, so that what
    // the instrument receives can be checked against the loop.
    struct LoopProcessor
    {
        LoopProcessor()
        {
            p.prepareToPlay (44100.0, 512);
            auto fake = std::make_unique<FakeInstrument>();
            // The raw pointer is taken before the move, which leaves `fake` empty. The processor
            // owns the instrument from then on, so the pointer is good only while it keeps that
            // instrument.
            instrument = fake.get();
            p.swapHostedInstrument (std::move (fake));
            p.setParameterValue ("source", 1.0f);
            p.setParameterValue ("micOn", 0.0f);
        }

        // Runs `count` blocks of 512 samples with silent input; 100 of them last about 1.16 s.
        void blocks (int count)
        {
            feedBlocks (p, FeedSignal::silence (count * 512), BlockFeed (512), [] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi, int)
            {
                EXPECT_TRUE (midi.isEmpty()); // loop notes are played, never passed on to the host
            });
        }

        /** Notes the instrument heard started and not ended. */
        std::map<int, int> soundingAtTheInstrument() const
        {
            std::map<int, int> open;
            for (const auto& e : instrument->received)
            {
                EXPECT_FALSE (e.message.isController()) << "the instrument needs note-offs, not a controller";
                if (e.message.isNoteOn())
                    ++open[e.message.getNoteNumber()];
                else if (e.message.isNoteOff())
                    --open[e.message.getNoteNumber()];
            }
            // Balanced notes are left out, so an empty map means that every note was ended. A
            // surplus note-off stays in as a negative count and also shows up.
            std::map<int, int> sounding;
            for (const auto& [note, count] : open)
                if (count != 0)
                    sounding[note] = count;
            return sounding;
        }

        TalvikProcessor p { std::make_unique<RecordingMidiBackend>() };
        FakeInstrument* instrument = nullptr;
    };
}

TEST (LoopPlayback, AHostedInstrumentHearsTheOffOfEveryLoopNote)
{
    LoopProcessor lp;
    // The events are put in place before setLoopRegion, which takes the loop's notes from them and
    // starts playback.
    lp.p.takeEvents = { event (0.0, 0.4, 60), event (0.5, 1.0, 64) };
    lp.p.setLoopRegion (0.0, 1.0);
    ASSERT_TRUE (lp.p.loopPlaying.load());
    // This renders 51200 samples and the loop wraps at 44100. Note 60 has then started again and
    // would end only at sample 61740, so it is the stop that must end it.
    lp.blocks (100); // a bit over a second: past the wrap
    lp.p.loopPlaying = false;
    lp.p.allNotesOffRequest = true;
    lp.blocks (2);
    EXPECT_TRUE (lp.soundingAtTheInstrument().empty());
    EXPECT_EQ (lp.instrument->received.size(), 6u); // 60, 64 cut at the wrap, 60 again ended by the stop
}

TEST (LoopPlayback, AnEditRebuildsTheLoopAndEndsWhatWasSounding)
{
    LoopProcessor lp;
    lp.p.takeEvents = { event (0.0, 0.9, 60) };
    lp.p.setLoopRegion (0.0, 1.0);
    // At 5120 samples, about 0.12 s, note 60 is well before its end at 0.9 s.
    lp.blocks (10);
    EXPECT_EQ (lp.soundingAtTheInstrument().count (60), 1u);

    lp.p.pushUndo();
    lp.p.editNote (0, 0.0, 0.9, 62);
    lp.p.takeEdited();
    {
        // The loop's events are read under their lock. The inner scope releases it before the next
        // blocks run, as a juce::SpinLock is not re-entrant.
        const juce::SpinLock::ScopedLockType lock (lp.p.loopLock);
        ASSERT_EQ (lp.p.loopEvents.size(), 1u);
        EXPECT_EQ (lp.p.loopEvents[0].note, 62);
    }
    // One block is enough to end the old note 60. Note 62 is not heard yet, since playback is
    // already past its start at 0.
    lp.blocks (1);
    EXPECT_TRUE (lp.soundingAtTheInstrument().empty());
    // That makes 101 blocks, or 51712 samples: past the wrap at 44100, where note 62 starts, and
    // before its end.
    lp.blocks (90);
    EXPECT_EQ (lp.soundingAtTheInstrument().count (62), 1u);
}

TEST (LoopPlayback, ALoopHitStartedOnTheInstrumentIsEndedThereWhenTheSourceFlipsDuringIt)
{
    // A two-bar beat; the first hit's note reaches the instrument, then the built-in sound is
    // chosen for the 80 ms of that hit and the instrument again soon after.
    LoopProcessor lp;
    lp.p.setParameterValue ("engine", 1.0f);
    lp.p.takeEvents = { event (0.0, 0.1, 36, 0), event (1.0, 1.1, 38, 1) };
    lp.p.setLoopRegion (0.0, 4.0);
    ASSERT_TRUE (lp.p.loopPlaying.load());

    lp.blocks (2);
    ASSERT_EQ (lp.soundingAtTheInstrument().count (36), 1u);
    // The hit's note-off falls due while the built-in sound is selected. It must still go to the
    // instrument that got the note-on, not follow the source chosen at that moment.
    lp.p.setParameterValue ("source", 0.0f);
    lp.blocks (6); // past the hit's end at 3528 samples
    lp.p.setParameterValue ("source", 1.0f);
    lp.blocks (4); // 0.28 s: long before the loop wraps at 4 s
    EXPECT_TRUE (lp.soundingAtTheInstrument().empty()) << "the hit hangs on the instrument until the loop wraps";
}

TEST (LoopPlayback, NothingToPlayLeavesItStopped)
{
    LoopProcessor lp;
    lp.p.takeEvents = { event (0.0, 0.5, 60) };
    // A region whose start equals its end holds nothing, so playback does not start.
    lp.p.setLoopRegion (1.0, 1.0);
    EXPECT_FALSE (lp.p.loopPlaying.load());
    // Here the region is valid, but its only note is muted. The region is set again afterwards so
    // that the change is taken into account.
    lp.p.takeEvents[0].muted = true;
    lp.p.setLoopRegion (0.0, 1.0);
    EXPECT_FALSE (lp.p.loopPlaying.load());
}
