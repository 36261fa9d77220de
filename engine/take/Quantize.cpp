/*
 * Moves note starts onto a rhythmic grid and estimates the tempo a take was really played at. Both
 * rest on the same idea, a period plus a phase: quantizeNotes is given them, while fitTempo
 * searches for them, scoring candidate tempos and then asking phaseCoherence for the phase. The
 * functions work on copies or read-only lists and share no state.
 */
#include "engine/take/Quantize.h"

#include <algorithm>
#include <cmath>

int gridSubdivisions (int quantizeGridIndex) noexcept
{
    if (quantizeGridIndex < 0)
        return 0;
    return gridSubdivisionTable[(size_t) std::min (quantizeGridIndex, 3)];
}

std::vector<NoteEvent> quantizeNotes (const std::vector<NoteEvent>& events, double bpm, int subdivisionsPerBeat, double offsetSec)
{
    // The negated comparison also sends a NaN tempo down the path that returns the copy.
    if (subdivisionsPerBeat <= 0 || ! (bpm > 0.0))
        return events;

    // At 120 BPM with 4 steps per beat, a grid step is 60 / 120 / 4 = 0.125 s.
    const double grid = 60.0 / bpm / subdivisionsPerBeat;
    std::vector<NoteEvent> snapped = events;
    for (auto& e : snapped)
    {
        // With that step and no offset, a start at 0.30 s gives 2.4, rounded to 2, so the event
        // moves by -0.05 s to 0.25 s.
        const double k = roundHalfAway ((e.startSec - offsetSec) / grid);
        const double shift = k * grid + offsetSec - e.startSec;
        e.startSec += shift;
        e.endSec += shift;
        // An event that arrives without a positive length gets 20 ms, so it can still sound.
        if (! (e.endSec > e.startSec))
            e.endSec = e.startSec + 0.02;
    }
    // Restores start order, which the monophonic pass below depends on; events snapped to one line
    // keep their relative order.
    std::stable_sort (snapped.begin(), snapped.end(), [] (const NoteEvent& a, const NoteEvent& b) { return a.startSec < b.startSec; });

    std::vector<NoteEvent> result;
    result.reserve (snapped.size());
    for (const auto& e : snapped)
    {
        if (e.slot >= 0 || e.muted)
        {
            result.push_back (e);
            continue;
        }

        // Only hits and muted events can lie after the last melody note, so this walk is short.
        auto previous = result.rbegin();
        // Steps back over hits and muted events, which take no part in the melody, to the last
        // melody note kept.
        while (previous != result.rend() && (previous->slot >= 0 || previous->muted))
            ++previous;

        if (previous == result.rend())
        {
            result.push_back (e);
        }
        else if (std::abs (e.startSec - previous->startSec) < grid / 2.0)
        {
            // Starts closer than half a step are on the same grid line, whatever the
            // floating-point error. The longer note wins, and the earlier one on a tie.
            if (e.endSec - e.startSec > previous->endSec - previous->startSec)
                *previous = e;
        }
        else
        {
            if (previous->endSec > e.startSec)
                previous->endSec = e.startSec;
            result.push_back (e);
        }
    }
    return result;
}

// Treats each start as a point on a circle one period round and averages the points as vectors.
// Starts that share a phase give 1; starts spread evenly round the circle cancel out towards 0.
double phaseCoherence (const std::vector<NoteEvent>& events, double periodSec, double* phaseOut)
{
    if (events.empty() || ! (periodSec > 0.0))
    {
        if (phaseOut != nullptr)
            *phaseOut = 0.0;
        return 0.0;
    }

    double sumCos = 0.0, sumSin = 0.0;
    for (const auto& e : events)
    {
        const double angle = juce::MathConstants<double>::twoPi * e.startSec / periodSec;
        sumCos += std::cos (angle);
        sumSin += std::sin (angle);
    }

    if (phaseOut != nullptr)
    {
        double phase = std::atan2 (sumSin, sumCos) / juce::MathConstants<double>::twoPi * periodSec;
        // atan2 gives an angle between -pi and pi; adding one period brings a negative phase into
        // the range promised by the result.
        if (phase < 0.0)
            phase += periodSec;
        *phaseOut = phase;
    }
    return std::sqrt (sumSin * sumSin + sumCos * sumCos) / (double) events.size();
}

TempoFitResult fitTempo (const std::vector<NoteEvent>& events, double bpm)
{
    // Needs eight events spanning at least four beats, 2 s at 120 BPM. The span is read from the
    // first and last entries, so the list must be in start order.
    if (events.size() < 8 || ! (bpm > 0.0) || ! std::isfinite (bpm)
        || events.back().startSec - events.front().startSec < 240.0 / bpm)
        return {};

    // The three periods of a tempo are the beat, its half and its quarter: their angles are one
    // angle, doubled and doubled again, so one sine and cosine per event serve all three.
    const auto scoreOf = [&events] (double beat)
    {
        double c1 = 0.0, s1 = 0.0, c2 = 0.0, s2 = 0.0, c4 = 0.0, s4 = 0.0;
        for (const auto& e : events)
        {
            const double angle = juce::MathConstants<double>::twoPi * e.startSec / beat;
            const double c = std::cos (angle), s = std::sin (angle);
            // Double-angle formulas: cos 2a = c * c - s * s and sin 2a = 2 * s * c. Applying them
            // again to cd and sd gives the quarter-beat angle.
            const double cd = c * c - s * s, sd = 2.0 * s * c;
            c1 += c;
            s1 += s;
            c2 += cd;
            s2 += sd;
            c4 += cd * cd - sd * sd;
            s4 += 2.0 * sd * cd;
        }
        const double n = (double) events.size();
        return (std::sqrt (c2 * c2 + s2 * s2) / n + std::sqrt (c1 * c1 + s1 * s1) / n + std::sqrt (c4 * c4 + s4 * s4) / n) / 3.0;
    };

    double bestTempo = 0.0, bestScore = -1.0;
    // For 120 BPM this tries 90 to about 156 BPM in steps of 0.05. The strict comparison keeps the
    // slowest of equally good tempos.
    for (double t = 0.75 * bpm; t <= 1.3 * bpm; t += 0.05)
    {
        const double beat = 60.0 / t;
        const double score = scoreOf (beat);
        if (score > bestScore)
        {
            bestScore = score;
            bestTempo = t;
        }
    }

    const double beat = 60.0 / bestTempo;
    double bestOffset = 0.0, bestCoherence = -1.0;
    // Runs from the finest grid to the beat, so on a tie the finer one supplies the phase.
    for (const double period : { beat / 4.0, beat / 2.0, beat })
    {
        double phase = 0.0;
        const double coherence = phaseCoherence (events, period, &phase);
        if (coherence > bestCoherence)
        {
            bestCoherence = coherence;
            bestOffset = phase;
        }
    }

    // A best coherence under 0.7 means the starts follow no grid closely enough, and the caller
    // keeps its own tempo.
    if (bestCoherence < 0.7)
        return {};
    return { true, bestTempo, bestOffset, bestCoherence };
}
