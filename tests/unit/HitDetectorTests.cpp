// The beatbox hit detector on reference signals: its sizes per rate, the onset rule, the
// anti-bounce rule and the eleven features of tones, noise bursts and decaying hits.

#include "tests/support/DrumKitMaterial.h"
#include "engine/beatbox/HitDetector.h"
#include "engine/beatbox/HitExampleStore.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    struct ReportedHit
    {
        juce::int64 acceptedAt = 0;   // index of the sample that completed the hit
        juce::int64 onset = 0;
        float peak = 0.0f;
        HitFeatures features;
    };

    /** Feeds a detector sample by sample and keeps what it reports. */
    struct Listener
    {
        explicit Listener (double rate) { detector.prepare (rate); }

        // The sensitivity is in dB and the hold in milliseconds; the tests that pass neither run
        // with these values.
        void feed (const std::vector<float>& samples, float sensitivity = -24.0f, float hold = 130.0f)
        {
            for (const float x : samples)
            {
                // The results are copied at the moment of the report, because later samples change
                // the detector. `fed` is raised after this, so acceptedAt is the zero-based index
                // of the sample that completed the hit.
                if (detector.pushSample (x, sensitivity, hold))
                    hits.push_back ({ fed, detector.onsetSample, detector.peakLevel, detector.computeFeatures() });
                ++fed;
            }
        }

        HitDetector detector;
        std::vector<ReportedHit> hits;
        // Counts from the Listener's creation and is not reset when a test prepares the detector
        // again, so acceptedAt then goes on from the earlier samples.
        juce::int64 fed = 0;
    };

    std::vector<float> silence (int n) { return std::vector<float> ((size_t) n, 0.0f); }

    void append (std::vector<float>& to, const std::vector<float>& more) { to.insert (to.end(), more.begin(), more.end()); }

    /** A tone burst with an instant attack and an exponential decay (tau in seconds; 0 = steady). */
    std::vector<float> toneBurst (double rate, double hz, float amplitude, double seconds, double tau)
    {
        std::vector<float> out ((size_t) (seconds * rate));
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = (double) i / rate;
            // The test on tau also keeps a steady tone from dividing by zero. With a tau of 0.008
            // the amplitude has dropped to 37 % after 8 ms.
            out[i] = (float) (amplitude * std::sin (2.0 * pi * hz * t) * (tau > 0.0 ? std::exp (-t / tau) : 1.0));
        }
        return out;
    }

    std::vector<float> noiseBurst (double rate, float amplitude, double seconds, double tau, unsigned seed = 3)
    {
        // The seed is fixed, so every call with the same arguments gives the same samples and the
        // levels measured do not vary from run to run.
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        std::vector<float> out ((size_t) (seconds * rate));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = amplitude * uniform (rng) * (float) (tau > 0.0 ? std::exp (-(double) i / rate / tau) : 1.0);
        return out;
    }

    int largestBand (const HitFeatures& f)
    {
        int best = 0;
        // The strict comparison gives the lowest band when several are equally large.
        for (int b = 1; b < HitFeatures::bandCount; ++b)
            if (f.values[(size_t) b] > f.values[(size_t) best])
                best = b;
        return best;
    }
}

TEST (HitDetector, SizesFollowTheSampleRate)
{
    struct Case { double rate; int hop, window, fft, ring, minimumHops; };
    // The hop is 2.5 ms and the window 32 ms, both in whole samples: at 44100 Hz 110.25 becomes
    // 110 and 1411.2 becomes 1411. The transform is a power of two with room for the window and
    // the pre-roll: 1411 + 110 = 1521 gives 2048, and 256 + 32 = 288 gives 512. The ring is twice
    // that.
    const Case cases[] = {
        { 44100, 110, 1411, 2048, 4096, 24 },
        { 48000, 120, 1536, 2048, 4096, 24 },
        { 96000, 240, 3072, 4096, 8192, 24 },
        { 8000, 32, 256, 512, 1024, 15 },    // the hop is raised from 20 to 32 samples
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        HitDetector d;
        d.prepare (c.rate);
        EXPECT_EQ (d.hopSize, c.hop);
        EXPECT_EQ (d.windowSize, c.window);
        EXPECT_EQ (d.preRoll, c.hop);
        EXPECT_EQ (d.fftSize, c.fft);
        EXPECT_EQ (d.ringSize, c.ring);
        EXPECT_EQ ((int) d.ring.size(), c.ring);
        EXPECT_EQ ((int) d.fftBuffer.size(), 2 * c.fft);
        // This is 60 ms counted in hops: 44100 x 0.06 / 110 = 24.05 gives 24, while the raised hop
        // at 8000 Hz gives 480 / 32 = 15.
        EXPECT_EQ ((int) std::round (c.rate * 0.06 / c.hop), c.minimumHops);
        // The decay is applied per sample with a time constant of 40 ms, so at 44100 Hz the
        // envelope falls to 1/e in 1764 samples.
        EXPECT_NEAR (d.envelopeDecay, std::exp (-1.0 / (c.rate * 0.04)), 1e-7);
    }
}

TEST (HitDetector, AHitIsReportedWhenItsWindowIsCompleteWithTheOnsetOfTheHopThatRose)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        Listener l (rate);
        // Not a multiple of either hop size, so the burst begins inside a hop and the rounding
        // shows: at 44100 Hz the onset is 112 x 110 = 12320, at 48000 Hz it is 102 x 120 = 12240.
        const int start = 12345;
        auto signal = silence (start);
        append (signal, noiseBurst (rate, 0.3f, 0.15, 0.02));
        append (signal, silence ((int) rate / 2));
        l.feed (signal);

        ASSERT_EQ (l.hits.size(), 1u);
        const auto& h = l.hits[0];
        const int hop = l.detector.hopSize;
        EXPECT_EQ (h.onset, (start / hop) * hop) << "the onset is the start of the hop in which the burst began";
        // The window is counted from the onset and includes it, hence the -1: at 44100 Hz an onset
        // of 12320 is reported at sample 12320 + 1411 - 1 = 13730.
        EXPECT_EQ (h.acceptedAt, h.onset + l.detector.windowSize - 1);
        // The loudest sample of decaying noise stays somewhat below its nominal 0.3, or -10.5 dB,
        // which the tolerance allows for.
        EXPECT_NEAR (h.peak, 20.0 * std::log10 (0.3), 1.5);
    }
}

TEST (HitDetector, OnsetRule)
{
    const double rate = 44100.0;
    const int click = 2205; // a 50 ms click
    struct Case
    {
        const char* name;
        std::vector<float> signal;
        size_t expectedHits;
    };

    auto clickAt = [&] (float amplitude) { return noiseBurst (rate, amplitude, (double) click / rate, 0.004); };
    // -24 + 10 = -14 dB, an amplitude of about 0.2.
    const float tenAboveSensitivity = std::pow (10.0f, (-24.0f + 10.0f) / 20.0f);

    std::vector<Case> cases;
    {
        auto s = silence (8820);
        append (s, clickAt (tenAboveSensitivity));
        append (s, silence (22050));
        cases.push_back ({ "a click 10 dB above the sensitivity after silence", s, 1 });
    }
    {
        auto s = silence (8820);
        // At -25 dB the amplitude is 0.056. Noise never exceeds its amplitude, so no sample of
        // this click reaches the sensitivity of -24 dB.
        append (s, clickAt (std::pow (10.0f, (-24.0f - 1.0f) / 20.0f)));
        append (s, silence (22050));
        cases.push_back ({ "a click below the sensitivity", s, 0 });
    }
    {
        // Second click 40 ms after the first: inside the 60 ms refractory time.
        auto s = silence (8820);
        // An amplitude of zero makes this a plain stretch of 13230 zeros into which both clicks
        // are added. They overlap, since a click lasts 2205 samples and the second begins after
        // 1764, and the end at 3969 still lies inside.
        auto two = noiseBurst (rate, 0.0f, 0.3, 0.0);
        const auto a = clickAt (0.3f);
        for (size_t i = 0; i < a.size(); ++i)
        {
            two[i] += a[i];
            two[i + 1764] += a[i];
        }
        append (s, two);
        cases.push_back ({ "a second click 40 ms later", s, 1 });
    }
    {
        auto s = silence (8820);
        append (s, clickAt (0.3f));
        // The first click's own length is taken off the gap, so that the two starts, not the
        // silence between them, are 8820 samples or 200 ms apart.
        append (s, silence (8820 - click));
        append (s, clickAt (0.3f));
        append (s, silence (22050));
        cases.push_back ({ "a second click 200 ms later, after the first died down", s, 2 });
    }
    {
        // A steady tone keeps the level at the first hit's peak: a click on top is no new onset.
        auto s = silence (8820);
        // The tone's amplitude of 0.1 is -20 dB, above the sensitivity, so its own start is the
        // one hit expected here.
        auto tone = toneBurst (rate, 300.0, 0.1f, 0.6, 0.0);
        const auto c = clickAt (0.9f);
        for (size_t i = 0; i < c.size(); ++i)
            tone[8820 + i] += c[i];
        append (s, tone);
        append (s, silence (22050));
        cases.push_back ({ "a click 200 ms into a steady tone that never fell 3 dB", s, 1 });
    }
    {
        // Rises 1.5 dB per hop, from far below the sensitivity to full scale.
        std::vector<float> swell;
        for (int i = 0; i < 110 * 70; ++i)
            swell.push_back ((float) (std::pow (10.0, (-100.0 + 1.5 * i / 110.0) / 20.0) * std::sin (2.0 * pi * 500.0 * i / rate)));
        // The swell passes the sensitivity of -24 dB at about the 51st hop without giving a hit:
        // being loud enough does not suffice, the level must also rise quickly.
        cases.push_back ({ "a slow swell to full scale", swell, 0 });
    }
    cases.push_back ({ "pure silence", silence (44100), 0 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Listener l (rate);
        l.feed (c.signal);
        EXPECT_EQ (l.hits.size(), c.expectedHits);
    }

    // Silence measures -180 dB per hop.
    Listener quiet (rate);
    // Ten hops of zeros fill the history entry read below. The logarithm of zero would be minus
    // infinity, so the level has a finite floor instead.
    quiet.feed (silence (1100));
    EXPECT_FLOAT_EQ (quiet.detector.levelHistory[5], -180.0f);
}

TEST (HitDetector, AntiBounceDropsAWeakerHitInsideTheHoldOnly)
{
    const double rate = 44100.0;
    const int spacing = 4400; // 100 ms, a whole number of hops: identical bursts measure identical peaks
    struct Case { const char* name; float hold; float secondGain; size_t expectedHits; };
    // The bursts start 4400 samples or 99.8 ms apart, so a hold of 130 ms covers the second one
    // and a hold of 90 ms does not. An equally loud second hit is kept: the rule drops a hit only
    // if it is weaker than the one before.
    const Case cases[] = {
        { "weaker inside the hold", 130.0f, 0.5f, 1 },
        { "equally loud inside the hold", 130.0f, 1.0f, 2 },
        { "louder inside the hold", 130.0f, 1.5f, 2 },
        { "weaker with no hold", 0.0f, 0.5f, 2 },
        { "weaker after a shorter hold", 90.0f, 0.5f, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto first = noiseBurst (rate, 0.4f, (double) spacing / rate, 0.008, 5);
        auto second = first;
        for (auto& x : second)
            x *= c.secondGain;

        // 80 whole hops of silence make the first burst start on a hop boundary, and 40 hops of
        // spacing put the second on one too. Otherwise the same samples would be cut into hops
        // differently and the equal case could measure two different peaks.
        auto s = silence (110 * 80);
        append (s, first);
        append (s, second);
        append (s, silence (22050));
        Listener l (rate);
        l.feed (s, -24.0f, c.hold);
        // This has to stop the test on failure, because the second hit is read next.
        ASSERT_EQ (l.hits.size(), c.expectedHits);
        if (c.expectedHits == 2)
        {
            EXPECT_EQ (l.hits[1].onset - l.hits[0].onset, spacing);
        }
    }
}

TEST (HitDetector, FeaturesOfReferenceSignals)
{
    const double rate = 44100.0;
    struct Case
    {
        const char* name;
        std::vector<float> burst;
        int expectedBand;           // -1: not checked
        int expectedDefaultClass;
        float minDecay, maxDecay;
        float minCrossings, maxCrossings;
    };
    // The crossing ranges lie around four times the sign changes per sample: 700 Hz changes sign
    // 1400 times a second, 1400 / 44100 = 0.032, and four times that is 0.127. White noise changes
    // sign at about every second sample, which gives 2.0. Steady signals have a decay near 0, and
    // the fading hit a clearly negative one.
    const Case cases[] = {
        { "a 700 Hz tone", toneBurst (rate, 700.0, 0.3f, 0.2, 0.0), 3, 0, -0.1f, 0.1f, 0.1f, 0.16f },
        { "a 80 Hz tone", toneBurst (rate, 80.0, 0.3f, 0.2, 0.0), 0, 0, -0.2f, 0.2f, 0.0f, 0.03f },
        { "a 3 kHz tone", toneBurst (rate, 3000.0, 0.3f, 0.2, 0.0), 5, 1, -0.1f, 0.1f, 0.5f, 0.6f },
        { "a 10 kHz tone", toneBurst (rate, 10000.0, 0.3f, 0.2, 0.0), 7, 2, -0.1f, 0.1f, 1.5f, 1.9f },
        { "a white noise burst", noiseBurst (rate, 0.3f, 0.2, 0.0), 7, 2, -0.1f, 0.1f, 1.7f, 2.3f },
        { "a decaying 200 Hz hit", toneBurst (rate, 200.0, 0.5f, 0.2, 0.008), 1, 0, -3.0f, -0.8f, 0.0f, 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = silence (110 * 80);
        append (s, c.burst);
        append (s, silence (4410));
        Listener l (rate);
        l.feed (s);
        ASSERT_EQ (l.hits.size(), 1u);
        const auto& f = l.hits[0].features;
        if (c.expectedBand >= 0)
        {
            EXPECT_EQ (largestBand (f), c.expectedBand);
            // The bands hold half the base-10 logarithm of their share of the power: 0.5 x log10
            // (0.4) is -0.199. A share cannot exceed 1, so no band may be above 0, as the loop
            // below checks.
            EXPECT_GT (f.values[(size_t) c.expectedBand], -0.2f) << "at least 40 % of the power lies in that band";
        }
        for (int b = 0; b < HitFeatures::bandCount; ++b)
            EXPECT_LE (f.values[(size_t) b], 0.0f);
        EXPECT_EQ (HitExampleStore::defaultClass (f), c.expectedDefaultClass) << "centroid " << f.centroidHz() << " Hz";
        EXPECT_GE (f.values[HitFeatures::decay], c.minDecay);
        EXPECT_LE (f.values[HitFeatures::decay], c.maxDecay);
        EXPECT_GE (f.values[HitFeatures::zeroCrossings], c.minCrossings);
        EXPECT_LE (f.values[HitFeatures::zeroCrossings], c.maxCrossings);
    }

    // An analysed range of exact zeros.
    HitDetector d;
    // Nothing is fed after this prepare, so the features are computed from an empty history. With
    // no power at all the shares would be zero divided by zero; the bands must read 0 and not NaN
    // or minus infinity.
    d.prepare (rate);
    const auto zeros = d.computeFeatures();
    for (int b = 0; b < HitFeatures::bandCount; ++b)
        EXPECT_FLOAT_EQ (zeros.values[(size_t) b], 0.0f);
    // Half the base-2 logarithm of 50, about 2.82: without any spectrum the centroid reads as 50
    // Hz, since 0 Hz would have no logarithm.
    EXPECT_NEAR (zeros.values[HitFeatures::centroid], 0.5 * std::log2 (50.0), 1e-6);
    EXPECT_FLOAT_EQ (zeros.values[HitFeatures::decay], 0.0f);
    EXPECT_FLOAT_EQ (zeros.values[HitFeatures::zeroCrossings], 0.0f);
}

TEST (HitDetector, ALaterPrepareForgetsTheLastHitAndIgnoresASoundStillRinging)
{
    const double rate = 44100.0;

    // A loud hit, a new prepare, then a quieter hit one second later inside no hold at all.
    {
        Listener l (rate);
        // The long silence puts the first hit near sample 132300, far beyond the 48000 at which
        // the second one starts after the prepare. If the old hit were remembered while the
        // samples are counted afresh, the new one would seem to come before the hold had ended,
        // and being quieter it would be dropped.
        auto s = silence (44100 * 3);
        append (s, noiseBurst (rate, 0.9f, 0.1, 0.01));
        append (s, silence (4410));
        l.feed (s);
        ASSERT_EQ (l.hits.size(), 1u);

        l.detector.prepare (48000.0);
        auto later = silence (48000);
        append (later, noiseBurst (48000.0, 0.1f, 0.1, 0.01));
        append (later, silence (4800));
        l.feed (later);
        EXPECT_EQ (l.hits.size(), 2u) << "the quieter hit after the prepare was refused";
    }

    // A soft hit, then a sound that swelled up slowly (never a hit) and is still sounding when
    // the detector is prepared again (a host restarting its audio).
    {
        Listener l (rate);
        auto s = silence (4410);
        append (s, noiseBurst (rate, 0.15f, 0.3, 0.01));
        std::vector<float> held;
        for (int i = 0; i < 44100; ++i)
        {
            // The level climbs from -60 to -6 dB in 22050 samples, about 0.27 dB per hop, which is
            // too gentle to make a hit, and then stays at -6 dB.
            const double db = juce::jmin (-6.0, -60.0 + 54.0 * i / 22050.0);
            held.push_back ((float) (std::pow (10.0, db / 20.0) * std::sin (2.0 * pi * 300.0 * i / rate)));
        }
        s.insert (s.end(), held.begin(), held.begin() + 33075);
        l.feed (s);
        ASSERT_EQ (l.hits.size(), 1u);

        l.detector.prepare (rate);
        // The sound goes on from the exact sample where it was cut, already at -6 dB. The first
        // hop after the prepare is therefore loud with nothing before it, and that must not be
        // taken for a rise from silence.
        l.feed (std::vector<float> (held.begin() + 33075, held.end()));
        EXPECT_EQ (l.hits.size(), 1u) << "the sound still sounding became a new hit after the prepare";
    }
}

TEST (HitDetector, AKickRightAfterThePrepareIsHeard)
{
    // Pressing play or opening a project prepares the detector: the musician's first hit must come
    // out, with its onset where the kick starts, from the second hop after the prepare on (the
    // first hop has nothing before it to rise from).
    const char* const kick = "The Black Pearl 1.0/PearlKick-Hard.wav";
    if (! drumkit::available (kick))
        GTEST_SKIP() << "the recorded kick is missing " << drumkit::package;

    const double rate = 44100.0;
    // With a hop of 110 samples, 50 lies in the first hop after the prepare and 150 in the second.
    // 2640 is exactly 24 hops, the 60 ms minimum distance between two hits, and its neighbours lie
    // on both sides of it, so a wait wrongly applied after a prepare would lose the earlier kicks.
    for (const int start : { 50, 150, 300, 1000, 2000, 2500, 2640, 3000, 4000, 10000 })
    {
        SCOPED_TRACE (start);
        const auto beat = drumkit::lay ({ { kick, start, 0.5f } }, start + 22050);
        Listener l (rate);
        l.feed (std::vector<float> (beat.getReadPointer (0), beat.getReadPointer (0) + beat.getNumSamples()));

        EXPECT_EQ (l.hits.size(), 1u) << "the kick was lost";
        // A lost kick is reported and the loop goes on, so one run shows every start position that
        // fails; without a hit there is no onset to read.
        if (l.hits.size() != 1)
            continue;
        const int hop = l.detector.hopSize;
        // A recorded kick does not reach its full level at its first sample, so the onset may lie
        // up to one hop to either side of the start.
        EXPECT_GE (l.hits[0].onset, start - hop);
        EXPECT_LE (l.hits[0].onset, start + hop);
        EXPECT_EQ (l.hits[0].acceptedAt, l.hits[0].onset + l.detector.windowSize - 1);
    }
}
