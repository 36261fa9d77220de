// Input samples that are not finite numbers (NaN, infinity) count as silence: the output stays
// clean and the notes stay as they are, on a sung melody rendered by fluidsynth.

#include "tests/unit/TestHelpers.h"
#include "tests/support/BlockFeeder.h"
#include "tests/support/VoiceRendering.h"
#include "engine/TalvikProcessor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    // Long notes, so a bad sample can fall in the middle of one.
    const std::vector<SungNote> melody { { 60, 0.25, 1.2 }, { 64, 1.6, 1.0 }, { 62, 2.8, 0.9 } };

    const juce::AudioBuffer<float>& sungMelody (std::string& error)
    {
        static juce::AudioBuffer<float> voice;
        static juce::String failure;
        if (voice.getNumSamples() == 0 && failure.isEmpty())
        {
            voice = renderVoiceOohs (melody, rate, failure);
            if (voice.getNumSamples() < (int) rate && failure.isEmpty())
                failure = "the rendered melody is shorter than a second";
        }
        error = failure.toStdString();
        return voice;
    }

    /** What one channel of the input carries where it is spoiled. */
    enum class Spoil { none, nan, positiveInfinity, negativeInfinity, mixed };

    float badValue (Spoil spoil, int index)
    {
        switch (spoil)
        {
            case Spoil::nan:              return notANumber;
            case Spoil::positiveInfinity: return infinity;
            case Spoil::negativeInfinity: return -infinity;
            case Spoil::mixed:            return index % 3 == 0 ? notANumber : (index % 3 == 1 ? infinity : -infinity);
            case Spoil::none:             break;
        }
        return 0.0f;
    }

    struct Case
    {
        const char* name;
        Spoil left, right;
        std::vector<double> at;   // seconds where the spoiled stretches start
        int length = 1;           // samples in each stretch
        bool beatbox = false;
    };

    void PrintTo (const Case& c, std::ostream* out) { *out << c.name; }

    /** The melody on two channels, with the case's stretches spoiled; `asSilence` puts 0 there instead. */
    juce::AudioBuffer<float> makeInput (const juce::AudioBuffer<float>& voice, const Case& c, bool asSilence)
    {
        juce::AudioBuffer<float> input (2, voice.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
        {
            input.copyFrom (ch, 0, voice, 0, 0, voice.getNumSamples());
            const Spoil spoil = ch == 0 ? c.left : c.right;
            if (spoil == Spoil::none)
                continue;
            for (const double seconds : c.at)
                for (int k = 0, start = (int) (seconds * rate); k < c.length && start + k < input.getNumSamples(); ++k)
                    input.setSample (ch, start + k, asSilence ? 0.0f : badValue (spoil, k));
        }
        return input;
    }

    struct Rendered
    {
        juce::AudioBuffer<float> output;
        std::vector<TimedMidi> midi;
        int nonFiniteOutputSamples = 0;
    };

    Rendered render (const juce::AudioBuffer<float>& input, bool beatbox)
    {
        TalvikProcessor processor;
        processor.setParameterValue ("engine", beatbox ? 1.0f : 0.0f);
        processor.setParameterValue ("dryOn", 1.0f);   // the voice itself reaches the output
        processor.setParameterValue ("dry", 1.0f);
        constexpr int blockSize = 480;
        processor.prepareToPlay (rate, blockSize);

        Rendered result;
        result.output.setSize (2, input.getNumSamples());
        feedBlocks (processor, FeedSignal::channels (input), BlockFeed (blockSize), [&] (juce::AudioBuffer<float>& view, juce::MidiBuffer& midi, int position)
        {
            for (const auto& event : toEvents (midi, position))
                result.midi.push_back (event);
            for (int ch = 0; ch < 2; ++ch)
            {
                result.output.copyFrom (ch, position, view, ch, 0, view.getNumSamples());
                for (int i = 0; i < view.getNumSamples(); ++i)
                    result.nonFiniteOutputSamples += std::isfinite (view.getSample (ch, i)) ? 0 : 1;
            }
        });
        processor.releaseResources();
        return result;
    }

    std::vector<std::string> describeAll (const std::vector<TimedMidi>& events)
    {
        std::vector<std::string> lines;
        for (const auto& e : events)
            lines.push_back (std::to_string (e.sample) + " " + describe (e.message));
        return lines;
    }

    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < a.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (std::memcmp (a.getReadPointer (ch) + i, b.getReadPointer (ch) + i, sizeof (float)) != 0)
                    return i;
        return -1;
    }
}

//==============================================================================
// The processor must hear a spoiled input exactly as it hears the same input with silence in
// those places: the same output audio, bit for bit, and the same MIDI.
class NonFiniteInput : public ::testing::TestWithParam<Case> {};

TEST_P (NonFiniteInput, CountsAsSilence)
{
    std::string error;
    const auto& voice = sungMelody (error);
    ASSERT_TRUE (error.empty()) << error;

    const Case& c = GetParam();
    const auto spoiled = render (makeInput (voice, c, false), c.beatbox);
    const auto silenced = render (makeInput (voice, c, true), c.beatbox);

    EXPECT_EQ (spoiled.nonFiniteOutputSamples, 0) << "samples out of " << 2 * voice.getNumSamples();
    EXPECT_EQ (firstDifference (spoiled.output, silenced.output), -1) << "first sample that differs";
    EXPECT_EQ (describeAll (spoiled.midi), describeAll (silenced.midi));
    if (! c.beatbox)
    {
        EXPECT_GE (spoiled.midi.size(), 2 * melody.size()) << "the melody should still be heard";
    }
}

namespace
{
    // Every 0.37 s from the first note on, into the notes, the gaps and the attacks.
    std::vector<double> burstTimes()
    {
        std::vector<double> times;
        for (double t = 0.3; t < 3.7; t += 0.37)
            times.push_back (t);
        return times;
    }
}

INSTANTIATE_TEST_SUITE_P (Spoils, NonFiniteInput,
    ::testing::Values (
        Case { "one NaN in a long note", Spoil::nan, Spoil::nan, { 0.8 } },
        Case { "one infinity in a long note", Spoil::positiveInfinity, Spoil::positiveInfinity, { 0.8 } },
        Case { "NaN bursts of 64 samples", Spoil::nan, Spoil::nan, burstTimes(), 64 },
        Case { "bursts of minus infinity", Spoil::negativeInfinity, Spoil::negativeInfinity, burstTimes(), 64 },
        Case { "mixed bursts on the left channel only", Spoil::mixed, Spoil::none, burstTimes(), 64 },
        Case { "opposite infinities on the two channels", Spoil::positiveInfinity, Spoil::negativeInfinity, burstTimes(), 8 },
        Case { "NaN bursts in the beatbox engine", Spoil::nan, Spoil::nan, burstTimes(), 64, true }),
    [] (const ::testing::TestParamInfo<Case>& tested)
    {
        std::string name;
        for (const char* p = tested.param.name; *p != 0; ++p)
            name += std::isalnum ((unsigned char) *p) ? *p : '_';
        return name;
    });

// One bad sample in the middle of a sung note must not end it and strike it again: the notes
// come out as they do from the clean melody.
TEST (NonFiniteInputNotes, OneBadSampleKeepsTheSoundingNote)
{
    std::string error;
    const auto& voice = sungMelody (error);
    ASSERT_TRUE (error.empty()) << error;

    const Case clean { "clean", Spoil::none, Spoil::none, {} };
    const auto expected = render (makeInput (voice, clean, false), false);
    ASSERT_EQ (expected.midi.size(), 2 * melody.size()) << ::testing::PrintToString (describeAll (expected.midi));

    for (const Spoil spoil : { Spoil::nan, Spoil::positiveInfinity, Spoil::negativeInfinity })
        for (const double seconds : { 0.8, 2.0, 3.3 })
        {
            SCOPED_TRACE ("bad sample at " + std::to_string (seconds) + " s, kind " + std::to_string ((int) spoil));
            const Case one { "one bad sample", spoil, spoil, { seconds } };
            EXPECT_EQ (describeAll (render (makeInput (voice, one, false), false).midi), describeAll (expected.midi));
        }
}
