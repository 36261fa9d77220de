// Cost of the whole audio callback in the melody engine, on a sung melody: the pitch
// detector, the note tracker, the MIDI merge and the built-in sound, block after block.
//
// The voice is a melody rendered once by fluidsynth with the "Voice Oohs" patch; where
// fluidsynth or the TimGM6mb sound font is missing, a synthetic sung line
// (eight harmonics, vibrato, note envelopes and breath noise) stands in. The label of each
// result says which one was measured.

#include "engine/TalvikProcessor.h"
#include "tests/support/VoiceRendering.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>

namespace
{
    struct Voice
    {
        juce::AudioBuffer<float> samples;   // one channel
        const char* origin = "";
    };

    std::vector<SungNote> sungMelody()
    {
        std::vector<SungNote> notes;
        double start = 0.25;
        for (const int key : { 55, 57, 59, 60, 62, 64, 62, 60, 57, 55, 52, 55, 59, 62, 67, 64 })
        {
            notes.push_back ({ key, start, 0.4375 });
            start += 0.5;
        }
        return notes;
    }

    // A sung line: notes a few semitones apart with vibrato, attack and release, eight harmonics and breath.
    void makeSyntheticVoice (double rate, juce::AudioBuffer<float>& out)
    {
        const double notes[] = { 196.0, 220.0, 246.9, 261.6, 293.7, 261.6, 220.0, 174.6 };
        const double noteLength = 0.5, gap = 0.1;
        const int length = (int) (rate * 8 * (noteLength + gap));
        out.setSize (1, length);
        std::mt19937 rng (7);
        std::normal_distribution<float> noise (0.0f, 0.004f);
        double phase = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const int index = (int) (t / (noteLength + gap));
            const double inNote = t - index * (noteLength + gap);
            const double envelope = inNote >= noteLength ? 0.0 : std::min ({ 1.0, inNote / 0.04, (noteLength - inNote) / 0.05 });
            const double f = notes[index % 8] * std::pow (2.0, 0.3 / 12.0 * std::sin (2.0 * M_PI * 5.5 * t));
            phase += 2.0 * M_PI * f / rate;

            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin (h * phase) / h;
            out.setSample (0, i, (float) (0.2 * envelope * v) + noise (rng));
        }
    }

    const Voice& voiceAt (double rate)
    {
        static std::map<int, Voice> voices;
        auto& voice = voices[(int) rate];
        if (voice.samples.getNumSamples() == 0)
        {
            juce::String error;
            voice.samples = renderVoiceOohs (sungMelody(), rate, error);
            if (voice.samples.getNumSamples() > (int) rate)
            {
                voice.origin = "fluidsynth Voice Oohs";
            }
            else
            {
                makeSyntheticVoice (rate, voice.samples);
                voice.origin = "synthetic sung line";
            }
        }
        return voice;
    }

    double threadCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
    }

    void BM_ProcessBlockMelody (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const int blockSize = (int) state.range (1);
        const auto& voice = voiceAt (rate);
        const int total = voice.samples.getNumSamples();

        TalvikProcessor processor;
        processor.prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        int position = 0;
        juce::int64 samples = 0, midiEvents = 0;

        const double cpuStart = threadCpuSeconds();
        for (auto _ : state)
        {
            // The voice loops; the copy stands for the host filling the input.
            if (position + blockSize > total)
                position = 0;
            block.copyFrom (0, 0, voice.samples, 0, position, blockSize);
            block.copyFrom (1, 0, voice.samples, 0, position, blockSize);
            midi.clear();

            processor.processBlock (block, midi);

            midiEvents += midi.getNumEvents();
            benchmark::DoNotOptimize (block.getReadPointer (0));
            position += blockSize;
            samples += blockSize;
        }
        const double cpuSeconds = threadCpuSeconds() - cpuStart;

        const double audioSeconds = (double) samples / rate;
        state.counters["audio_s_per_cpu_s"] = cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0;
        state.counters["midi_events_per_audio_s"] = audioSeconds > 0.0 ? (double) midiEvents / audioSeconds : 0.0;
        state.SetLabel (voice.origin);
        processor.releaseResources();
    }
} // namespace

// Arguments: sample rate, block size. The counter audio_s_per_cpu_s is seconds of audio
// processed per second of this thread's CPU time.
BENCHMARK (BM_ProcessBlockMelody)
    ->ArgNames ({ "rate", "block" })
    ->Args ({ 44100, 64 })
    ->Args ({ 44100, 512 })
    ->Args ({ 48000, 64 })
    ->Args ({ 48000, 512 })
    ->Unit (benchmark::kMicrosecond);
