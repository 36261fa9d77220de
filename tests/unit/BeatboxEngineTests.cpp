// The beatbox engine through processBlock, on real recorded drums: where the note-on and the
// note-off fall, where they go (host, MIDI port, hosted instrument, drum machine), teaching,
// the hit queue, previews and engine switches with notes pending.

#include "tests/support/DrumKitMaterial.h"
#include "tests/unit/FakeInstrument.h"
#include "tests/unit/TestHelpers.h"
#include "engine/TalvikProcessor.h"

#include <gtest/gtest.h>
#include <atomic>
#include <functional>

namespace
{
    // Recordings are laid without any rate being passed on, so a file has to match its session's
    // rate: the three "44" files go with 44100 Hz sessions, and the FLAC with 48000 Hz ones.
    const char* const snare44 = "The Black Pearl 1.0/PearlSnare-Hard.wav";
    const char* const kick44 = "The Black Pearl 1.0/PearlKick-Hard.wav";
    const char* const hat44 = "The Black Pearl 1.0/SabianHatClosed-Hard.wav";
    const char* const snare48 = "rumpf_kit_z01_h2/beats_01-21.flac";

    /** Drives a processor block by block and keeps the host's MIDI at absolute positions. */
    struct Session
    {
        explicit Session (double rateIn, bool openPort = true) : rate (rateIn)
        {
            auto backend = std::make_unique<RecordingMidiBackend>();
            // Take the shared list before the backend is moved into the processor. After the move
            // this class has no handle on the backend, and the shared pointer is how the tests
            // still see what went out of the port.
            port = backend->sentMessages();
            processor = std::make_unique<TalvikProcessor> (std::move (backend));
            if (openPort)
            {
                juce::String error;
                processor->createVirtualMidiOutput ("Lumvo Studio", error);
            }
            // Value 1 selects the beatbox engine; the switching test below reads this parameter
            // against 0.5. MIDI out starts on, so a test that wants it off must say so before it
            // runs audio.
            processor->setParameterValue ("engine", 1);
            processor->setParameterValue ("bbMidiOut", 1);
            hostMidi.ensureSize (8192);
        }

        // Can be called again in mid-session, like pressing play twice. It leaves `done`, `host`
        // and `outputPeak` alone, so positions keep counting and a caller must remember where the
        // new play began.
        void prepare (int block = 512) { processor->prepareToPlay (rate, block); }

        /** Runs a mono signal in blocks; `beforeBlock` may change things between blocks. */
        void run (const juce::AudioBuffer<float>& mono, std::vector<int> sizes = { 512 },
                  std::function<void (juce::int64)> beforeBlock = {})
        {
            const int total = mono.getNumSamples();
            size_t b = 0;
            int position = 0;
            while (position < total)
            {
                // The sizes are used in rotation until the signal ends, and the last block is cut
                // to fit. With { 1000, 37, 1, 700 } and 2000 samples the blocks are 1000, 37, 1,
                // 700 and 262.
                const int n = juce::jmin (sizes[b++ % sizes.size()], total - position);
                if (beforeBlock)
                    beforeBlock (done);
                block (mono.getReadPointer (0) + position, n);
                position += n;
            }
        }

        // A null pointer means a silent block. A mono signal is copied to both channels because
        // the processor is handed a stereo buffer.
        void block (const float* samples, int n)
        {
            juce::AudioBuffer<float> buffer (2, n);
            buffer.clear();
            if (samples != nullptr)
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, samples, n);
            // The same buffer is the processor's MIDI input and output. Clearing it first gives
            // the engine no incoming MIDI and keeps the previous block's events from being
            // collected twice.
            hostMidi.clear();
            processor->processBlock (buffer, hostMidi);
            // `done` must still hold the start of this block here, since it turns block offsets
            // into absolute positions. It moves on only after the events are stored.
            for (const auto& e : toEvents (hostMidi, done))
                host.push_back (e);
            outputPeak = juce::jmax (outputPeak, buffer.getMagnitude (0, n));
            done += n;
        }

        void silence (double seconds, int blockSize = 512)
        {
            for (int left = (int) (seconds * rate); left > 0; left -= blockSize)
                block (nullptr, juce::jmin (blockSize, left));
        }

        std::vector<TimedMidi> noteOns() const
        {
            std::vector<TimedMidi> ons;
            for (const auto& e : host)
                if (e.message.isNoteOn())
                    ons.push_back (e);
            return ons;
        }

        // Counts over the whole session. Port messages are counted apart from `host`, because a
        // note can go to one and not to the other.
        int portCount (bool on) const
        {
            int count = 0;
            for (const auto& m : *port)
                count += (on ? m.isNoteOn() : m.isNoteOff()) ? 1 : 0;
            return count;
        }

        double rate;
        std::shared_ptr<std::vector<juce::MidiMessage>> port;
        std::unique_ptr<TalvikProcessor> processor;
        juce::MidiBuffer hostMidi;
        // Events of all blocks so far, in the order the processor gave them. For two events at the
        // same sample this order is what tells which came first.
        std::vector<TimedMidi> host;
        juce::int64 done = 0;
        // The loudest output sample since the session was built; no method resets it, so a loud
        // moment early on still counts at the end.
        float outputPeak = 0.0f;
    };

    juce::AudioBuffer<float> beatOf (const std::vector<drumkit::Placed>& hits, double seconds, double rate)
    {
        return drumkit::lay (hits, (int) (seconds * rate));
    }

    bool haveKits()
    {
        return drumkit::available (snare44) && drumkit::available (kick44) && drumkit::available (hat44) && drumkit::available (snare48);
    }

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. It has to
// be written directly in the test body, ahead of the work that needs the recordings.
#define REQUIRE_KITS() if (! haveKits()) GTEST_SKIP() << "the recorded kits are missing " << drumkit::package
}

TEST (BeatboxEngine, NoteOnAtTheAcceptedSampleAndNoteOffEightyMillisecondsLater)
{
    REQUIRE_KITS();
    struct Case { const char* name; double rate; const char* file; std::vector<int> blocks; };
    // The block sizes vary so that a note's position can't depend on how the audio is cut. The odd
    // set includes a block of 1000, larger than the 512 given to prepare, and a block of a single
    // sample.
    const Case cases[] = {
        { "44.1 kHz, blocks of 512", 44100, snare44, { 512 } },
        { "44.1 kHz, blocks of 64", 44100, snare44, { 64 } },
        { "44.1 kHz, odd blocks", 44100, snare44, { 1000, 37, 1, 700 } },
        { "48 kHz FLAC, blocks of 480", 48000, snare48, { 480 } },
        { "48 kHz FLAC, blocks of 33", 48000, snare48, { 33 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Session s (c.rate);
        s.processor->setParameterValue ("bbCh", 3);
        s.prepare (512);
        // At 48 kHz half a second is exactly 50 blocks of 480 and 200 hops of 120. The extra 17
        // samples put the hit inside a block and inside a hop.
        const int start = (int) (0.5 * c.rate) + 17;
        s.run (beatOf ({ { c.file, start, 0.5f } }, 1.0, c.rate), c.blocks);

        // The window is 1411 samples and the hop 110 at 44.1 kHz, 1536 and 120 at 48 kHz. For a
        // hit at 22067 the zero point is 22067 + 1411 - 1 = 23477, and the note-on may fall from
        // 23367 to 23696.
        const int window = (int) std::round (c.rate * 0.032), hop = (int) std::round (c.rate * 0.0025);
        ASSERT_EQ (s.host.size(), 2u);
        const auto& on = s.host[0];
        const auto& off = s.host[1];
        ASSERT_TRUE (on.message.isNoteOn());
        EXPECT_EQ (on.message.getChannel(), 3);
        // The onset is the start of the hop that rose: at most one hop before the hit begins.
        const auto accepted = on.sample - (start + window - 1);
        EXPECT_GE (accepted, -hop);
        EXPECT_LT (accepted, 2 * hop);
        ASSERT_TRUE (off.message.isNoteOff());
        EXPECT_EQ (off.message.getNoteNumber(), on.message.getNoteNumber());
        EXPECT_EQ (off.sample - on.sample, (juce::int64) (0.08 * c.rate)) << "3528 samples at 44.1 kHz, 3840 at 48 kHz";
        EXPECT_EQ (s.portCount (true), 1);
        EXPECT_EQ (s.portCount (false), 1);
        EXPECT_EQ (s.processor->sentNote.load(), -1) << "no note-off pending any more";
        // The sum over all slots is checked, not one slot, so the test holds whichever drum the
        // classifier picks.
        int counted = 0;
        for (const auto& count : s.processor->hitCounts)
            counted += count.load();
        EXPECT_EQ (counted, 1);
    }
}

TEST (BeatboxEngine, AKickJustAfterPlayIsPressedPlaysItsNote)
{
    REQUIRE_KITS();
    for (const bool playedBefore : { false, true })
    {
        SCOPED_TRACE (playedBefore ? "play pressed again after a loud kick" : "the first play");
        Session s (44100.0);
        s.prepare();
        // The loud kick leaves the engine with a high recent level. The second prepare must clear
        // what would make the softer kick, 0.5 against 0.9, go unnoticed.
        if (playedBefore)
            s.run (beatOf ({ { kick44, 10000, 0.9f } }, 0.5, 44100.0));
        const auto before = s.noteOns().size();

        s.prepare();
        // The second play starts at this absolute position, not at zero, so it is taken off before
        // the note-on is compared with the kick's place in its own signal.
        const auto from = s.done;
        s.run (beatOf ({ { kick44, 2000, 0.5f } }, 0.5, 44100.0));
        const auto ons = s.noteOns();
        ASSERT_EQ (ons.size(), before + 1) << "a kick 45 ms after play was lost";
        const auto accepted = ons.back().sample - from - (2000 + 1411 - 1);
        EXPECT_GE (accepted, -110);
        EXPECT_LT (accepted, 220);
    }
}

TEST (BeatboxEngine, MidiGoesToTheHostAndThePortOnlyWithBeatboxMidiOut)
{
    REQUIRE_KITS();
    for (const bool midiOut : { false, true })
    {
        SCOPED_TRACE (midiOut);
        Session s (44100.0);
        s.processor->setParameterValue ("bbMidiOut", midiOut ? 1.0f : 0.0f);
        s.prepare();
        // Two drums far enough apart that the first note has ended before the second hit: its
        // note-off is due 3528 samples after the note-on, and the hits are 20000 apart.
        s.run (beatOf ({ { kick44, 10000, 0.5f }, { snare44, 30000, 0.5f } }, 1.5, 44100.0));
        EXPECT_EQ (s.noteOns().size(), midiOut ? 2u : 0u);
        EXPECT_EQ (s.portCount (true), midiOut ? 2 : 0);
        EXPECT_EQ (s.portCount (false), midiOut ? 2 : 0);
        EXPECT_GT (s.outputPeak, 0.05f) << "the drum machine plays either way";
        EXPECT_TRUE (findStuckNotes (s.host).empty());
    }
}

TEST (BeatboxEngine, ANoteOffFollowsItsNoteOnWhateverBeatboxMidiOutSaysLater)
{
    REQUIRE_KITS();
    for (const bool onAtTheHit : { true, false })
    {
        SCOPED_TRACE (onAtTheHit ? "switched off between note-on and note-off" : "switched on between note-on and note-off");
        Session s (44100.0);
        s.processor->setParameterValue ("bbMidiOut", onAtTheHit ? 1.0f : 0.0f);
        s.prepare (256);
        bool switched = false;
        s.run (beatOf ({ { snare44, 10000, 0.5f } }, 1.0, 44100.0), { 256 }, [&] (juce::int64)
        {
            // `sentNote` is -1 while no note-off is pending, so this first holds in a block gap
            // between note-on and note-off. The 80 ms last 3528 samples, about 14 blocks of 256,
            // so such a gap exists. It must hold with MIDI out off too, or the second case would
            // never switch.
            if (! switched && s.processor->sentNote.load() >= 0)
            {
                s.processor->setParameterValue ("bbMidiOut", onAtTheHit ? 0.0f : 1.0f);
                switched = true;
            }
        });
        // Without this the test could pass with the parameter never changed, and would then say
        // nothing about a switch in mid-note.
        ASSERT_TRUE (switched);
        EXPECT_EQ (s.portCount (true), onAtTheHit ? 1 : 0);
        EXPECT_EQ (s.portCount (false), onAtTheHit ? 1 : 0) << "the port's note must end where it began";
        // A note-on the host never saw may send it a note-off of a silent note, which does nothing.
        EXPECT_TRUE (findStuckNotes (s.host, false).empty()) << "the host's note must end where it began";
        EXPECT_EQ (s.noteOns().size(), onAtTheHit ? 1u : 0u);
    }
}

TEST (BeatboxEngine, TheSameNoteStruckAgainWithinEightyMillisecondsEndsFirst)
{
    REQUIRE_KITS();
    // All three gaps are shorter than the 3528 samples a note lasts: 3087, 3263 and 3439. The
    // second hit therefore arrives while the first note is still sounding.
    for (const double gap : { 0.070, 0.074, 0.078 })
    {
        SCOPED_TRACE (gap);
        Session s (44100.0);
        s.processor->setParameterValue ("bbHold", 0.0f);
        s.prepare();
        // Recorded hi-hats: the second rises 8 dB above the first's tail from 70 ms on; both classify alike.
        s.run (beatOf ({ { hat44, 10000, 0.6f }, { hat44, 10000 + (int) (gap * 44100), 0.6f } }, 1.0, 44100.0));
        const auto ons = s.noteOns();
        ASSERT_EQ (ons.size(), 2u);
        // The early ending concerns one note struck twice. Had the two hits been given different
        // notes, the order checked below would not follow, so the test stops here.
        ASSERT_EQ (ons[0].message.getNoteNumber(), ons[1].message.getNoteNumber());
        ASSERT_EQ (s.host.size(), 4u);
        EXPECT_TRUE (s.host[0].message.isNoteOn());
        EXPECT_TRUE (s.host[1].message.isNoteOff());
        // The same sample is not enough: the note-off must also stand before the note-on in the
        // list. In the other order the note-off would cut the new note at once.
        EXPECT_EQ (s.host[1].sample, s.host[2].sample) << "the earlier note ends right before the new one";
        EXPECT_TRUE (s.host[2].message.isNoteOn());
        EXPECT_TRUE (s.host[3].message.isNoteOff());
        EXPECT_TRUE (findStuckNotes (s.host).empty());
        ASSERT_EQ (s.port->size(), 4u);
        EXPECT_TRUE ((*s.port)[1].isNoteOff());
        EXPECT_TRUE ((*s.port)[2].isNoteOn());
    }
}

TEST (BeatboxEngine, VelocityFromThePeakLevel)
{
    struct Case { bool dynamic; float peak; int velocity; };
    // The reference level passed below is -24. A peak at it or under it gives 50, the lowest
    // velocity, and very loud peaks stop at 127, the MIDI limit. Without dynamics the result is
    // 100. The NaN row matters because comparisons with NaN are false, so a plain clamp may let it
    // through to the integer conversion.
    const Case cases[] = { { true, -24.0f, 50 }, { true, -30.0f, 50 }, { true, -12.0f, 75 }, { true, 12.0f, 127 },
                           { true, 40.0f, 127 }, { false, -12.0f, 100 }, { true, std::nanf (""), 50 } };
    for (const auto& c : cases)
        EXPECT_EQ (BeatboxHitHandling::velocityFor (c.dynamic, c.peak, -24.0f), c.velocity) << c.peak;
}

TEST (BeatboxEngine, TeachingTakesFiveHitsThenClassifies)
{
    REQUIRE_KITS();
    Session s (44100.0);
    s.prepare();
    // Teaching is a count and a slot together: the next five hits go to slot 3 as examples. Both
    // are set between blocks, so the engine sees the pair complete.
    s.processor->learnRemaining = 5;
    s.processor->learnSlot = 3;
    std::vector<drumkit::Placed> hits;
    for (int i = 0; i < 6; ++i)
        hits.push_back ({ kick44, 10000 + i * 13230, 0.5f });   // one every 300 ms
    s.run (beatOf (hits, 2.5, 44100.0));

    const auto ons = s.noteOns();
    // Taught hits play and count like others, so six hits give six notes: five while teaching and
    // one classified afterwards. The last starts at 10000 + 5 * 13230 = 76150, well inside the
    // 110250 samples of the signal.
    ASSERT_EQ (ons.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (ons[(size_t) i].message.getNoteNumber(), 46) << "a taught hit plays as the taught slot";
    EXPECT_EQ (s.processor->hitExamples.getCount (3), 5);
    EXPECT_EQ (s.processor->learnRemaining.load(), 0);
    EXPECT_EQ (s.processor->learnSlot.load(), -1);
    EXPECT_EQ (s.processor->hitCounts[3].load(), 6) << "the sixth is classified, nearest to the five kicks";

    // learnSlot set with nothing left to take: hits are classified and stored nowhere.
    s.processor->learnSlot = 1;
    s.run (beatOf ({ { kick44, 1000, 0.5f } }, 0.5, 44100.0));
    EXPECT_EQ (s.processor->hitExamples.getCount (1), 0);
    EXPECT_EQ (s.processor->hitCounts[3].load(), 7);
}

namespace
{
    /** An atomic int whose successful compare-exchange runs a hook: a user's click landing
        just after the audio thread took the last example. */
    struct HookedAtomic
    {
        // Stands in for std::atomic in chooseSlot, so it must offer the operations chooseSlot
        // calls, with the same meaning for `expected`: on failure it receives the current value.
        std::atomic<int> value;
        std::function<void()> afterExchange;

        int load() const { return value.load(); }
        void store (int v) { value.store (v); }
        bool compare_exchange_weak (int& expected, int desired)
        {
            const bool done = value.compare_exchange_weak (expected, desired);
            // A weak exchange may fail without cause, so the hook runs only on success.
            // std::exchange empties the hook before calling it, which makes it run once; the
            // second chooseSlot below then counts down undisturbed.
            if (done && afterExchange)
                std::exchange (afterExchange, nullptr)();
            return done;
        }
        bool compare_exchange_strong (int& expected, int desired) { return value.compare_exchange_strong (expected, desired); }
    };
}

TEST (BeatboxEngine, TheLastTaughtExampleDoesNotCancelATeachingJustStarted)
{
    HitExampleStore store;
    HookedAtomic slot, remaining;
    slot.value = 3;
    remaining.value = 1;
    // Fires when the count goes from 1 to 0, before chooseSlot has finished the old teaching. This
    // replays a race between two threads in one thread, with the same result on each run.
    remaining.afterExchange = [&]
    {
        // The user clicks "teach" on slot 1 at this very moment.
        remaining.store (5);
        slot.store (1);
    };

    HitFeatures f;
    // The example taken still belongs to slot 3, though the slot has changed by the time the call
    // returns. Ending the old teaching must clear the slot only if it still holds 3; an
    // unconditional -1 would wipe the user's new choice.
    EXPECT_EQ (BeatboxHitHandling::chooseSlot (store, slot, remaining, f), 3);
    EXPECT_EQ (store.getCount (3), 1);
    EXPECT_EQ (slot.load(), 1) << "the new teaching was cancelled";
    EXPECT_EQ (remaining.load(), 5);

    // The next hit proves that the new teaching really works: it goes to slot 1 and brings the
    // count from 5 to 4.
    EXPECT_EQ (BeatboxHitHandling::chooseSlot (store, slot, remaining, f), 1);
    EXPECT_EQ (remaining.load(), 4);
}

TEST (BeatboxEngine, ARecordedHitKeepsItsOnsetTime)
{
    REQUIRE_KITS();
    Session s (44100.0);
    s.prepare (300);
    // Empties the queue of anything left from before the take, so that the two hits below are the
    // only ones collected.
    s.processor->drainHits();
    // The stamp is requested before any audio has run, so the take starts at time 0 and hit times
    // can be compared directly with session positions.
    s.processor->stampTakeStart = true;
    s.processor->frameRecorder.startCapture();
    // The silence moves the hits 13230 samples on, so the snare begins at 33230. A time counted
    // from the start of a block or of the second run would show up as an error.
    s.silence (0.3, 300);
    s.run (beatOf ({ { snare44, 20000, 0.5f }, { kick44, 40000, 0.5f } }, 1.2, 44100.0), { 300 });
    s.processor->drainHits();

    const auto& hits = s.processor->recordedHits;
    const auto ons = s.noteOns();
    ASSERT_EQ (hits.size(), 2u);
    ASSERT_EQ (ons.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const double onsetSample = hits[i].timeSec * 44100.0;
        // 1410 is the window of 1411 samples less one: the note-on falls on the window's last
        // sample, the recorded time on its first. The tolerance is far below one sample, so
        // rounding to a block or hop would fail.
        EXPECT_NEAR (onsetSample, (double) (ons[i].sample - 1410), 1e-6) << "the note-on comes 1410 samples after the onset";
        EXPECT_EQ (hits[i].note, ons[i].message.getNoteNumber());
        EXPECT_EQ (hits[i].velocity, ons[i].message.getVelocity());
        EXPECT_GE (hits[i].slot, 0);
    }
    EXPECT_NEAR (s.processor->takeStartTime.load(), 0.0, 1e-9);
}

TEST (BeatboxEngine, PreviewsNeverReachThePort)
{
    for (const bool hosted : { false, true })
    {
        SCOPED_TRACE (hosted ? "through the hosted instrument" : "through the drum machine");
        Session s (44100.0);
        FakeInstrument* fake = nullptr;
        if (hosted)
        {
            auto instrument = std::make_unique<FakeInstrument>();
            // The processor owns the instrument after the swap. This raw pointer only looks at
            // what it received and is valid while the processor keeps it.
            fake = instrument.get();
            s.processor->swapHostedInstrument (std::move (instrument));
            s.processor->setParameterValue ("source", 1);
        }
        s.prepare();
        for (int slot = 0; slot < 6; ++slot)
        {
            // One preview request per slot, then 0.2 s of silence for the note to start and end
            // before the next request. MIDI out is on and the port is open, so an empty port
            // afterwards shows that previews themselves stay away from it.
            s.processor->previewSlot = slot;
            s.silence (0.2);
        }
        EXPECT_TRUE (s.port->empty());
        EXPECT_TRUE (findStuckNotes (s.host).empty());
        for (const auto& count : s.processor->hitCounts)
            EXPECT_EQ (count.load(), 0);
        if (fake != nullptr)
        {
            // Six note-ons and six note-offs. In this mode the host hears the previews as well,
            // while through the drum machine they are audio only.
            EXPECT_EQ (fake->received.size(), 12u);
            EXPECT_EQ (s.noteOns().size(), 6u);
        }
        else
        {
            EXPECT_GT (s.outputPeak, 0.1f);
            EXPECT_TRUE (s.host.empty());
        }
    }
}

TEST (BeatboxEngine, TheHostedInstrumentPlaysTheBeatInsteadOfTheDrumMachine)
{
    REQUIRE_KITS();
    struct Case { const char* name; bool loadInstrument; bool expectDrums; };
    // The second row is the fallback: selecting the instrument source with nothing loaded must not
    // leave the beat silent.
    const Case cases[] = { { "instrument loaded", true, false }, { "source on the instrument but none loaded", false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Session s (44100.0);
        s.processor->setParameterValue ("bbMidiOut", 0);
        FakeInstrument* fake = nullptr;
        if (c.loadInstrument)
        {
            auto instrument = std::make_unique<FakeInstrument> (2, 0.0f);
            fake = instrument.get();
            s.processor->swapHostedInstrument (std::move (instrument));
        }
        s.processor->setParameterValue ("source", 1);
        s.prepare();
        s.run (beatOf ({ { kick44, 10000, 0.5f } }, 0.6, 44100.0));
        // Either sign shows that the drum machine played: a voice still sounding at the end, or
        // output heard earlier from a voice that has since finished. With an instrument loaded
        // both must be absent.
        EXPECT_EQ (s.processor->drumMachine.countActiveVoices() > 0 || s.outputPeak > 0.05f, c.expectDrums);
        EXPECT_TRUE (s.port->empty());
        if (fake != nullptr)
        {
            ASSERT_EQ (fake->received.size(), 2u) << "the instrument gets the note even without bbMidiOut";
            EXPECT_TRUE (fake->received[0].message.isNoteOn());
            EXPECT_TRUE (fake->received[1].message.isNoteOff());
        }
    }
}

TEST (BeatboxEngine, EngineSwitchesWithNotesPendingEndEveryNoteWhereItWent)
{
    REQUIRE_KITS();
    for (const bool midiOut : { true, false })
    {
        SCOPED_TRACE (midiOut);
        Session s (44100.0);
        s.processor->setParameterValue ("bbMidiOut", midiOut ? 1.0f : 0.0f);
        s.prepare (256);
        std::vector<drumkit::Placed> hits;
        const char* files[] = { kick44, hat44, snare44, hat44 };
        // Hits come every 7350 samples and a note lasts 3528, so there are stretches with a
        // note-off pending and stretches without.
        for (int i = 0; i < 16; ++i)
            hits.push_back ({ files[i % 4], 5000 + i * 7350, 0.4f });   // sixteenths at 90 BPM
        int switches = 0;
        s.run (beatOf (hits, 3.0, 44100.0), { 256 }, [&] (juce::int64)
        {
            // Switch away while a note-off is pending, and back a few blocks later.
            auto& p = *s.processor;
            const bool beatbox = p.parameters.getRawParameterValue ("engine")->load() > 0.5f;
            // An even count means the beatbox engine is in use and a new round trip may start. The
            // limit of 8 allows four round trips, after which the rest of the beat plays without
            // switches.
            if (beatbox && p.pendingNoteOffCount > 0 && switches % 2 == 0 && switches < 8)
            {
                p.setParameterValue ("engine", 0);
                ++switches;
            }
            else if (! beatbox && ++switches % 2 == 0)
            {
                // Reached at the next block: the condition itself raises the count, for example
                // from 1 to 2, so the other engine runs for one block of 256 before the beatbox
                // returns.
                p.setParameterValue ("engine", 1);
            }
        });
        s.processor->setParameterValue ("engine", 1);
        // 13230 samples of silence, longer than the 3528 a note lasts, so a note-off still pending
        // after the last hit comes due before the checks.
        s.silence (0.3, 256);
        EXPECT_GE (switches, 8);
        // The switch sends every pending note-off to the host, so without bbMidiOut it may hear
        // note-offs of notes it never got, which end nothing.
        for (const auto& problem : findStuckNotes (s.host, false))
            ADD_FAILURE() << problem;
        // Port messages are kept without session positions, so each gets 0. The list order alone
        // pairs note-ons with their note-offs.
        std::vector<TimedMidi> portEvents;
        for (const auto& m : *s.port)
            portEvents.push_back ({ 0, m });
        EXPECT_TRUE (findStuckNotes (portEvents, false).empty());
        EXPECT_EQ (s.processor->pendingNoteOffCount, 0);
    }
}
