// The drum machine: the eight built-in sounds measured, choke groups, the 24 voices, user
// samples played at their own pitch, and slots outside the six ignored.

#include "engine/beatbox/DrumMachine.h"

#include <gtest/gtest.h>
#include <cmath>
#include <atomic>
#include <iostream>
#include <thread>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** Renders one sound alone, one sample per call so that its exact length shows. */
    struct SoundMeasure
    {
        std::vector<float> samples;
        int activeSamples = 0;   // samples rendered while the voice was active
    };

    // Slot 0 is triggered once at offset 0 and rendered until no voice is active, so activeSamples
    // is the voice's whole life. A gain of 0.25 instead of 1 measures the same sound at a quarter
    // velocity.
    SoundMeasure measure (int type, double rate, float gain = 1.0f)
    {
        DrumMachine drums;
        drums.prepare (rate);
        drums.trigger (0, type, gain, 0);
        SoundMeasure m;
        juce::AudioBuffer<float> one (1, 1);
        // The bound of five seconds, 220500 samples at 44.1 kHz, ends the loop should a voice
        // never stop. The longest sound measured below lasts 2 s, so a correct one never reaches
        // it.
        while (drums.countActiveVoices() > 0 && m.activeSamples < (int) (rate * 5))
        {
            // Cleared before each call so that the sample read back holds nothing from the call
            // before.
            one.clear();
            drums.render (one, 1);
            m.samples.push_back (one.getSample (0, 0));
            ++m.activeSamples;
        }
        return m;
    }

    /** The strongest frequency between lo and hi Hz in samples [from, to), in 0.5 Hz steps. */
    double strongestFrequency (const std::vector<float>& x, double rate, int from, int to, double lo, double hi)
    {
        // A start of -1 lets the first frequency win even on silence, whose power is 0. The strict
        // comparison below then keeps the lowest frequency of a tie, so silence gives lo.
        double best = lo, bestPower = -1.0;
        for (double f = lo; f <= hi; f += 0.5)
        {
            // The Goertzel recurrence: one coefficient per frequency and two state values give the
            // power of that single frequency without a whole FFT. The cost is one pass over the
            // window for each 0.5 Hz step.
            const double w = 2.0 * std::cos (2.0 * pi * f / rate);
            double s1 = 0.0, s2 = 0.0;
            for (int i = from; i < to; ++i)
            {
                // The Hann window fades both ends to zero, so a tone that does not fit a whole
                // number of periods leaks less into its neighbours. The divisor needs a window of
                // at least two samples, and the caller keeps `to` within the vector.
                const double hann = 0.5 - 0.5 * std::cos (2.0 * pi * (i - from) / (to - from - 1));
                const double s = x[(size_t) i] * hann + w * s1 - s2;
                s2 = s1;
                s1 = s;
            }
            const double power = s1 * s1 + s2 * s2 - w * s1 * s2;
            if (power > bestPower)
            {
                bestPower = power;
                best = f;
            }
        }
        return best;
    }

    float peakDb (const std::vector<float>& x)
    {
        float peak = 0.0f;
        for (const float v : x)
            peak = std::max (peak, std::abs (v));
        // The small constant keeps the logarithm finite: silence gives -240 dB rather than minus
        // infinity.
        return 20.0f * std::log10 (peak + 1e-12f);
    }

    // The floor of 1e-24 is on the squared scale, so silence reads -240 dB here as in peakDb. The
    // range must not be empty, since the sum is divided by its length.
    float rmsDb (const std::vector<float>& x, int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) x[(size_t) i] * x[(size_t) i];
        return (float) (10.0 * std::log10 (sum / (to - from) + 1e-24));
    }

    // Channel 0 climbs from 0 to just under 1 and any further channel climbs half as high: of 1000
    // frames, frame 500 holds 0.5 on the left and 0.25 on the right. The caller gets the only
    // reference, which lets the lifetime tests follow exactly who else keeps one.
    SharedSample rampSample (int channels, int frames)
    {
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer->setSample (c, i, (float) i / (float) frames * (c == 0 ? 1.0f : 0.5f));
        return buffer;
    }
}

TEST (DrumMachine, TheEightBuiltInSoundsMeasured)
{
    const double rate = 44100.0;
    struct Case
    {
        int type;
        const char* name;
        double seconds;          // the sound's duration; the voice lasts it plus two samples
        float peakLow, peakHigh; // dBFS at full velocity
        double pitchEarly, pitchLate;    // Hz, 0 = noise only
    };
    const Case cases[] = {
        { kickSound,      "Kick",           0.6,  -6.0f, -3.0f, 135.0, 48.0 },
        { snareSound,     "Snare",          0.4,  -7.0f, -1.0f, 185.0, 185.0 },
        { closedHatSound, "Charley ferme",  0.12, -16.0f, -6.0f, 0, 0 },
        { openHatSound,   "Charley ouvert", 0.8,  -17.0f, -7.0f, 0, 0 },
        { clapSound,      "Clap",           0.35, -12.0f, -3.0f, 0, 0 },
        { tomSound,       "Tom",            0.5,  -6.0f, -4.0f, 143.0, 95.0 },
        { rimshotSound,   "Rimshot",        0.1,  -9.0f, -3.0f, 820.0, 820.0 },
        { cymbalSound,    "Cymbale",        2.0,  -19.0f, -8.0f, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto m = measure (c.type, rate);
        // Exact to the sample: the cymbal's 2.0 s are 88200 samples, so its voice must be active
        // for 88202.
        EXPECT_EQ (m.activeSamples, (int) std::floor (c.seconds * rate) + 2);
        const float peak = peakDb (m.samples);
        EXPECT_GE (peak, c.peakLow);
        EXPECT_LE (peak, c.peakHigh);

        // Each decays: the last tenth is far below the first.
        const int n = (int) m.samples.size();
        // Both tenths are n / 10 samples long. Even the shortest sound, the rimshot with 4412
        // samples, leaves 441 in each.
        const float head = rmsDb (m.samples, 0, n / 10), tail = rmsDb (m.samples, n - n / 10, n);
        EXPECT_LT (tail, head - 12.0f);

        double early = 0.0, late = 0.0;
        if (c.pitchEarly > 0.0)
        {
            early = strongestFrequency (m.samples, rate, 0, (int) (0.02 * rate), 30.0, 1200.0);
            // The kick and the tom glide downwards, so their late pitch is read once the glide has
            // settled, from 0.25 s and 0.2 s. The others hold their pitch and are read again from
            // the start, over 50 ms instead of 20.
            const int lateFrom = c.type == kickSound ? (int) (0.25 * rate) : c.type == tomSound ? (int) (0.2 * rate) : 0;
            late = strongestFrequency (m.samples, rate, lateFrom, lateFrom + (int) (0.05 * rate), 30.0, 1200.0);
            const double tolerance = 1.0 / 0.02;   // a 20 ms window resolves about 50 Hz
            EXPECT_NEAR (early, c.pitchEarly, tolerance);
            // The settled pitch of the kick and the tom is held to 4 Hz, tight enough to tell 48
            // Hz from a glide still under way.
            EXPECT_NEAR (late, c.pitchLate, c.type == kickSound || c.type == tomSound ? 4.0 : tolerance);
        }
        std::cout << "[ sound  ] " << c.name << ": " << m.activeSamples << " samples ("
                  << (double) m.activeSamples / rate << " s), peak " << peak << " dBFS, first tenth "
                  << head << " dB RMS, last tenth " << tail << " dB RMS";
        if (c.pitchEarly > 0.0)
            std::cout << ", pitch " << early << " Hz in the first 20 ms, " << late << " Hz later";
        std::cout << "\n";
    }

    // Velocity scales the whole sound.
    const auto soft = measure (kickSound, rate, 0.25f);
    // A quarter of the amplitude is 20 log10 (0.25) = -12.04 dB.
    EXPECT_NEAR (peakDb (soft.samples), peakDb (measure (kickSound, rate).samples) - 12.04f, 0.1f);
}

// Each case starts one sound, lets it run for 100 ms, starts a second at offset 100 of the next
// block and then reads the first voice's fade state. The expected results show that built-in
// sounds are grouped by type whatever their slot, while user samples are grouped by slot.
TEST (DrumMachine, ChokeGroupsFadeOverFiveMilliseconds)
{
    const double rate = 44100.0;
    struct Case { const char* name; int firstType, firstSlot, secondType, secondSlot; bool choked; };
    const Case cases[] = {
        { "a kick cuts a kick", kickSound, 0, kickSound, 3, true },
        { "a closed hat cuts an open hat", openHatSound, 2, closedHatSound, 3, true },
        { "an open hat cuts a closed hat", closedHatSound, 2, openHatSound, 2, true },
        { "a slot's sample cuts that slot's sample", userSampleSound, 1, userSampleSound, 1, true },
        { "a clap and a snare overlap", clapSound, 4, snareSound, 1, false },
        { "two slots' samples overlap", userSampleSound, 1, userSampleSound, 2, false },
        { "a cymbal and a tom overlap", cymbalSound, 5, tomSound, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DrumMachine drums;
        drums.prepare (rate);
        // Every slot gets a one-second recording, so the user sample cases have something to play
        // that outlasts the test.
        for (int slot = 0; slot < 6; ++slot)
            drums.setSlotSample (slot, rampSample (1, 44100), 44100.0);

        juce::AudioBuffer<float> out (2, 4410);
        drums.trigger (c.firstSlot, c.firstType, 1.0f, 0);
        // The first sound must still be running when the second cuts it. The tightest case is the
        // closed hat: 0.12 s is 5292 samples, and the test has rendered 4410 + 320 = 4730 by the
        // time it looks.
        drums.render (out, 4410);   // 100 ms

        drums.trigger (c.secondSlot, c.secondType, 1.0f, 100);
        // A new machine hands out its voices in order, so the first trigger is in voice 0 and the
        // second in voice 1.
        auto& first = drums.voices[0];
        // 5 ms at 44.1 kHz is 220.5 samples, cut down to 220. With the 100 samples before the new
        // sound, the block ends exactly where the fade reaches zero.
        const int fade = 220;
        juce::AudioBuffer<float> part (2, 100 + fade);
        drums.render (part, part.getNumSamples());
        EXPECT_TRUE (first.active);
        if (c.choked)
        {
            // Gains 220/220 down to 0/220, from the new sound's first sample on.
            EXPECT_EQ (first.fadeRemaining, 0) << "the fade starts at the new sound's first sample";
            // After 220 fade samples the voice has no fade left but is still marked active; it
            // takes one more rendered sample to switch it off.
            juce::AudioBuffer<float> last (2, 1);
            drums.render (last, 1);
            EXPECT_FALSE (first.active) << "the fade lasts 5 ms at 44.1 kHz";
        }
        else
        {
            // -1 means no fade is running and none is waiting for its offset, which differs from
            // the 0 of a fade that has just finished.
            EXPECT_EQ (first.fadeRemaining, -1);
            EXPECT_EQ (first.chokeCountdown, -1);
        }
        EXPECT_TRUE (drums.voices[1].active);
    }
}

TEST (DrumMachine, TheTwentyFifthTriggerTakesTheFirstVoiceWithoutAFade)
{
    DrumMachine drums;
    drums.prepare (44100.0);
    const int types[] = { cymbalSound, tomSound, snareSound, clapSound, rimshotSound, kickSound };
    // The cymbal comes first in the list, so voice 0 holds the longest sound. After 24 triggers
    // the index has gone round to 0.
    for (int i = 0; i < 24; ++i)
        drums.trigger (i % 6, types[i % 6], 1.0f, 0);
    EXPECT_EQ (drums.nextVoice, 0);

    juce::AudioBuffer<float> out (1, 64);
    // 64 samples are fewer than the 220 of a choke fade, so voice 0 is still sounding here even if
    // a later trigger of its type cuts it.
    drums.render (out, 64);
    // Copied now, because the next trigger reuses this voice and resets its time.
    const double cymbalTime = drums.voices[0].time;
    ASSERT_TRUE (drums.voices[0].active);

    drums.trigger (2, closedHatSound, 0.5f, 0);
    EXPECT_EQ (drums.voices[0].type, closedHatSound);
    EXPECT_EQ (drums.voices[0].time, 0.0);
    EXPECT_EQ (drums.voices[0].fadeRemaining, -1);
    EXPECT_GT (cymbalTime, 0.0);
    EXPECT_EQ (drums.nextVoice, 1);
}

TEST (DrumMachine, SlotsAndTypesOutsideTheTablesAreIgnored)
{
    DrumMachine drums;
    drums.prepare (44100.0);
    // With a sample in slot 0, the two cases on that slot can only be refused for their type. The
    // kicks on slots 1000000 and -7 show that a built-in sound needs a valid slot too.
    drums.setSlotSample (0, rampSample (1, 1000), 44100.0);
    struct Case { int slot, type; };
    const Case cases[] = { { -1, userSampleSound }, { 6, userSampleSound }, { 1000000, kickSound }, { -7, kickSound },
                           { 0, 9 }, { 0, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.slot << " / " << c.type);
        drums.trigger (c.slot, c.type, 1.0f, 0);
        // A refused trigger must not use up a voice either: the index stays where it was.
        EXPECT_EQ (drums.nextVoice, 0);
        EXPECT_EQ (drums.countActiveVoices(), 0);
    }
}

TEST (DrumMachine, UserSamplesPlayAtTheirRecordedPitch)
{
    DrumMachine drums;
    drums.prepare (48000.0);

    // A 441 Hz tone recorded at 44.1 kHz, stereo: played at 48 kHz with step 0.91875.
    const int frames = 44100;
    auto tone = std::make_shared<juce::AudioBuffer<float>> (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        tone->setSample (0, i, (float) std::sin (2.0 * pi * 441.0 * i / 44100.0));
        tone->setSample (1, i, 0.5f * (float) std::sin (2.0 * pi * 441.0 * i / 44100.0));
    }
    drums.setSlotSample (3, tone, 44100.0);
    drums.trigger (3, userSampleSound, 1.0f, 10);
    // The step is the recording's rate over the output's: 44100 / 48000 = 0.91875 recorded frames
    // per output sample.
    EXPECT_DOUBLE_EQ (drums.voices[0].playStep, 0.91875);

    juce::AudioBuffer<float> out (2, 60000);
    // Needed for the exact comparisons with zero below: juce::AudioBuffer does not clear its
    // memory when it is created.
    out.clear();
    drums.render (out, 60000);
    std::vector<float> left (out.getReadPointer (0), out.getReadPointer (0) + 60000);
    EXPECT_EQ (left[9], 0.0f) << "the sample waits for its offset";
    EXPECT_NEAR (strongestFrequency (left, 48000.0, 1000, 9000, 300.0, 600.0), 441.0, 1.0);
    // The channels are averaged: (1 + 0.5) / 2, times the drum machine's 0.6.
    EXPECT_NEAR (out.getMagnitude (0, 0, 40000), 0.75f * 0.6f, 0.01f);
    // It ends where the recording ends: 44100 frames at step 0.91875 last about 48000 samples.
    EXPECT_FALSE (drums.voices[0].active);
    // Searched backwards for the last sample that is not zero. The offset of 10 plus 44100 /
    // 0.91875 = 48000 samples puts it near 48010.
    int last = 59999;
    while (last > 0 && left[(size_t) last] == 0.0f)
        --last;
    EXPECT_NEAR (last, 10 + 48000, 3);

    // A sample hit while the message thread holds the lock, or on an empty slot, is silent.
    {
        // juce::SpinLock is not re-entrant, so a trigger that waited for the lock would hang on
        // this very thread. It has to try the lock and drop the hit when that fails.
        const juce::SpinLock::ScopedLockType swapping (drums.samplesLock);
        drums.trigger (3, userSampleSound, 1.0f, 0);
    }
    drums.trigger (5, userSampleSound, 1.0f, 0);
    EXPECT_EQ (drums.countActiveVoices(), 0);
}

TEST (DrumMachine, AReplacedSampleIsFreedByTheMessageThreadOnly)
{
    DrumMachine drums;
    drums.prepare (44100.0);
    auto first = rampSample (2, 2000);
    // A weak pointer sees the buffer's end without keeping it alive. The move on the next line
    // gives up the test's own reference, leaving the drum machine as the only owner.
    std::weak_ptr<const juce::AudioBuffer<float>> watch = first;
    drums.setSlotSample (0, std::move (first), 44100.0);

    drums.trigger (0, userSampleSound, 1.0f, 0);
    drums.setSlotSample (0, rampSample (1, 500), 44100.0);   // replaced while it plays
    EXPECT_FALSE (watch.expired()) << "the voice still plays it";

    juce::AudioBuffer<float> out (2, 4000);
    // 4000 samples are twice the recording's 2000 frames at step 1, so the voice is certain to
    // finish within this block.
    drums.render (out, 4000);   // the voice ends on the audio thread ...
    EXPECT_EQ (drums.countActiveVoices(), 0);
    EXPECT_FALSE (watch.expired()) << "the audio thread dropped the last reference";

    drums.releaseRetiredSamples();   // ... and the message thread frees the buffer
    EXPECT_TRUE (watch.expired());
}

TEST (DrumMachine, SamplesReplacedByARestoreWhileTheTimerFreesRetiredOnesAreAllFreed)
{
    // A host restores projects on its own thread (each one replacing slot samples) while the
    // message thread's timer frees the retired ones, back to back here.
    DrumMachine drums;
    drums.prepare (44100.0);
    // Every other sample stays shared a while (as a voice would keep it), so the retired list
    // grows and shrinks while it is walked.
    std::vector<std::weak_ptr<const juce::AudioBuffer<float>>> installed;
    // Owned by the host thread while it runs. It holds even-numbered samples and is emptied every
    // 500 rounds, so up to 250 buffers are in use elsewhere when the release pass meets them.
    std::vector<SharedSample> stillPlaying;
    std::atomic<bool> restoring { true };
    std::thread host ([&]
    {
        for (int i = 0; i < 30000; ++i)
        {
            auto sample = rampSample (1, 64 + i % 7);
            // Recorded before the move below, which leaves `sample` empty.
            installed.push_back (sample);
            if (i % 500 == 0)
                stillPlaying.clear();
            if (i % 2 == 0)
                stillPlaying.push_back (sample);
            drums.setSlotSample (i % DrumMachine::slotCount, std::move (sample), 44100.0);
        }
        restoring.store (false);
    });
    while (restoring.load())
        drums.releaseRetiredSamples();
    // The join comes before any use of the two vectors here: they have no lock, and it makes all
    // the host's writes visible to this thread.
    host.join();
    stillPlaying.clear();
    // One last pass, once the extra references are gone, must free every retired buffer still
    // waiting.
    drums.releaseRetiredSamples();

    int alive = 0;
    for (const auto& sample : installed)
        alive += sample.expired() ? 0 : 1;
    EXPECT_EQ (alive, DrumMachine::slotCount) << "only the samples in the six slots are left";
    // The last six entries are the last sample of each slot. 30000 is a multiple of six, so
    // entries 29994 to 29999 went to slots 0 to 5, and i % slotCount finds the slot again.
    for (size_t i = installed.size() - (size_t) DrumMachine::slotCount; i < installed.size(); ++i)
        EXPECT_EQ (drums.getSlotSample ((int) (i % DrumMachine::slotCount)), installed[i].lock()) << "the last sample of each slot";
}
