/*
 * Lays the take on a grid of sixteenth cells, each holding one note number or -1, and compares
 * stretches of that grid cell by cell. The shortest bar length whose neighbouring stretches agree
 * well enough is kept, and the stretch most like all the others becomes the loop. Unusable timing,
 * a short take or no repetition gives an empty suggestion.
 */
#include "engine/take/LoopFinder.h"
#include "engine/take/Quantize.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int maxCells = 1 << 22; // far beyond any take: a guard against absurd lengths

    // Cells silent in both stretches are left out, so shared rests do not count as likeness: 10
    // counted cells with 8 equal give 0.8. Fewer than 4 counted cells score 0.
    float similarity (const std::vector<int>& cells, int a, int b, int length)
    {
        int counted = 0, same = 0;
        for (int i = 0; i < length; ++i)
        {
            const int x = cells[(size_t) (a + i)], y = cells[(size_t) (b + i)];
            if (x < 0 && y < 0)
                continue;
            ++counted;
            if (x == y)
                ++same;
        }
        return counted < 4 ? 0.0f : (float) same / (float) counted;
    }
}

LoopSuggestion suggestLoop (const std::vector<NoteEvent>& events, double bpm, double offsetSec, double minimumLengthSec)
{
    if (events.size() < 4 || ! (bpm > 0.0) || ! std::isfinite (bpm) || ! std::isfinite (offsetSec))
        return {};

    const double beat = 60.0 / bpm;
    const double cell = beat / 4.0;
    const double phase = std::fmod (offsetSec, beat);
    double origin = roundHalfAway ((events.front().startSec - phase) / beat) * beat + phase;
    // A first note close to zero can round to a beat line before the take, so the grid then starts
    // one beat later.
    if (origin < 0.0)
        origin += beat;

    const double cellCount = std::floor ((std::max (events.back().endSec, minimumLengthSec) - origin) / cell + 0.5);
    if (! (cellCount >= 32.0) || cellCount > maxCells)
        return {};
    const int n = (int) cellCount;

    std::vector<int> cells ((size_t) n, -1);
    for (const auto& e : events)
    {
        // A note fills the cells whose centres it covers: from 1.2 to 3.6 cells it takes 1 to 3.
        // One lying between two centres fills none, and later events overwrite earlier ones.
        const double first = std::max (0.0, std::ceil ((e.startSec - origin) / cell - 0.5));
        const double last = std::min ((double) n - 1, std::floor ((e.endSec - origin) / cell - 0.5));
        if (! (first <= last))
            continue;
        const int from = (int) first, to = (int) last;
        for (int i = from; i <= to; ++i)
            cells[(size_t) i] = e.note;
    }

    for (const int bars : { 1, 2, 4, 8 })
    {
        const int length = 16 * bars;
        const int count = n / length;
        // Longer patterns would repeat even less often, so the search ends here.
        if (count < 2)
            return {};

        double neighbours = 0.0;
        for (int k = 1; k < count; ++k)
            neighbours += similarity (cells, (k - 1) * length, k * length, length);
        if (neighbours / (count - 1) < 0.55)
            continue;

        int best = 0;
        double bestMean = -1.0;
        for (int k = 0; k < count; ++k)
        {
            double sum = 0.0;
            for (int other = 0; other < count; ++other)
                if (other != k)
                    sum += similarity (cells, k * length, other * length, length);
            const double mean = sum / (count - 1);
            // The strict comparison keeps the earliest repetition on a tie.
            if (mean > bestMean)
            {
                bestMean = mean;
                best = k;
            }
        }

        LoopSuggestion result;
        result.found = true;
        result.bars = bars;
        result.score = (float) bestMean;
        result.startSec = origin + best * length * cell;
        result.endSec = result.startSec + length * cell;
        return result;
    }
    return {};
}
