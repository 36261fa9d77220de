/*
 * Builds a take from a finished capture, from raw times on the processor clock to events counted
 * from the take's start. buildRecordedTake first makes the events, from hits directly or from
 * pitch frames through analyseTake, then sets the bar offset, then optionally rescales to the
 * fitted tempo, and last quantizes beatbox hits. The order matters: the fit has to see the played
 * timing before quantization removes it, and both later steps may replace the bar offset.
 */
#include "engine/take/RecordingFinish.h"
#include "engine/take/Quantize.h"
#include "engine/take/TakeAnalysis.h"
#include "engine/take/TakeEdits.h"

#include <algorithm>
#include <cmath>

namespace
{
    std::vector<NoteEvent> hitsToEvents (const std::vector<RecordedHit>& hits, double origin)
    {
        std::vector<NoteEvent> events;
        events.reserve (hits.size());
        for (const auto& hit : hits)
        {
            NoteEvent e;
            // A hit stamped slightly before the origin would be negative, so it is placed at 0.
            e.startSec = std::max (0.0, hit.timeSec - origin);
            e.endSec = e.startSec + 0.1;
            e.note = juce::jlimit (0, 127, hit.note);
            e.velocity = juce::jlimit (1, 127, hit.velocity);
            e.slot = juce::jlimit (0, 5, hit.slot);
            events.push_back (e);
        }
        // Start order is needed later: quantizeHits anchors its grid on the first event, and
        // fitTempo measures the span from first to last.
        std::stable_sort (events.begin(), events.end(), [] (const NoteEvent& a, const NoteEvent& b) { return a.startSec < b.startSec; });
        takeedits::limitHitEndsByNextSameNote (events);
        return events;
    }

    // Needs at least one event, because it reads front(); buildRecordedTake returns earlier when
    // there are none.
    void quantizeHits (RecordedTake& take, int quantizeGrid)
    {
        const double beat = 60.0 / std::max (take.bpm, 20.0);
        int steps = gridSubdivisionTable[(size_t) juce::jlimit (0, 3, quantizeGrid)];
        // Grid choice 0 still quantizes beatbox hits, to four steps per beat: 0.125 s at 120 BPM.
        if (steps == 0)
            steps = 4;
        const double step = beat / steps;

        // The grid starts at the first hit, which therefore does not move. This replaces any bar
        // offset worked out from the beat or the tempo fit.
        take.barOffset = take.events.front().startSec;
        for (auto& e : take.events)
        {
            const double k = roundHalfAway ((e.startSec - take.barOffset) / step);
            const double shift = k * step + take.barOffset - e.startSec;
            e.startSec += shift;
            e.endSec += shift;
        }

        std::vector<NoteEvent> merged;
        merged.reserve (take.events.size());
        for (const auto& e : take.events)
        {
            bool duplicate = false;
            // Events are in time order, so the backward walk can stop at the first one that lies
            // earlier. It crosses other slots at the same instant, so a kick and a hat together
            // both survive.
            for (auto it = merged.rbegin(); it != merged.rend() && e.startSec - it->startSec < 1.0e-6; ++it)
            {
                if (it->slot == e.slot && std::abs (it->startSec - e.startSec) < 1.0e-6)
                {
                    // Two strikes of one slot that snapped to the same line become one at the
                    // louder velocity: 80 and 100 give 100.
                    it->velocity = std::max (it->velocity, e.velocity);
                    duplicate = true;
                }
            }
            if (! duplicate)
                merged.push_back (e);
        }
        take.events = std::move (merged);
        takeedits::normalise (take.events);
    }
}

RecordedTake buildRecordedTake (const std::vector<PitchFrame>& frames, const std::vector<RecordedHit>& hits,
                                const RecordingSettings& settings)
{
    RecordedTake take;
    double origin = 0.0;

    if (settings.beatbox)
    {
        origin = settings.takeStartTime;
        take.length = std::max (settings.currentTime - settings.takeStartTime, 0.0);
        take.events = hitsToEvents (hits, origin);
    }
    else
    {
        // Melody time starts at the first captured frame even if it is silent, so silence before
        // the first note is kept.
        origin = frames.empty() ? 0.0 : frames.front().timeSec;
        take.length = frames.empty() ? 0.0 : frames.back().timeSec - origin;
        // The literals are, in order: shortest note 55 ms, pitch deviation 0.6 semitone, largest
        // gap inside a note 16 ms, and joining gap 6 ms.
        take.events = analyseTake (frames, settings.root, settings.mode, settings.octave, settings.gateDb, settings.transpose,
                                   0.055f, 0.6f, 0.016f, 0.006f, settings.arpeggio, settings.arpStep, settings.arpMedianRadius);
        for (auto& e : take.events)
        {
            e.startSec -= origin;
            e.endSec -= origin;
        }
    }

    // The length is already set here, but tempo and bar offset keep their defaults.
    if (take.events.empty())
        return take;

    take.bpm = settings.bpm > 0.0 && std::isfinite (settings.bpm) ? settings.bpm : 120.0;
    // A bar is taken as four beats: 2 s at 120 BPM.
    const double bar = 240.0 / take.bpm;
    take.barOffset = 0.0;
    if (settings.beatZeroTime >= 0.0)
    {
        // fmod keeps the sign of its first argument. A bar line at 1.0 s with the origin at 4.5 s
        // and a 2 s bar gives -1.5, corrected to 0.5.
        take.barOffset = std::fmod (settings.beatZeroTime - origin, bar);
        if (take.barOffset < 0.0)
            take.barOffset += bar;
    }

    if (settings.tempoFit)
    {
        const auto fit = fitTempo (take.events, take.bpm);
        if (fit.found)
        {
            // Stretches time so that the performance lands on the tempo in use. Sung at 126
            // against 120, the ratio is 1.05 and a 10 s take becomes 10.5 s; take.bpm stays 120
            // and sungTempo records 126.
            const double ratio = fit.bpm / take.bpm;
            for (auto& e : take.events)
            {
                e.startSec *= ratio;
                e.endSec *= ratio;
            }
            take.length *= ratio;
            const double sixteenth = 15.0 / take.bpm;
            const double phase = fit.offsetSec * ratio;
            // Finds the sixteenth line nearest the first event, on the fitted phase scaled by the
            // same ratio. It can fall just before 0, hence the clamp before it is reduced to
            // within one bar.
            const double firstLine = roundHalfAway ((take.events.front().startSec - phase) / sixteenth) * sixteenth + phase;
            take.barOffset = std::fmod (std::max (firstLine, 0.0), bar);
            take.sungTempo = fit.bpm;
        }
    }

    if (settings.beatbox)
        quantizeHits (take, settings.quantizeGrid);

    return take;
}
