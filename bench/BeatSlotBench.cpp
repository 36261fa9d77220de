// Cost of one refresh tick of the six beat slot panels on long beat takes (5, 10 and 20
// minutes, eight hits a second over the six slots, keep rules on): the status line's count of
// each slot's kept hits, done the old way (the keep rule asked for each event, which walks the
// take from its start every time) and in one pass, and the whole refresh of the six panels.
// Their audio_s_per_cpu_s is seconds of take handled per CPU second; the time of one iteration
// is the cost of one tick (the window ticks every 33 ms).

#include "engine/TalvikProcessor.h"
#include "ui/widgets/BeatSlot.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>

namespace
{
    /** A processor whose current take is a beat of `minutes`: a two-bar pattern of the six
        slots at 120 BPM in sixteenths, a few ms of human timing, one hit in twenty muted. */
    std::unique_ptr<TalvikProcessor> processorWithBeat (double minutes)
    {
        auto p = std::make_unique<TalvikProcessor>();
        p->setParameterValue ("engine", 1);
        for (int slot = 1; slot <= 6; ++slot)
            p->setParameterValue (("bbKeep" + juce::String (slot)).toRawUTF8(), (float) (slot % 5));

        const int pattern[16] = { 0, 2, 3, 2, 1, 2, 4, 2, 0, 0, 3, 2, 1, 5, 2, 2 };
        std::mt19937 random (7);
        std::uniform_real_distribution<double> humanTiming (-0.006, 0.006);
        for (int i = 0; i < (int) (minutes * 60.0 * 8.0); ++i)
        {
            const int slot = pattern[i % 16];
            const double start = juce::jmax (0.0, i * 0.125 + humanTiming (random));
            p->takeEvents.push_back ({ start, start + 0.1, 36 + slot, 100, slot, i % 20 == 7 });
        }
        p->takeLength = minutes * 60.0;
        return p;
    }

    void setRate (benchmark::State& state, double minutes)
    {
        state.counters["audio_s_per_cpu_s"] = benchmark::Counter (minutes * 60.0, benchmark::Counter::kIsIterationInvariantRate);
    }

    void slotStatusCountPerEvent (benchmark::State& state)
    {
        const double minutes = (double) state.range (0);
        const auto p = processorWithBeat (minutes);
        for (auto _ : state)
        {
            int kept = 0;
            for (int slot = 0; slot < 6; ++slot)
                for (int i = 0; i < (int) p->takeEvents.size(); ++i)
                    if (p->takeEvents[(size_t) i].slot == slot && p->isEventKept (i))
                        ++kept;
            benchmark::DoNotOptimize (kept);
        }
        state.counters["events"] = (double) p->takeEvents.size();
        setRate (state, minutes);
    }

    void slotStatusCountOnePass (benchmark::State& state)
    {
        const double minutes = (double) state.range (0);
        const auto p = processorWithBeat (minutes);
        for (auto _ : state)
        {
            int kept = 0;
            for (int slot = 0; slot < 6; ++slot)
                kept += p->slotHitCount (slot).kept;
            benchmark::DoNotOptimize (kept);
        }
        state.counters["events"] = (double) p->takeEvents.size();
        setRate (state, minutes);
    }

    void beatSlotRefreshTick (benchmark::State& state)
    {
        const double minutes = (double) state.range (0);
        const auto p = processorWithBeat (minutes);
        std::array<std::unique_ptr<BeatSlot>, 6> slots;
        for (int i = 0; i < 6; ++i)
        {
            slots[(size_t) i] = std::make_unique<BeatSlot> (*p, i);
            slots[(size_t) i]->setBounds (0, 0, 420, 129);
        }
        for (auto _ : state)
            for (auto& slot : slots)
                slot->refresh();
        state.counters["events"] = (double) p->takeEvents.size();
        setRate (state, minutes);
    }
}

BENCHMARK (slotStatusCountPerEvent)->Arg (5)->Arg (10)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK (slotStatusCountOnePass)->Arg (5)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (beatSlotRefreshTick)->Arg (5)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
