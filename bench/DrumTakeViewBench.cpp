// Cost of the drum grid on long beat takes (1,000 to 30,000 hits, eight a second over the six
// slots, keep rules on): one paint of the whole take at the window's size, one of two bars
// zoomed in, and one hit test
// (the press, wheel step or mouse move over a hit). Their audio_s_per_cpu_s is seconds of take
// handled per CPU second: a figure that stays level as the hits grow is a cost linear in them.
// The time of one iteration is the cost of one paint or one hit test (the window repaints the
// grid every 33 ms while the loop plays).

#include "engine/TalvikProcessor.h"
#include "ui/timeline/DrumTakeView.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    constexpr double hitSpacing = 0.125;

    std::unique_ptr<TalvikProcessor> processorWithHits (int hits)
    {
        auto p = std::make_unique<TalvikProcessor>();
        p->setParameterValue ("engine", 1);
        for (int slot = 1; slot <= 6; ++slot)
            p->setParameterValue (("bbKeep" + juce::String (slot)).toRawUTF8(), (float) (slot % 5));
        const int pattern[16] = { 0, 2, 3, 2, 1, 2, 4, 2, 0, 0, 3, 2, 1, 5, 2, 2 };
        for (int i = 0; i < hits; ++i)
        {
            const int slot = pattern[i % 16];
            p->takeEvents.push_back ({ i * hitSpacing, i * hitSpacing + 0.1, 36 + slot, 100, slot, i % 20 == 7 });
        }
        p->takeLength = hits * hitSpacing;
        Take take;
        take.events = p->takeEvents;
        take.isBeatbox = true;
        p->takes = { take };
        p->currentTakeIndex = 0;
        return p;
    }

    /** The grid as the window places it: 1254 x 220. */
    std::unique_ptr<DrumTakeView> viewOf (TalvikProcessor& p)
    {
        auto view = std::make_unique<DrumTakeView> (p);
        view->setSize (1254, 220);
        view->resetView();
        return view;
    }

    void setRate (benchmark::State& state, int hits)
    {
        state.counters["audio_s_per_cpu_s"] = benchmark::Counter (hits * hitSpacing, benchmark::Counter::kIsIterationInvariantRate);
        state.counters["hits"] = (double) hits;
    }

    void drumGridPaint (benchmark::State& state)
    {
        const int hits = (int) state.range (0);
        const auto p = processorWithHits (hits);
        const auto view = viewOf (*p);
        juce::Image image (juce::Image::ARGB, view->getWidth(), view->getHeight(), true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            view->paintEntireComponent (g, true);
        }
        setRate (state, hits);
    }

    void drumGridPaintZoomed (benchmark::State& state)
    {
        const int hits = (int) state.range (0);
        const auto p = processorWithHits (hits);
        const auto view = viewOf (*p);
        view->viewWindow.start = hits * hitSpacing / 2.0;
        view->viewWindow.length = 4.0;   // two bars in the middle of the take
        juce::Image image (juce::Image::ARGB, view->getWidth(), view->getHeight(), true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            view->paintEntireComponent (g, true);
        }
        setRate (state, hits);
    }

    void drumGridHitTest (benchmark::State& state)
    {
        const int hits = (int) state.range (0);
        const auto p = processorWithHits (hits);
        const auto view = viewOf (*p);
        const auto target = view->getHitBounds (hits / 2).getCentre();
        for (auto _ : state)
            benchmark::DoNotOptimize (view->findHitAt (target));
        setRate (state, hits);
    }
}

BENCHMARK (drumGridPaint)->Arg (1000)->Arg (3000)->Arg (10000)->Arg (30000)->Unit (benchmark::kMillisecond);
BENCHMARK (drumGridPaintZoomed)->Arg (1000)->Arg (3000)->Arg (10000)->Arg (30000)->Unit (benchmark::kMillisecond);
BENCHMARK (drumGridHitTest)->Arg (1000)->Arg (3000)->Arg (10000)->Arg (30000)->Unit (benchmark::kMicrosecond);
