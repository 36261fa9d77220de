// Cost of the whole audio callback in the beatbox engine at 48 kHz: the hit detector on a
// recorded beat (sixteenths at 140 BPM from a FLAC kit of hydrogen-drumkits, recorded at
// 48 kHz), the classifier with five taught examples per slot, the hit handling, and the drum
// machine with all of its 24 voices sounding: before each block the voices that ended are
// started again with the built-in sounds, as a dense loop would. For comparison, the same beat
// with only its own hits sounding.

#include "engine/TalvikProcessor.h"
#include "tests/support/DrumKitMaterial.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
    const char* const kick = "rumpf_kit_z01_h2/beats_06-38.flac";
    const char* const snare = "rumpf_kit_z01_h2/beats_01-21.flac";
    const char* const hat = "rumpf_kit_z01_h2/beats_09-10.flac";
    const char* const clap = "rumpf_kit_z01_h2/beats_01-26.flac";

    juce::AudioBuffer<float> recordedBeat (double rate)
    {
        const char* const pattern[] = { kick, hat, hat, hat, snare, hat, kick, hat, kick, hat, clap, hat, snare, hat, hat, kick };
        const double step = 60.0 / 140.0 / 4.0;
        std::vector<drumkit::Placed> hits;
        for (int bar = 0; bar < 2; ++bar)
            for (int i = 0; i < 16; ++i)
            {
                const double t = 0.1 + (bar * 16 + i) * step;
                hits.push_back ({ pattern[i], (int) (t * rate), 0.5f / juce::jmax (0.01f, drumkit::peakOf (drumkit::hit (pattern[i]))), 0.4 });
            }
        return drumkit::lay (hits, (int) ((0.1 + 32 * step + 0.3) * rate));
    }

    double threadCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
    }

    void setPlain (TalvikProcessor& p, const char* id, float value)
    {
        if (auto* parameter = p.parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void BM_ProcessBlockBeatbox (benchmark::State& state)
    {
        const double rate = 48000.0;
        const int blockSize = (int) state.range (0);
        const bool allVoices = state.range (1) != 0;
        if (! drumkit::available (kick) || ! drumkit::available (snare) || ! drumkit::available (hat) || ! drumkit::available (clap))
        {
            state.SkipWithError ("the rumpf kit of hydrogen-drumkits is missing");
            return;
        }
        static const auto beat = recordedBeat (rate);
        const int total = beat.getNumSamples();

        TalvikProcessor processor;
        setPlain (processor, "engine", 1.0f);
        setPlain (processor, "bbMidiOut", 1.0f);
        setPlain (processor, "bbHold", 90.0f);
        processor.prepareToPlay (rate, blockSize);

        // Five examples per slot, so that every hit is classified by the full vote.
        HitFeatures example;
        for (int slot = 0; slot < 6; ++slot)
            for (int e = 0; e < 5; ++e)
            {
                for (int k = 0; k < HitFeatures::count; ++k)
                    example.values[(size_t) k] = -0.2f * (float) ((k + slot + e) % 7);
                example.values[HitFeatures::centroid] = 5.5f + 0.3f * (float) slot + 0.05f * (float) e;
                processor.hitExamples.addExample (slot, example);
            }

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        int position = 0, nextType = 0;
        juce::int64 samples = 0, midiEvents = 0, voiceSum = 0, blocks = 0;

        const double cpuStart = threadCpuSeconds();
        for (auto _ : state)
        {
            auto& drums = processor.drumMachine;
            for (int missing = allVoices ? DrumMachine::voiceCount - drums.countActiveVoices() : 0; missing > 0; --missing)
            {
                drums.trigger (nextType % 6, nextType % 8, 0.5f, 0);
                ++nextType;
            }
            voiceSum += drums.countActiveVoices();
            ++blocks;

            if (position + blockSize > total)
                position = 0;
            block.copyFrom (0, 0, beat, 0, position, blockSize);
            block.copyFrom (1, 0, beat, 0, position, blockSize);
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
        state.counters["voices_at_block_start"] = blocks > 0 ? (double) voiceSum / (double) blocks : 0.0;
        state.SetLabel (allVoices ? "rumpf kit beat, 24 drum voices" : "rumpf kit beat, its own hits");
        processor.releaseResources();
    }
} // namespace

// Arguments: block size at 48 kHz, and whether the 24 voices are kept sounding (1) or only the
// beat's own hits play (0). audio_s_per_cpu_s is seconds of audio processed per second
// of this thread's CPU time.
BENCHMARK (BM_ProcessBlockBeatbox)
    ->ArgNames ({ "block", "voices24" })
    ->Args ({ 64, 1 })
    ->Args ({ 512, 1 })
    ->Args ({ 512, 0 })
    ->Unit (benchmark::kMicrosecond);
