/*
 * Plays the host for a TalvikProcessor and checks what each processBlock call leaves behind: MIDI
 * for the host, messages on the virtual port, output audio and the processor's own state. Input is
 * synthetic: a rendered voice, constant levels, silence or host MIDI. Runner cuts it into blocks,
 * calls the processor and collects the returned messages, with sample positions counted from the
 * first block it ran. A FakePlayHead can stand in for the transport, and a FakeInstrument for the
 * hosted plug-in. Most checks rest on Runner's running sample count, so blocks must go through it
 * in order.
 */
#include "tests/unit/FakeInstrument.h"
#include "tests/unit/TestHelpers.h"
#include "tests/unit/ProcessorTestAccess.h"
#include "engine/TalvikProcessor.h"

#include <gtest/gtest.h>
#include <functional>
#include <random>
#include <thread>

namespace
{
    /** A sung-like test voice: a few harmonics with a soft attack and release per note, and
        silent gaps between notes. */
    struct SungNote { int midiNote; double startSec, endSec; };

    // Notes are added into one buffer, so overlapping notes would mix. The level stays within
    // `amplitude` for notes that do not overlap.
    std::vector<float> renderVoice (const std::vector<SungNote>& notes, double rate, double totalSec, float amplitude = 0.3f)
    {
        std::vector<float> signal ((size_t) (totalSec * rate), 0.0f);
        for (const auto& n : notes)
        {
            const double f = 440.0 * std::pow (2.0, (n.midiNote - 69) / 12.0);
            // A note that runs past the signal is cut at its end, and the release is measured from
            // that cut. With { 64, 0.05, 2.0 } in 0.5 s at 44100 Hz, the note spans samples 2205
            // to 22050 and still fades over the last 20 ms.
            const auto first = (size_t) (n.startSec * rate), last = std::min (signal.size(), (size_t) (n.endSec * rate));
            double phase = 0.0;
            for (size_t i = first; i < last; ++i)
            {
                const double t = (double) (i - first) / rate, left = (double) (last - i) / rate;
                // The smallest of the three wins: 10 ms into a note t / 0.02 is 0.5, so the level
                // is half; from 20 ms on it is 1 until 20 ms before the end.
                const double envelope = std::min ({ 1.0, t / 0.02, left / 0.02 });
                phase += 2.0 * juce::MathConstants<double>::pi * f / rate;
                const double s = std::sin (phase) + 0.5 * std::sin (2 * phase) + 0.25 * std::sin (3 * phase);
                // The three harmonics have weights 1, 0.5 and 0.25, which sum to 1.75, so dividing
                // by it keeps the peak at or below `amplitude`.
                signal[i] += (float) (amplitude * envelope * s / 1.75);
            }
        }
        return signal;
    }

    /** A fake host transport. */
    struct FakePlayHead final : juce::AudioPlayHead
    {
        // Counts the call even when it then gives no position, so a test can tell "not asked" from
        // "asked without an answer".
        juce::Optional<PositionInfo> getPosition() const override
        {
            ++calls;
            if (! answers)
                return {};
            PositionInfo info;
            info.setBpm (bpm);
            info.setIsPlaying (playing);
            info.setPpqPosition (ppq);
            // Bars are four quarter notes long here: ppq 8 gives bar start 8, and ppq 9.5 would
            // give 8 too.
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            return info;
        }
        double bpm = 120.0, ppq = 0.0;
        bool playing = false, answers = true;
        mutable int calls = 0;
    };

    /** Runs a signal through a processor in blocks and collects what the host receives. */
    struct Runner
    {
        explicit Runner (TalvikProcessor& p) : processor (p) { hostMidi.ensureSize (8192); }

        // Cycles through blockSizes until the signal is used up; the last block is shortened to
        // what is left. A signal of 22050 samples in blocks of 512 gives 43 full blocks and one of
        // 34, so samplesDone ends at exactly 22050.
        void run (const std::vector<float>& signal, const std::vector<int>& blockSizes, int channels = 2)
        {
            size_t position = 0, b = 0;
            while (position < signal.size())
            {
                const int n = (int) std::min<size_t> ((size_t) blockSizes[b++ % blockSizes.size()], signal.size() - position);
                block (signal.data() + position, n, channels);
                position += (size_t) n;
            }
        }

        // Runs one block. Null samples mean silence, and n may be 0: the processor is still
        // called, but samplesDone does not move and no host event is picked.
        void block (const float* samples, int n, int channels = 2)
        {
            // The buffer has at least two channels, so there is room for a stereo output even when
            // fewer carry input; the rest hold silence.
            juce::AudioBuffer<float> buffer (std::max (2, channels), n);
            buffer.clear();
            for (int c = 0; c < channels; ++c)
                if (samples != nullptr)
                    buffer.copyFrom (c, 0, samples, n);
            hostMidi.clear();
            // hostInput positions count from the start of the run. An event at 700 falls in the
            // second block of 512 and is handed over at offset 700 - 512 = 188. The list is never
            // consumed; the range check alone keeps an event from being sent twice.
            for (const auto& e : hostInput)
                if (e.sample >= samplesDone && e.sample < samplesDone + n)
                    hostMidi.addEvent (e.message, (int) (e.sample - samplesDone));
            // Processing happens in place, so the input must be copied before the call if it is to
            // be compared with the output.
            lastInput.makeCopyOf (buffer);
            if (bypassed)
                processor.processBlockBypassed (buffer, hostMidi);
            else
                processor.processBlock (buffer, hostMidi);
            // After the call hostMidi holds what the processor returns to the host. The positions
            // are made absolute with samplesDone, so this must come before samplesDone advances.
            for (const auto& e : toEvents (hostMidi, samplesDone))
                received.push_back (e);
            lastOutput.makeCopyOf (buffer);
            samplesDone += n;
        }

        TalvikProcessor& processor;
        juce::MidiBuffer hostMidi;
        std::vector<TimedMidi> hostInput, received;
        juce::AudioBuffer<float> lastInput, lastOutput;
        juce::int64 samplesDone = 0;
        bool bypassed = false;   // the host bypasses the plug-in
    };

    // The note numbers in the order sent. A note-on with velocity 0 counts as a note-off in JUCE
    // and is left out.
    std::vector<int> noteOns (const std::vector<TimedMidi>& events)
    {
        std::vector<int> notes;
        for (const auto& e : events)
            if (e.message.isNoteOn())
                notes.push_back (e.message.getNoteNumber());
        return notes;
    }

    // One line per event with its absolute sample, so two equal lists mean the same messages at
    // the same samples, not just the same notes.
    std::vector<std::string> describeAll (const std::vector<TimedMidi>& events)
    {
        std::vector<std::string> lines;
        for (const auto& e : events)
            lines.push_back (std::to_string (e.sample) + " " + describe (e.message));
        return lines;
    }

    /** Makes `p` play through a hosted FakeInstrument, which it then owns. */
    FakeInstrument& playThroughFakeInstrument (TalvikProcessor& p,
                                               std::unique_ptr<FakeInstrument> instrument = std::make_unique<FakeInstrument>())
    {
        // The reference is taken before the pointer is moved. The object itself stays where it is,
        // so the reference remains valid for as long as the processor keeps this instrument.
        auto& fake = *instrument;
        p.swapHostedInstrument (std::move (instrument));
        p.setParameterValue ("source", 1);
        return fake;
    }

    // The gaps of 0.1 s separate the notes. The last one ends at 2.9 s, and the tests that play
    // the whole phrase render 3.3 s, which leaves 0.4 s of silence for the final note-off to
    // arrive.
    const std::vector<SungNote> phrase {
        { 60, 0.10, 0.45 }, { 62, 0.55, 0.90 }, { 64, 1.00, 1.35 }, { 67, 1.45, 1.80 }, { 72, 1.90, 2.40 }, { 60, 2.50, 2.90 }
    };
}

TEST (ProcessBlock, TheMelodyPathSendsTheSungNotesToTheHostAndThePort)
{
    auto backend = std::make_unique<RecordingMidiBackend>();
    // Fetched before the backend moves into the processor; afterwards this handle is the test's
    // way to see what the port was sent.
    auto port = backend->sentMessages();
    TalvikProcessor p (std::move (backend));
    juce::String error;
    ASSERT_TRUE (p.createVirtualMidiOutput ("Lumvo Studio", error));
    // With dynVel at 0 the note-ons are expected at the fixed velocity 100 checked below, whatever
    // the loudness of the voice.
    p.setParameterValue ("dynVel", 0);
    p.prepareToPlay (44100.0, 512);

    Runner runner (p);
    runner.run (renderVoice (phrase, 44100.0, 3.3), { 512 });

    // Order and count matter: a repeated, split or missing note changes the list, even though 60
    // occurs twice in the phrase.
    EXPECT_EQ (noteOns (runner.received), (std::vector<int> { 60, 62, 64, 67, 72, 60 }));
    EXPECT_TRUE (findStuckNotes (runner.received).empty());

    for (const auto& e : runner.received)
        if (e.message.isNoteOn())
        {
            EXPECT_EQ (e.message.getVelocity(), 100);
            EXPECT_EQ (e.message.getChannel(), 1);
        }

    // The port got the same messages in the same order.
    ASSERT_EQ (port->size(), runner.received.size());
    // The sizes were asserted equal just above, so indexing both lists with i stays in range.
    for (size_t i = 0; i < port->size(); ++i)
        EXPECT_TRUE (sameBytes ((*port)[i], runner.received[i].message)) << i;

    // Onsets come quickly: within 40 ms of each sung note's start.
    size_t k = 0;
    for (const auto& e : runner.received)
        if (e.message.isNoteOn())
        {
            // k moves on with each note-on, pairing the n-th one sent with the n-th sung note.
            // Because it has already advanced, the failure text below counts notes from 1.
            const double delay = (double) e.sample / 44100.0 - phrase[k++].startSec;
            EXPECT_GT (delay, 0.0);
            EXPECT_LT (delay, 0.040) << "note " << k;
        }
}

// The same voice, cut into blocks in different ways, must give the same messages at the same
// absolute samples. Detection may therefore not depend on where a block ends.
TEST (ProcessBlock, BlockSizesDoNotChangeWhatIsSent)
{
    const auto voice = renderVoice (phrase, 48000.0, 3.3);

    std::vector<std::string> reference;
    {
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        p.prepareToPlay (48000.0, 512);
        Runner runner (p);
        runner.run (voice, { 512 });
        reference = describeAll (runner.received);
        // Makes sure the reference holds the six notes; otherwise two empty lists would compare as
        // equal.
        ASSERT_EQ (noteOns (runner.received).size(), phrase.size());
    }

    // A fixed seed, and a generator whose sequence the C++ standard defines, make the random
    // schedule the same on each run. Sizes range from 1 to 700, so some exceed the 256 announced
    // to prepareToPlay.
    std::mt19937 random (7);
    std::vector<int> randomSizes;
    for (int i = 0; i < 400; ++i)
        randomSizes.push_back (1 + (int) (random() % 700));

    const std::vector<std::vector<int>> schedules { { 1 }, { 37 }, { 512 }, { 1000 }, randomSizes };
    for (const auto& sizes : schedules)
    {
        SCOPED_TRACE (sizes.size() == 1 ? std::to_string (sizes[0]) : "random");
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        p.prepareToPlay (48000.0, 256);
        Runner runner (p);
        runner.run (voice, sizes);
        EXPECT_EQ (describeAll (runner.received), reference);
        // The buffer was prepared for 256 but holds at least 512, also when the blocks are a
        // single sample long.
        EXPECT_GE (p.monoBuffer.getNumSamples(), 512);
        // The clock is derived from the number of samples played, so rounding must not build up:
        // after 1-sample blocks it has to agree with the total to within a nanosecond.
        EXPECT_NEAR (p.currentTime.load(), (double) voice.size() / 48000.0, 1e-9);
    }
}

TEST (ProcessBlock, ALongerBlockThanAnnouncedGrowsTheMonoBuffer)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (44100.0, 256);
    // Announcing 256 gives 512, so a block has to be longer than 512 to show growth; the 1000
    // below is.
    EXPECT_EQ (p.monoBuffer.getNumSamples(), 512);
    Runner runner (p);
    const std::vector<float> ones (1000, 0.5f);
    runner.block (ones.data(), 1000);
    EXPECT_EQ (p.monoBuffer.getNumSamples(), 1000);
    // The position counts the whole block, including the part beyond the announced size.
    EXPECT_EQ (p.samplePosition, 1000);
}

TEST (ProcessBlock, MonoMixScopeAndMicSwitch)
{
    // Two different channel signals, so that a mix of one channel only, or of a channel that
    // is no input, shows.
    std::vector<float> left (400), right (400);
    // The two signals differ from the first sample: left is 0 and right is -0.1 at index 0, so the
    // stereo average is -0.05 while left alone gives 0.
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = (float) i / 1000.0f;
        right[i] = 0.3f * std::sin ((float) i * 0.05f) - 0.1f;
    }
    const auto bothInputs = [&] (size_t i) { return 0.5f * left[i] + 0.5f * right[i]; };
    const auto leftOnly = [&] (size_t i) { return left[i]; };

    struct Case { const char* name; juce::AudioChannelSet input; std::function<float (size_t)> expected; };
    const Case cases[] = {
        { "stereo input: the average of both channels", juce::AudioChannelSet::stereo(), bothInputs },
        { "mono input: its one channel; channel 1 is output only", juce::AudioChannelSet::mono(), leftOnly },
        { "no input: silence", juce::AudioChannelSet::disabled(), [] (size_t) { return 0.0f; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        // Set before prepareToPlay, so that the processor is prepared with the layout under test.
        // If it is refused the test stops, as the mix would then be checked against the wrong
        // inputs.
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (44100.0, 512);

        juce::AudioBuffer<float> buffer (2, 400);
        // Both channels are filled in each case, including those where one or neither is an input.
        // A mix that read an output-only channel would pick up this data.
        buffer.copyFrom (0, 0, left.data(), 400);
        buffer.copyFrom (1, 0, right.data(), 400);
        juce::MidiBuffer hostMidi;
        p.processBlock (buffer, hostMidi);

        for (size_t i : { (size_t) 0, (size_t) 1, (size_t) 57, (size_t) 399 })
            EXPECT_FLOAT_EQ (p.monoBuffer.getSample (0, (int) i), c.expected (i)) << i;
        // One scope value is written per four samples, so 400 samples give 100.
        EXPECT_EQ (p.scopeWriteIndex.load(), 100);
        // Each scope value is the last of its group of four: value 0 is sample 3, value 1 is
        // sample 7 and value 99 is sample 399.
        for (int k = 0; k < 100; ++k)
            EXPECT_FLOAT_EQ (p.scopeBuffer[(size_t) k].load(), c.expected ((size_t) (4 * k + 3)));
    }

    // Mic off: the scope and the engines hear silence.
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (44100.0, 512);
    Runner runner (p);
    p.setParameterValue ("micOn", 0);
    // A full second of singing goes in, so silence in the results comes from the switch and not
    // from the input.
    runner.run (renderVoice (phrase, 44100.0, 1.0), { 512 });
    EXPECT_TRUE (runner.received.empty());
    // -100 dB is what the level reads for silence.
    EXPECT_EQ (p.inputLevelDb.load(), -100.0f);
    for (size_t k = 0; k < p.scopeBuffer.size(); ++k)
    {
        EXPECT_EQ (p.scopeBuffer[k].load(), 0.0f);
    }
}

TEST (ProcessBlock, TempoAndTransportComeFromTheHost)
{
    // expectedBeatZero is the time, on the processor's clock, at which the host's beat 0 fell; -1
    // stands for unknown.
    struct Case { bool sync; bool answers; bool playing; double hostBpm; double ppq; double expectedBpm; double expectedBeatZero; };
    // The block starts at 10 s. Beat 8 at 128 BPM is 8 * 60 / 128 = 3.75 s after beat 0, so beat 0
    // was at 6.25 s. With 10 BPM rejected, the tempo stays at 120 and the same sum gives 10 - 4 =
    // 6 s.
    const Case cases[] = {
        { true, true, true, 128.0, 8.0, 128.0, 10.0 - 8.0 * 60.0 / 128.0 },
        { true, true, true, 10.0, 8.0, 120.0, 10.0 - 8.0 * 60.0 / 120.0 },   // 20 BPM or less is ignored
        { true, true, false, 128.0, 8.0, 128.0, -1.0 },                     // stopped: beat zero unknown
        { true, false, true, 128.0, 8.0, 120.0, -1.0 },                     // no position (standalone)
        { false, true, true, 128.0, 8.0, 120.0, -1.0 },                     // sync off: transport not read
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostBpm);
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        p.setParameterValue ("bpmSync", c.sync ? 1.0f : 0.0f);
        FakePlayHead head;
        head.answers = c.answers;
        head.playing = c.playing;
        head.bpm = c.hostBpm;
        head.ppq = c.ppq;
        p.setPlayHead (&head);
        p.prepareToPlay (44100.0, 512);
        // 441000 samples at 44100 Hz put the clock at 10 s. Runner's own count still starts at 0;
        // it only labels events.
        p.samplePosition = 441000;

        Runner runner (p);
        runner.block (nullptr, 256);
        EXPECT_DOUBLE_EQ (p.currentBpm.load(), c.expectedBpm);
        EXPECT_NEAR (p.beatZeroTime.load(), c.expectedBeatZero, 1e-9);
        // The play head is asked once per block with sync on and not at all with sync off.
        EXPECT_EQ (head.calls, c.sync ? 1 : 0);
        // head is declared after p and so is destroyed first; the pointer is cleared so that p
        // does not outlive what it points to.
        p.setPlayHead (nullptr);
    }
}

// Switching the engine while a melody note sounds must end that note on the host and on the port.
// It must not depend on bbMidiOut, which concerns the beatbox engine's notes.
TEST (ProcessBlock, EngineSwitchEndsTheMelodyNoteEverywhere)
{
    for (const bool beatboxMidiOut : { false, true })
    {
        SCOPED_TRACE (beatboxMidiOut);
        auto backend = std::make_unique<RecordingMidiBackend>();
        auto port = backend->sentMessages();
        TalvikProcessor p (std::move (backend));
        juce::String error;
        ASSERT_TRUE (p.createVirtualMidiOutput ("Lumvo Studio", error));
        p.setParameterValue ("bbMidiOut", beatboxMidiOut ? 1.0f : 0.0f);
        p.prepareToPlay (44100.0, 512);

        Runner runner (p);
        runner.run (renderVoice ({ { 64, 0.05, 2.0 } }, 44100.0, 0.5), { 512 });
        ASSERT_EQ (noteOns (runner.received), std::vector<int> { 64 });
        // The note must still be on here, or the switch would have nothing to end.
        ASSERT_GE (p.sentNote.load(), 0);

        p.setParameterValue ("engine", 1);
        const auto before = runner.received.size();
        // Read before the block runs, because the call advances samplesDone.
        const auto switchBlockStart = runner.samplesDone;
        runner.block (nullptr, 512);

        // The host gets the note-off at sample 0 of the switch block, with or without bbMidiOut.
        ASSERT_EQ (runner.received.size(), before + 1);
        EXPECT_TRUE (runner.received.back().message.isNoteOff());
        EXPECT_EQ (runner.received.back().sample, switchBlockStart);
        EXPECT_TRUE (findStuckNotes (runner.received).empty());
        EXPECT_TRUE (port->back().isNoteOff());
        // -1 means no pitch and, for sentNote, no note held.
        EXPECT_EQ (p.currentPitch.load(), -1.0f);
        EXPECT_EQ (p.sentNote.load(), -1);
    }
}

// Setting previewSlot between blocks asks for one drum hit, started by the next block. Its
// note-off lies several blocks later, so it has to be carried from block to block.
TEST (ProcessBlock, BeatboxPreviewThroughTheHostedInstrument)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    auto* fake = &playThroughFakeInstrument (p);
    p.setParameterValue ("engine", 1);
    p.setParameterValue ("bbMidiOut", 1);
    p.prepareToPlay (44100.0, 512);

    Runner runner (p);
    runner.block (nullptr, 512);
    p.previewSlot = 2;
    const auto previewBlock = runner.samplesDone;
    // Ten blocks are 5120 samples, enough to include the note-off at 3528, which falls in the
    // seventh block at offset 3528 - 3072 = 456.
    for (int i = 0; i < 10; ++i)
        runner.block (nullptr, 512);

    ASSERT_EQ (runner.received.size(), 2u);
    EXPECT_TRUE (runner.received[0].message.isNoteOn());
    EXPECT_EQ (runner.received[0].message.getNoteNumber(), 42);
    EXPECT_EQ (runner.received[0].message.getVelocity(), 100);
    EXPECT_EQ (runner.received[0].message.getChannel(), 10);
    EXPECT_EQ (runner.received[0].sample, previewBlock);
    EXPECT_TRUE (runner.received[1].message.isNoteOff());
    // 3528 samples at 44100 Hz are a note length of 80 ms.
    EXPECT_EQ (runner.received[1].sample - previewBlock, 3528);
    EXPECT_EQ (fake->received.size(), 2u); // the instrument plays it too

    // Unknown slots are ignored; with the table full the note-on still goes, unended.
    for (const int slot : { 6, 99, -5 })
    {
        // 6 and 99 are past the last slot and -5 is below the first; each must leave the list at
        // the two messages from before.
        p.previewSlot = slot;
        runner.block (nullptr, 512);
    }
    EXPECT_EQ (runner.received.size(), 2u);

    // Fills the table by hand, so that the next preview finds no free entry for its note-off.
    p.pendingNoteOffCount = 64;
    for (auto& pending : p.pendingNoteOffs)
        pending = { 30, 10, 1 << 30 };
    p.previewSlot = 0;
    runner.block (nullptr, 512);
    // Still 64: none of the filler entries fell due in this block, and the new note was not added
    // beyond the end of the table.
    EXPECT_EQ (p.pendingNoteOffCount, 64);
    EXPECT_TRUE (runner.received.back().message.isNoteOn());
}

// The preview must stay inside the plug-in while bbMidiOut is not switched on. The ten blocks also
// cover the time of the note-off, so neither message may reach the host.
TEST (ProcessBlock, BeatboxWithoutMidiOutSendsTheHostNothing)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    playThroughFakeInstrument (p);
    p.setParameterValue ("engine", 1);
    p.prepareToPlay (44100.0, 512);
    Runner runner (p);
    p.previewSlot = 0;
    for (int i = 0; i < 10; ++i)
        runner.block (nullptr, 512);
    EXPECT_TRUE (runner.received.empty());
}

// One processor serves all five cases, so each block also tests a change from the previous volume:
// the new level must be reached by sample 100 of the block that follows the change.
TEST (ProcessBlock, AMonoInstrumentFeedsBothOutputsAndTheVolumeApplies)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    playThroughFakeInstrument (p, std::make_unique<FakeInstrument> (1, 0.5f));
    p.prepareToPlay (44100.0, 512);
    Runner runner (p);

    struct Case { float volume; bool soundOn; float expected; };
    // Decibels become a factor of 10^(dB / 20): -6 dB gives 10^-0.3, about 0.501, so 0.5 becomes
    // about 0.251. At -36 dB it is about 0.0079, quiet but not zero; only the sound switch gives
    // silence.
    const Case cases[] = {
        { 0.0f, true, 0.5f }, { -6.0f, true, 0.5f * std::pow (10.0f, -0.3f) }, { -36.0f, true, 0.5f * std::pow (10.0f, -1.8f) },
        { 6.0f, true, 0.5f * std::pow (10.0f, 0.3f) }, { 0.0f, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        p.setParameterValue ("volume", c.volume);
        p.setParameterValue ("soundOn", c.soundOn ? 1.0f : 0.0f);
        runner.block (nullptr, 256);
        EXPECT_NEAR (runner.lastOutput.getSample (0, 100), c.expected, 1e-4f) << c.volume;
        EXPECT_NEAR (runner.lastOutput.getSample (1, 100), c.expected, 1e-4f) << c.volume;
        EXPECT_NEAR (p.outputLevel.load(), c.expected, 1e-4f);
    }
}

TEST (ProcessBlock, TheDryVoiceIsAddedBeforeTheVolume)
{
    // The dry voice goes through the volume and the sound switch like the instrument does.
    struct Case { float volume; bool soundOn; float expected; };
    // The input of 0.4 times the dry level of 0.5 gives 0.2 before the volume. At -12 dB the
    // factor is about 0.251, which leaves about 0.05.
    const Case cases[] = {
        { 0.0f, true, 0.2f },
        { -12.0f, true, 0.2f * std::pow (10.0f, -0.6f) },
        { -36.0f, true, 0.2f * std::pow (10.0f, -1.8f) },
        { 0.0f, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.volume << " dB, soundOn " << c.soundOn);
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        p.setParameterValue ("dryOn", 1);
        p.setParameterValue ("dry", 0.5f);
        p.setParameterValue ("volume", c.volume);
        p.setParameterValue ("soundOn", c.soundOn ? 1.0f : 0.0f);
        p.prepareToPlay (44100.0, 512);
        Runner runner (p);
        // A constant input makes the expected value the same at any sample, so one sample per
        // channel is enough.
        const std::vector<float> dc (256, 0.4f);
        runner.block (dc.data(), 256);
        EXPECT_NEAR (runner.lastOutput.getSample (0, 10), c.expected, 1e-5f);
        EXPECT_NEAR (runner.lastOutput.getSample (1, 10), c.expected, 1e-5f);
        EXPECT_NEAR (p.outputLevel.load(), c.expected, 1e-5f);
    }
}

TEST (ProcessBlock, HostMidiIsPlayedButNeverPassedOn)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    auto* fake = &playThroughFakeInstrument (p);
    p.prepareToPlay (44100.0, 512);

    Runner runner (p);
    runner.hostInput = { { 100, juce::MidiMessage::noteOn (2, 50, (juce::uint8) 80) }, { 700, juce::MidiMessage::noteOff (2, 50) } };
    runner.block (nullptr, 512);
    runner.block (nullptr, 512);
    EXPECT_TRUE (runner.received.empty());
    ASSERT_EQ (fake->received.size(), 2u);
    EXPECT_EQ (fake->received[0].sample, 100);
    // The instrument ran in both blocks, so its own sample count agrees with the run's. The
    // note-off at offset 188 of the second block reads 512 + 188 = 700.
    EXPECT_EQ (fake->received[1].sample, 700);
}

TEST (ProcessBlock, ANoteIsEndedByTheSourceThatStartedIt)
{
    // A note starts on the hosted instrument; while its note-off arrives the message thread
    // holds the instrument lock, so the built-in sound plays that block. The instrument must
    // still get the note-off when it plays again.
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    auto* fake = &playThroughFakeInstrument (p);
    p.prepareToPlay (44100.0, 512);

    Runner runner (p);
    runner.hostInput = { { 10, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) }, { 600, juce::MidiMessage::noteOff (1, 60) } };
    runner.block (nullptr, 512);
    ASSERT_EQ (fake->received.size(), 1u);

    std::atomic<bool> locked { false }, release { false };
    // The lock has to be held by another thread, because a JUCE CriticalSection lets the thread
    // that owns it enter again. Do not put an ASSERT between here and the join: it returns on
    // failure, and destroying a thread that was not joined ends the program.
    std::thread messageThread ([&]
    {
        const juce::ScopedLock lock (p.instrumentLock);
        locked = true;
        while (! release.load())
            std::this_thread::yield();
    });
    // Waits until the lock is really held; otherwise the block could run first and find the
    // instrument free.
    while (! locked.load())
        std::this_thread::yield();
    runner.block (nullptr, 512); // note-off falls here, instrument busy
    // Must come before the join, since the other thread spins until it sees this flag.
    release = true;
    messageThread.join();

    // The instrument was not played in that block, so it still has just the note-on; the next
    // block must deliver the note-off it is owed.
    EXPECT_EQ (fake->received.size(), 1u);
    runner.block (nullptr, 512);
    ASSERT_EQ (fake->received.size(), 2u);
    EXPECT_TRUE (fake->received[1].message.isNoteOff());
    EXPECT_EQ (fake->received[1].message.getNoteNumber(), 60);
}

// A request made before capture runs must stay pending, not be used up or stamped early. The stamp
// is the start of the first captured block: two blocks of 441 came before, so it is 882 / 44100 =
// 0.02 s and not the block's end at 0.03 s.
TEST (ProcessBlock, TheTakeStartIsStampedAtTheFirstCapturedBlock)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (44100.0, 441);
    Runner runner (p);
    runner.block (nullptr, 441);
    p.stampTakeStart = true;
    runner.block (nullptr, 441); // not capturing yet: the request waits
    EXPECT_DOUBLE_EQ (p.takeStartTime.load(), 0.0);
    p.frameRecorder.startCapture();
    runner.block (nullptr, 441);
    EXPECT_DOUBLE_EQ (p.takeStartTime.load(), 882.0 / 44100.0);
    EXPECT_FALSE (p.stampTakeStart.load());
}

TEST (ProcessBlock, CapturedFramesCarryTheProcessorClock)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (44100.0, 512);
    p.frameRecorder.startCapture();
    Runner runner (p);
    // Blocks of 300 are no multiple of the 194-sample frame spacing, so times taken from block
    // starts would show up as uneven steps.
    runner.run (renderVoice ({ { 57, 0.1, 0.6 } }, 44100.0, 1.0), { 300 });
    // The frames are read after this call, once capturing is over.
    p.frameRecorder.drain();

    const auto& frames = p.frameRecorder.frames;
    ASSERT_GT (frames.size(), 200u);
    // 97 * 2 = 194 samples, about 4.4 ms. From sample 1433 to the end of the second there is room
    // for about 220 frames, hence the lower bound of 200.
    const double hop = 97.0 * 2.0 / 44100.0;
    EXPECT_NEAR (frames[0].timeSec, 1433.0 / 44100.0, 1e-9);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_NEAR (frames[i].timeSec - frames[i - 1].timeSec, hop, 1e-9);

    int voicedNearA3 = 0;
    // The check for a positive frequency comes first, so unvoiced frames never reach the
    // logarithm. Note 57 is 220 Hz: 12 * log2(0.5) + 69 - 57 = 0. The half second sung covers
    // about 113 frames, of which more than 80 must be within 0.3 semitones.
    for (const auto& f : frames)
        if (f.freqHz > 0.0f && std::abs (12.0 * std::log2 (f.freqHz / 440.0) + 69.0 - 57.0) < 0.3)
            ++voicedNearA3;
    EXPECT_GT (voicedNearA3, 80);
}

TEST (ProcessBlock, NoteOffsOwedAcrossEmptyBlocksArriveWithTheNextSamples)
{
    // Hosts call processBlock with no samples when they only pass parameters. A note-off owed
    // at that moment, or one the host sends in it, must not be spent on a block that cannot
    // carry it.
    enum class Ending { prepare, engineSwitch, instrumentBusy, hostNoteOffWithoutSamples };
    struct Case { const char* name; Ending ending; bool hosted; };
    const Case cases[] = {
        { "prepare, host", Ending::prepare, false },
        { "engine switch, host", Ending::engineSwitch, false },
        { "prepare, hosted instrument", Ending::prepare, true },
        { "engine switch, hosted instrument", Ending::engineSwitch, true },
        { "note-off while the instrument was busy", Ending::instrumentBusy, true },
        { "host note-off in a block without samples, hosted instrument", Ending::hostNoteOffWithoutSamples, true },
        { "host note-off in a block without samples, built-in synthesiser", Ending::hostNoteOffWithoutSamples, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        FakeInstrument* fake = c.hosted ? &playThroughFakeInstrument (p) : nullptr;
        p.prepareToPlay (44100.0, 512);
        Runner runner (p);

        // This block is sent to the processor directly, because Runner cannot do it: with n = 0 no
        // event position satisfies its range check.
        if (c.ending == Ending::hostNoteOffWithoutSamples)
        {
            runner.hostInput = { { 10, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) } };
            runner.block (nullptr, 512);
            juce::AudioBuffer<float> noSamples (2, 0);
            juce::MidiBuffer hostMidi;
            hostMidi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
            p.processBlock (noSamples, hostMidi);
        }
        else if (c.ending == Ending::instrumentBusy)
        {
            runner.hostInput = { { 10, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
                                 { 600, juce::MidiMessage::noteOff (1, 60) } };
            runner.block (nullptr, 512);
            std::atomic<bool> locked { false }, release { false };
            std::thread messageThread ([&]
            {
                const juce::ScopedLock lock (p.instrumentLock);
                locked = true;
                while (! release.load())
                    std::this_thread::yield();
            });
            while (! locked.load())
                std::this_thread::yield();
            runner.block (nullptr, 512); // the note-off falls here and is owed to the instrument
            release = true;
            messageThread.join();
        }
        else
        {
            runner.run (renderVoice ({ { 64, 0.05, 2.0 } }, 44100.0, 0.5), { 512 });
            ASSERT_EQ (noteOns (runner.received), std::vector<int> { 64 });
            // Both ways cut the sung note while it is held, so its note-off is owed from here on,
            // before a block with samples has come.
            if (c.ending == Ending::prepare)
                p.prepareToPlay (44100.0, 512);
            else
                p.setParameterValue ("engine", 1);
        }

        for (int i = 0; i < 3; ++i)
            runner.block (nullptr, 0);
        // The empty blocks did not move samplesDone, so this is also the position at which the
        // note was cut.
        const auto firstBlockWithSamples = runner.samplesDone;
        runner.block (nullptr, 512);
        runner.block (nullptr, 512);

        EXPECT_FALSE (TalvikProcessorTestAccess::aSourceHoldsANote (p));
        if (c.hosted)
        {
            std::vector<TimedMidi> played;
            // Copied into TimedMidi, the form findStuckNotes takes.
            for (const auto& e : fake->received)
                played.push_back ({ e.sample, e.message });
            const auto problems = findStuckNotes (played, false);
            // The streamed part is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE (problems.empty()) << problems.front();
            ASSERT_FALSE (fake->received.empty());
            EXPECT_TRUE (fake->received.back().message.isNoteOff());
        }
        // In the other endings the note came from the host, whose MIDI is not passed back, so
        // runner.received has no note to check.
        if (c.ending == Ending::prepare || c.ending == Ending::engineSwitch)
        {
            const auto problems = findStuckNotes (runner.received);
            EXPECT_TRUE (problems.empty()) << problems.front();
            ASSERT_FALSE (runner.received.empty());
            // The note-off lands on the first sample available after the empty blocks, neither
            // lost nor late.
            EXPECT_EQ (runner.received.back().sample, firstBlockWithSamples);
        }
    }
}

TEST (ProcessBlock, BypassEndsWhatSoundsOnceAndPassesTheDryInput)
{
    // A host bypassing the plug-in while notes sound: the host, the port, the synthesiser and
    // the hosted instrument each get their note-offs once; then only the dry input passes.
    struct Case { const char* name; bool hosted; bool beatboxPreview; int emptyBlocksFirst; };
    const Case cases[] = {
        { "sung note on the built-in synthesiser", false, false, 0 },
        { "sung note and a host note on the hosted instrument", true, false, 0 },
        { "a beatbox preview's pending note-off, after blocks without samples", true, true, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto backend = std::make_unique<RecordingMidiBackend>();
        auto port = backend->sentMessages();
        TalvikProcessor p (std::move (backend));
        juce::String error;
        ASSERT_TRUE (p.createVirtualMidiOutput ("Lumvo Studio", error));
        FakeInstrument* fake = c.hosted ? &playThroughFakeInstrument (p) : nullptr;
        // Needed for the preview case, where the host is expected to get the drum's note-off.
        p.setParameterValue ("bbMidiOut", 1);
        p.prepareToPlay (44100.0, 512);
        Runner runner (p);

        const auto voice = renderVoice ({ { 64, 0.05, 3.0 } }, 44100.0, 3.0);
        if (c.beatboxPreview)
        {
            p.setParameterValue ("engine", 1);
            runner.block (nullptr, 512);
            p.previewSlot = 0;
            runner.block (nullptr, 512);
            // The note is 3528 samples long and 512 have been played, so its note-off is still
            // pending when the bypass begins.
            ASSERT_EQ (p.pendingNoteOffCount, 1);
        }
        else
        {
            // The host never ends this note itself. Whichever source plays it must be told to stop
            // by the bypass.
            runner.hostInput = { { 300, juce::MidiMessage::noteOn (2, 50, (juce::uint8) 80) } };
            runner.run ({ voice.begin(), voice.begin() + 22050 }, { 512 });
            ASSERT_EQ (noteOns (runner.received), std::vector<int> { 64 });
        }
        // The host's note 50 is not passed back, so just one note-off, for the sung or the
        // previewed note, may be added to each of these counts.
        const auto sentBefore = runner.received.size();
        const auto portBefore = port->size();

        runner.bypassed = true;
        // A bypassed block without samples cannot carry a note-off either, so the one owed must
        // wait for the first block that has samples.
        for (int i = 0; i < c.emptyBlocksFirst; ++i)
            runner.block (nullptr, 0);
        const auto bypassStart = runner.samplesDone;
        // The host keeps sending MIDI; none of it passes, none of it plays.
        runner.hostInput.push_back ({ runner.samplesDone + 100, juce::MidiMessage::noteOn (1, 70, (juce::uint8) 100) });
        // The voice goes on from where the sung part stopped. In the preview case this is merely
        // an offset into the signal, as only 1024 samples have been played there.
        size_t position = 22050;
        for (int i = 0; i < 20; ++i, position += 512)
        {
            runner.block (voice.data() + position, 512);
            // Exact comparison, because the bypass must pass the input unchanged, without a gain
            // or a fade. Six positions per channel are sampled, 0 to 485.
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 512; k += 97)
                    ASSERT_EQ (runner.lastOutput.getSample (ch, k), runner.lastInput.getSample (ch, k)) << "block " << i;
        }

        // Exactly one note-off reached the host and the port, at the bypass's first sample.
        ASSERT_EQ (runner.received.size(), sentBefore + 1);
        EXPECT_TRUE (runner.received.back().message.isNoteOff());
        EXPECT_EQ (runner.received.back().sample, bypassStart);
        ASSERT_EQ (port->size(), portBefore + 1);
        EXPECT_TRUE (port->back().isNoteOff());
        EXPECT_TRUE (findStuckNotes (runner.received).empty());
        EXPECT_EQ (p.sentNote.load(), -1);

        if (fake != nullptr)
        {
            std::vector<TimedMidi> played;
            for (const auto& e : fake->received)
                played.push_back ({ e.sample, e.message });
            // Covers the sung note and the host's note 50, or the preview, whichever the
            // instrument was playing.
            const auto problems = findStuckNotes (played, false);
            EXPECT_TRUE (problems.empty()) << problems.front();
            for (const auto& e : played)
                EXPECT_NE (e.message.getNoteNumber(), 70) << "host MIDI played while bypassed";
        }

        // Back from the bypass, the voice plays again.
        runner.bypassed = false;
        // The voice resumes in the middle of the held note 64 and runs to its end at 3 s.
        runner.run ({ voice.begin() + (long) position, voice.end() }, { 512 });
        // Half a second of silence gives the last note time to end, so a note still open after it
        // is really stuck.
        runner.run (std::vector<float> (22050, 0.0f), { 512 });
        EXPECT_TRUE (findStuckNotes (runner.received).empty());
        if (! c.beatboxPreview)
        {
            // Note 64 occurs twice because the bypass ended it and singing on starts it anew.
            EXPECT_EQ (noteOns (runner.received), (std::vector<int> { 64, 64 }));
        }
    }
}

TEST (ProcessBlock, ANoteStruckAgainOnTheOtherSourceIsEndedWhereItSounds)
{
    // The host strikes note 60 on one source, switches `source` and strikes 60 again before
    // the one note-off. The second strike ends the first source's note; the note-off belongs
    // to the second, and nothing is left sounding anywhere.
    // What the instrument plays, in its own samples (it runs only in the blocks it sounds in).
    struct Case { const char* name; int firstSource; std::vector<TimedMidi> expectedOnInstrument; };
    // The instrument skips the blocks in which the other source plays. In the first case it starts
    // with the second block, so the strike at 600 is its sample 88 and the note-off at 1100 its
    // sample 588. In the second it plays block one, pauses for two, and gets the owed note-off at
    // the start of its next block, sample 512.
    const Case cases[] = {
        { "built-in synthesiser, then the hosted instrument", 0,
          { { 88, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) }, { 588, juce::MidiMessage::noteOff (1, 60) } } },
        { "hosted instrument, then the built-in synthesiser", 1,
          { { 10, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) }, { 512, juce::MidiMessage::noteOff (1, 60) } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        auto& fake = playThroughFakeInstrument (p);
        // Must follow playThroughFakeInstrument, which sets `source` to 1 itself.
        p.setParameterValue ("source", (float) c.firstSource);
        p.prepareToPlay (44100.0, 512);
        Runner runner (p);
        runner.hostInput = { { 10, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
                             { 600, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
                             { 1100, juce::MidiMessage::noteOff (1, 60) } };
        runner.block (nullptr, 512);
        p.setParameterValue ("source", (float) (1 - c.firstSource));
        runner.block (nullptr, 512);
        runner.block (nullptr, 512);
        p.setParameterValue ("source", 1); // the instrument plays again and hears what it is owed
        runner.block (nullptr, 512);

        EXPECT_FALSE (TalvikProcessorTestAccess::aSourceHoldsANote (p));
        std::vector<TimedMidi> played;
        for (const auto& e : fake.received)
            played.push_back ({ e.sample, e.message });
        // The text includes the sample positions, so an extra, missing or displaced message fails.
        // In the second case this also shows that the second strike did not reach the instrument.
        EXPECT_EQ (describeAll (played), describeAll (c.expectedOnInstrument));
        EXPECT_TRUE (findStuckNotes (played).empty());
    }
}
