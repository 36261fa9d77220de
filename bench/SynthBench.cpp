// Cost of the built-in synthesiser alone: a chord of 1 or 8 voices of a preset at 48 kHz,
// struck again every quarter of a second so that the filter envelope always moves (the
// costliest state: its tangent is computed every sample), in blocks of 512 samples.

#include "engine/synth/BuiltInSynth.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
    double synthThreadCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
    }

    void BM_SynthVoices (benchmark::State& state)
    {
        const int preset = (int) state.range (0);
        const int voices = (int) state.range (1);
        constexpr float rate = 48000.0f;
        constexpr int blockSize = 512;
        const int strikeEvery = (int) (rate / 4) / blockSize;

        const auto& row = synthPresets[(size_t) preset];
        BuiltInSynth synth;
        synth.prepare (rate);
        synth.setSettings (preset, row.attack, row.release, row.cutoff, row.resonance, 0.0f);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::int64 blocks = 0;
        const double cpuStart = synthThreadCpuSeconds();
        for (auto _ : state)
        {
            if (blocks % strikeEvery == 0)
            {
                synth.prepare (rate);   // exactly this many voices, no release tails
                for (int v = 0; v < voices; ++v)
                    synth.noteOn (48 + 5 * v, 0.8f);
            }
            buffer.clear();
            synth.render (buffer, 0, blockSize);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            ++blocks;
        }
        const double cpuSeconds = synthThreadCpuSeconds() - cpuStart;
        const double audioSeconds = (double) (blocks * blockSize) / rate;
        state.counters["audio_s_per_cpu_s"] = cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0;
        state.SetLabel (juce::String (row.name).toStdString() + (row.mono ? " (mono: one voice sounds)" : ""));
    }
} // namespace

// Arguments: preset index, voices struck. Every preset with 8 voices, then the heaviest
// ("Strings": two saws and noise, whose generator is a call per sample) with 1.
BENCHMARK (BM_SynthVoices)
    ->ArgNames ({ "preset", "voices" })
    ->Apply ([] (benchmark::internal::Benchmark* b)
    {
        for (int preset = 0; preset < 17; ++preset)
            b->Args ({ preset, 8 });
        b->Args ({ 12, 1 });
    })
    ->Unit (benchmark::kMicrosecond);
