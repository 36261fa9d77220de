// Cost of the take tools on long takes (5, 10 and 20 minutes): the recording finish (analysis or
// hit handling, tempo fit, quantization), the loop finder, quantize and the .mid file's bytes.
// Their audio_s_per_cpu_s is seconds of take handled per CPU second: a figure that stays level
// from 5 to 20 minutes is a cost that grows with the take's length alone.
// The melody is a fluidsynth "Voice Oohs" phrase captured through the processor and repeated;
// the beat is a two-bar pattern of six slots with a few ms of human timing, repeated.

#include "tests/support/VoiceRendering.h"
#include "engine/TalvikProcessor.h"
#include "engine/take/LoopFinder.h"
#include "engine/take/MidiFileWriter.h"
#include "engine/take/Quantize.h"
#include "engine/take/RecordingFinish.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace
{
    // One rate serves the rendering, the processor and the 8 s limit below, so times and sample
    // counts agree: 8 s is 352800 samples.
    constexpr double rate = 44100.0;

    /** The frames the processor captures for 8 s of a sung phrase at 120 BPM (synthetic frames
        when fluidsynth or its sound font is missing). */
    const std::vector<PitchFrame>& sungPhraseFrames()
    {
        // Rendering and pitch detection run once, on the first call; later calls get the same
        // vector, which callers copy from and never change.
        static const std::vector<PitchFrame> frames = []
        {
            std::vector<SungNote> phrase;
            // Sixteen notes start 0.5 s apart and last 0.4 s each, so the final one ends at 7.9 s
            // and the phrase can be repeated every 8 s.
            const int keys[] = { 60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72, 67, 64, 62, 60 };
            for (int i = 0; i < 16; ++i)
                phrase.push_back ({ keys[i], 0.5 * i, 0.4 });

            juce::String error;
            const auto voice = renderVoiceOohs (phrase, rate, error);
            std::vector<PitchFrame> captured;
            if (voice.getNumSamples() > 0)
            {
                TalvikProcessor p;
                p.prepareToPlay (rate, 512);
                p.frameRecorder.startCapture();
                juce::AudioBuffer<float> block (2, 512);
                juce::MidiBuffer midi;
                // Whole blocks only, and at most 8 s of them: a long enough rendering gives 689
                // blocks (352768 samples), because a 690th would pass 352800.
                for (int done = 0; done + 512 <= juce::jmin (voice.getNumSamples(), (int) (8.0 * rate)); done += 512)
                {
                    for (int c = 0; c < 2; ++c)
                        block.copyFrom (c, 0, voice, 0, done, 512);
                    midi.clear();
                    p.processBlock (block, midi);
                    // The processor's own timer also drains the capture, but draining here after
                    // each block collects the frames without depending on that timer.
                    p.frameRecorder.drain();
                }
                captured = p.frameRecorder.frames;
            }
            // Tests the frames and not the voice, so a rendering that yields no frames also falls
            // back. The cast and the % come before the division by 12.0, which keeps the fraction:
            // at t = 1.6 the note index is 3, the pitch 261.63 * 2^(3/12), about 311 Hz, and 0.1 s
            // into the note it is still voiced.
            if (captured.empty())
                for (double t = 0.0; t < 8.0; t += 0.0044)
                    captured.push_back ({ t, std::fmod (t, 0.5) < 0.4 ? 261.63f * (float) std::pow (2.0, (int) (t / 0.5) % 5 / 12.0) : 0.0f,
                                          0.9f, std::fmod (t, 0.5) < 0.4 ? -20.0f : -80.0f });
            return captured;
        }();
        return frames;
    }

    // Repeats the cached phrase every 8 s until the start of a copy would reach the requested
    // length. The last copy is not trimmed: 5 minutes takes 38 copies, which span 304 s.
    std::vector<PitchFrame> melodyFrames (double minutes)
    {
        const auto& phrase = sungPhraseFrames();
        const double span = 8.0;
        std::vector<PitchFrame> frames;
        // The cast drops the fraction before the multiplication: 5 minutes gives 38.5, so room for
        // 38 phrases, exactly what the loop adds. For 10 minutes it reserves 76 and uses 75.
        frames.reserve ((size_t) (minutes * 60.0 / span + 1.0) * phrase.size());
        for (double offset = 0.0; offset < minutes * 60.0; offset += span)
            for (auto f : phrase)
            {
                // Subtracting the phrase's first time puts the first frame of each copy exactly at
                // 100 + offset, the start time that settingsFor declares.
                f.timeSec += offset - phrase.front().timeSec + 100.0;
                frames.push_back (f);
            }
        return frames;
    }

    // One hit per 0.125 s step, so 2400 hits for 5 minutes. The jitter is far below half a step,
    // so hits stay in time order, though the first can fall slightly before 100 s. The fixed seed
    // repeats the same jitter on each call.
    std::vector<RecordedHit> beatHits (double minutes)
    {
        // Kick, snare and hats on sixteenths at 120 BPM, two bars, with up to 8 ms of jitter.
        const int pattern[32] = { 0, 2, 2, 2, 1, 2, 2, 3, 0, 2, 0, 2, 1, 2, 4, 2,
                                  0, 2, 2, 2, 1, 2, 2, 3, 0, 2, 5, 2, 1, 2, 1, 2 };
        const int notes[6] = { 36, 38, 42, 46, 39, 49 };
        std::mt19937 rng (3);
        std::uniform_real_distribution<double> jitter (-0.008, 0.008);
        std::vector<RecordedHit> hits;
        for (int step = 0; step * 0.125 < minutes * 60.0; ++step)
        {
            const int slot = pattern[step % 32];
            // Step 45, for example, reads pattern[13], slot 2, and so gives note 42 at 105.625 s
            // plus jitter, with 80 + 5 = 85 as its third value.
            hits.push_back ({ 100.0 + step * 0.125 + jitter (rng), notes[slot], 80 + step % 40, slot });
        }
        return hits;
    }

    // The start and beat zero of 100 s and the 120 BPM must match what melodyFrames and beatHits
    // generate; change them together. The -50 dB gate lies between the -20 dB and -80 dB levels of
    // the synthetic frames.
    RecordingSettings settingsFor (bool beatbox)
    {
        RecordingSettings s;
        s.beatbox = beatbox;
        s.mode = 8;
        s.gateDb = -50.0f;
        s.tempoFit = true;
        s.quantizeGrid = 3;
        s.takeStartTime = 100.0;
        s.bpm = 120.0;
        s.beatZeroTime = 100.0;
        return s;
    }

    // Builds each take once per kind and length, so the benchmarks that only read a take don't pay
    // for it again when the library calls them repeatedly. The returned reference stays valid as
    // more takes are added, since a std::map doesn't move its elements.
    const RecordedTake& takeOf (bool beatbox, int minutes)
    {
        static std::map<std::pair<bool, int>, RecordedTake> takes;
        auto& take = takes[{ beatbox, minutes }];
        // Empty events mark an entry as not built yet; a build that gave no events would be
        // repeated on each call.
        if (take.events.empty())
            take = beatbox ? buildRecordedTake ({}, beatHits (minutes), settingsFor (true))
                           : buildRecordedTake (melodyFrames (minutes), {}, settingsFor (false));
        return take;
    }

    // Inputs are made before the timed loop, so only buildRecordedTake and the destruction of its
    // result are measured. Exactly one of frames and hits is filled, as beatbox decides.
    void recordingFinish (benchmark::State& state, bool beatbox)
    {
        const int minutes = (int) state.range (0);
        const auto frames = beatbox ? std::vector<PitchFrame>() : melodyFrames (minutes);
        const auto hits = beatbox ? beatHits (minutes) : std::vector<RecordedHit>();
        const auto settings = settingsFor (beatbox);
        size_t events = 0;
        for (auto _ : state)
        {
            auto take = buildRecordedTake (frames, hits, settings);
            events = take.events.size();
            benchmark::DoNotOptimize (take);
        }
        state.counters["events"] = (double) events;
        // Stays 0 for the beat, which has hits and no frames.
        state.counters["frames"] = (double) frames.size();
        // The library multiplies this value by the iteration count and divides by CPU time: 300 s
        // of take at 20 ms per iteration reads 15000.
        state.counters["audio_s_per_cpu_s"] = benchmark::Counter (minutes * 60.0, benchmark::Counter::kIsIterationInvariantRate);
    }

    // The take comes from the cache before timing starts, so the loop measures the search alone.
    void loopFinder (benchmark::State& state, bool beatbox)
    {
        const int minutes = (int) state.range (0);
        const auto& take = takeOf (beatbox, minutes);
        for (auto _ : state)
            benchmark::DoNotOptimize (suggestLoop (take.events, take.bpm, take.barOffset, 8.0));
        state.counters["events"] = (double) take.events.size();
        state.counters["audio_s_per_cpu_s"] = benchmark::Counter (minutes * 60.0, benchmark::Counter::kIsIterationInvariantRate);
    }

    // Times quantizing, building the file and turning it into bytes as one figure. The cached take
    // is const and each iteration makes its own quantized copy, so all iterations do the same
    // work.
    void quantizeAndSave (benchmark::State& state, bool beatbox)
    {
        const int minutes = (int) state.range (0);
        const auto& take = takeOf (beatbox, minutes);
        size_t bytes = 0;
        for (auto _ : state)
        {
            const auto quantized = quantizeNotes (take.events, take.bpm, 4, take.barOffset);
            const auto file = midiwriter::toBytes (midiwriter::buildMidiFile (quantized, take.bpm, -1.0));
            bytes = file.getSize();
            benchmark::DoNotOptimize (file.getData());
        }
        state.counters["bytes"] = (double) bytes;
        state.counters["audio_s_per_cpu_s"] = benchmark::Counter (minutes * 60.0, benchmark::Counter::kIsIterationInvariantRate);
    }
}

// The second argument names the case and the third is passed as beatbox; each Arg is a length in
// minutes, read through state.range (0).
BENCHMARK_CAPTURE (recordingFinish, melody, false)->Arg (5)->Arg (10)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (recordingFinish, beat, true)->Arg (5)->Arg (10)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (loopFinder, melody, false)->Arg (5)->Arg (10)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (loopFinder, beat, true)->Arg (5)->Arg (10)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (quantizeAndSave, melody, false)->Arg (5)->Arg (10)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (quantizeAndSave, beat, true)->Arg (5)->Arg (10)->Arg (20)->Unit (benchmark::kMillisecond);
