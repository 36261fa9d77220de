// The synthesiser and the metronome inside the processor: notes from the host sound in tune at
// the volume, a preset change reaches the parameters and the sound, a note always ends where it
// started whatever the sound source does meanwhile, and the clicks stay outside the volume,
// the meter and the MIDI.

#include "tests/unit/FakeInstrument.h"
#include "tests/unit/ProcessorTestAccess.h"
#include "tests/unit/TestHelpers.h"
#include "tests/support/BlockFeeder.h"
#include "engine/melody/PitchDetector.h"
#include "engine/synth/SynthPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;

    /** Drives a processor block by block with silent input and the host MIDI given, keeping
        output channel 0, the output level of each block and the MIDI sent to the host. */
    struct Driver
    {
        explicit Driver (TalvikProcessor& p) : processor (p)
        {
            processor.prepareToPlay (rate, blockSize);
        }

        /** Runs `blocks` blocks; `midiAt` gives the host MIDI of each block by its index. */
        void run (int blocks, const std::function<void (int, juce::MidiBuffer&)>& midiAt = {})
        {
            const auto feed = BlockFeed (blockSize).withHostMidi ([&] (juce::MidiBuffer& hostMidi, int)
            {
                if (midiAt)
                    midiAt (blockIndex, hostMidi);
            });
            feedBlocks (processor, FeedSignal::silence (blocks * blockSize), feed, [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& hostMidi, int)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    left.push_back (buffer.getSample (0, i));
                    right.push_back (buffer.getSample (1, i));
                }
                levels.push_back (processor.outputLevel.load());
                for (const auto m : hostMidi)
                    sent.push_back (m.getMessage());
                ++blockIndex;
            });
        }

        float peak (size_t from, size_t to) const
        {
            float p = 0.0f;
            for (size_t i = from; i < std::min (to, left.size()); ++i)
                p = std::max (p, std::abs (left[i]));
            return p;
        }

        TalvikProcessor& processor;
        std::vector<float> left, right, levels;
        std::vector<juce::MidiMessage> sent;
        int blockIndex = 0;
    };

    int presetNamed (const char* name)
    {
        for (size_t i = 0; i < synthPresets.size(); ++i)
            if (std::string (synthPresets[i].name) == name)
                return (int) i;
        return 0;
    }

    /** Chooses a preset the way the host does, and lets the message thread copy its values. */
    void choosePreset (TalvikProcessor& p, const char* name)
    {
        p.setParameterValue ("preset", (float) presetNamed (name));
        TalvikProcessorTestAccess::handleUpdateNowIfNeeded (p);
    }

    double ownPitch (const std::vector<float>& signal, size_t from, size_t to)
    {
        PitchDetector detector;
        detector.prepare (rate);
        std::vector<double> readings;
        for (size_t i = 0; i < std::min (to, signal.size()); ++i)
            if (detector.pushSample (signal[i]))
                if (const auto r = detector.analyse(); r.voiced && i >= from)
                    readings.push_back (r.freqHz);
        if (readings.empty())
            return 0.0;
        std::sort (readings.begin(), readings.end());
        return readings[readings.size() / 2];
    }

    auto noteOnAt (int block, int note, int channel = 1)
    {
        return [=] (int b, juce::MidiBuffer& midi)
        {
            if (b == block)
                midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), 10);
        };
    }
}

TEST (SynthInProcessor, HostNotesSoundInTuneAtTheVolume)
{
    struct Case { const char* name; float volumeDb; bool soundOn; float expectedGain; };
    const Case cases[] = {
        { "0 dB", 0.0f, true, 1.0f },
        { "-12 dB", -12.0f, true, std::pow (10.0f, -0.6f) },
        { "soundOn off", 0.0f, false, 0.0f },
    };
    float reference = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        choosePreset (p, "Lead - Square");
        p.setParameterValue ("volume", c.volumeDb);
        p.setParameterValue ("soundOn", c.soundOn ? 1.0f : 0.0f);
        Driver d (p);
        d.run (100, noteOnAt (0, 69));
        const float level = d.peak (24000, 48000);
        if (c.volumeDb == 0.0f && c.soundOn)
        {
            reference = level;
            EXPECT_GT (level, 0.05f);
            EXPECT_NEAR (ownPitch (d.left, 9600, 48000), 440.0, 0.5);
            EXPECT_EQ (d.left, d.right);
        }
        EXPECT_NEAR (level, reference * c.expectedGain, 1e-4f);
        EXPECT_TRUE (d.sent.empty()) << "host MIDI passed on";
    }
}

TEST (SynthInProcessor, AChosenPresetReachesTheParametersAndTheSound)
{
    // "Organ" reads an octave below the held note (its sub oscillator), "Lead - Square" the note.
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    choosePreset (p, "Organ");
    Driver d (p);
    d.run (50, noteOnAt (0, 69));
    EXPECT_NEAR (ownPitch (d.left, 9600, d.left.size()), 220.0, 0.5);

    const auto& lead = synthPresets[(size_t) presetNamed ("Lead - Square")];
    p.setParameterValue ("preset", (float) presetNamed ("Lead - Square"));
    TalvikProcessorTestAccess::handleUpdateNowIfNeeded (p);
    EXPECT_NEAR (*p.parameters.getRawParameterValue ("attack"), lead.attack, 1e-6f);
    EXPECT_NEAR (*p.parameters.getRawParameterValue ("release"), lead.release, 1e-6f);
    EXPECT_NEAR (*p.parameters.getRawParameterValue ("cutoff"), lead.cutoff, 1e-6f);
    EXPECT_NEAR (*p.parameters.getRawParameterValue ("reso"), lead.resonance, 1e-6f);

    // The held note takes the new row in the very next block.
    const size_t changed = d.left.size();
    d.run (1);
    EXPECT_EQ (p.synth.presetIndex, presetNamed ("Lead - Square"));
    EXPECT_FLOAT_EQ (p.synth.attack, lead.attack);
    EXPECT_FLOAT_EQ (p.synth.release, lead.release);
    EXPECT_FLOAT_EQ (p.synth.cutoff, lead.cutoff);
    EXPECT_FLOAT_EQ (p.synth.resonance, lead.resonance);
    d.run (19);
    std::vector<float> after (d.left.begin() + (long) changed, d.left.end());
    EXPECT_NEAR (ownPitch (after, 2400, after.size()), 440.0, 1.0) << "the held note kept the old row's sound";
}

TEST (SynthInProcessor, ANoteTheSynthesiserStartedEndsInItWhateverTheSourceDoes)
{
    // A host note starts on the synthesiser; then the synthesiser stops being the source, the
    // note-off arrives, and the source comes back. Nothing may sound again.
    struct Case
    {
        const char* name;
        std::function<void (TalvikProcessor&)> leave, comeBack;
    };
    const Case cases[] = {
        { "engine switched to beatbox",
          [] (TalvikProcessor& p) { p.setParameterValue ("engine", 1.0f); },
          [] (TalvikProcessor& p) { p.setParameterValue ("engine", 0.0f); } },
        { "a hosted instrument takes over",
          [] (TalvikProcessor& p) { p.swapHostedInstrument (std::make_unique<FakeInstrument> (2, 0.0f)); p.setParameterValue ("source", 1.0f); },
          [] (TalvikProcessor& p) { p.setParameterValue ("source", 0.0f); } },
        { "soundOn off",
          [] (TalvikProcessor& p) { p.setParameterValue ("soundOn", 0.0f); },
          [] (TalvikProcessor& p) { p.setParameterValue ("soundOn", 1.0f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        choosePreset (p, "Pad - Warm");   // sustains as long as it is held
        Driver d (p);
        d.run (20, noteOnAt (0, 64, 2));
        ASSERT_TRUE (p.synth.hasActiveVoices());
        c.leave (p);
        d.run (10, [] (int b, juce::MidiBuffer& midi)
        {
            if (b == 25)
                midi.addEvent (juce::MidiMessage::noteOff (2, 64), 5);
        });
        c.comeBack (p);
        d.run (600);   // 6 s: more than the release of 1.5 s needs
        EXPECT_FALSE (p.synth.hasActiveVoices()) << "a voice still sounds that no note-off will end";
        EXPECT_EQ (d.peak (d.left.size() - 48000, d.left.size()), 0.0f);
    }
}

TEST (MetronomeInProcessor, ClicksStayOutsideTheVolumeTheMeterAndTheMidi)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.setParameterValue ("metro", 1.0f);
    p.setParameterValue ("volume", -36.0f);
    p.setParameterValue ("soundOn", 0.0f);
    Driver d (p);
    d.run (110);   // 52800 samples at 120 BPM: clicks at 24000 and 48000

    // Exactly two clicks at their full gain of 0.5, whatever the volume: a 12 ms decaying sine,
    // the first of the group at 1800 Hz, the next at 1200 Hz; silence everywhere else.
    std::vector<double> expected (d.left.size(), 0.0);
    const double length = rate * 0.012;
    for (const auto& [start, hz] : { std::pair { 24000, 1800.0 }, std::pair { 48000, 1200.0 } })
        for (int j = 0; j < 576; ++j)
        {
            const int k = 576 - j;
            expected[(size_t) (start + j)] = 0.5 * std::sin (2.0 * M_PI * hz * k / rate) * std::exp (-18.0 * (1.0 - k / length));
        }
    ASSERT_EQ (d.left.size(), (size_t) 110 * blockSize);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR (d.left[i], expected[i], 1e-5) << "sample " << i;
    EXPECT_EQ (d.left, d.right);
    EXPECT_TRUE (std::all_of (d.levels.begin(), d.levels.end(), [] (float l) { return l == 0.0f; })) << "clicks were metered";
    EXPECT_TRUE (d.sent.empty()) << "clicks reached the MIDI";
    EXPECT_NEAR (p.beatZeroTime.load(), 0.5, 1e-9) << "the first free click is the group's start";
}

TEST (MetronomeInProcessor, SwitchedOffOrBypassedItFreezesAndDropsItsClick)
{
    struct Case { const char* name; bool bypass; };
    for (const auto& c : { Case { "metro off", false }, Case { "bypassed", true } })
    {
        SCOPED_TRACE (c.name);
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        p.setParameterValue ("metro", 1.0f);
        Driver d (p);
        d.run (51);   // the first click starts at 24000, block 50 holds its first 480 samples
        const double beatZero = p.beatZeroTime.load();
        if (c.bypass)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            for (int b = 0; b < 100; ++b)
            {
                buffer.clear();
                p.processBlockBypassed (buffer, midi);
            }
        }
        else
        {
            p.setParameterValue ("metro", 0.0f);
            d.run (100);
            p.setParameterValue ("metro", 1.0f);
        }
        EXPECT_EQ (p.beatZeroTime.load(), beatZero) << "the bar grid moved while the metronome was off";
        d.run (1);
        EXPECT_EQ (d.peak (d.left.size() - blockSize, d.left.size()), 0.0f) << "the rest of the cut click came back";
    }
}

TEST (MetronomeInProcessor, ClicksFollowTheHostPlayHead)
{
    // A host at 120 BPM whose bars start on beats 2, 6, 10 ...: its beats are clicked to the
    // sample, the accent on each bar line, and the bar grid is the host's beat 0.
    struct PlayHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setIsPlaying (true);
            info.setPpqPosition (ppq);
            info.setPpqPositionOfLastBarStart (2.0 + std::floor ((ppq - 2.0) / 4.0) * 4.0);
            return info;
        }
        double ppq = 0.0;
    };
    struct Case { double startPpq; juce::int64 firstClick; int firstBeat; };
    const Case cases[] = {
        { 8.0, 0, 8 },          // a start exactly on a beat clicks at once
        { 8.3, 16800, 9 },      // otherwise the next beat, 0.7 beat later
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "start at ppq " << c.startPpq);
        PlayHead head;
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        p.setParameterValue ("metro", 1.0f);
        p.setPlayHead (&head);
        Driver d (p);
        juce::int64 done = 0;
        d.run (310, [&] (int, juce::MidiBuffer&)
        {
            head.ppq = c.startPpq + (double) done / rate * 2.0;
            done += blockSize;
        });
        p.setPlayHead (nullptr);

        std::vector<juce::int64> starts;
        std::vector<bool> accents;
        for (size_t i = 0; i < d.left.size(); ++i)
            if (d.left[i] != 0.0f && (i == 0 || (d.left[i - 1] == 0.0f && (i < 2 || d.left[i - 2] == 0.0f))))
            {
                int crossings = 0;
                for (size_t j = i + 1; j < std::min (i + 576, d.left.size()); ++j)
                    crossings += (d.left[j] > 0.0f) != (d.left[j - 1] > 0.0f) ? 1 : 0;
                starts.push_back ((juce::int64) i);
                accents.push_back (crossings > 36);   // 43 at 1800 Hz, 29 at 1200 Hz
            }
        ASSERT_GE (starts.size(), 6u);
        for (size_t k = 0; k < starts.size(); ++k)
        {
            const int beat = c.firstBeat + (int) k;
            EXPECT_EQ (starts[k], c.firstClick + (juce::int64) k * 24000) << "beat " << beat;
            EXPECT_EQ (accents[k], (beat - 2) % 4 == 0) << "beat " << beat;
        }
        EXPECT_NEAR (p.beatZeroTime.load(), (double) (310 - 1) * blockSize / rate - (c.startPpq + (310.0 - 1) * blockSize / rate * 2.0) * 0.5, 1e-9);
        EXPECT_TRUE (d.sent.empty()) << "clicks reached the MIDI";
    }
}
