/*
 * Converts captured pitch frames into notes, offline. analyseTake drops unusable frames, converts
 * frequency to semitones and smooths the pitch, then takes one of two routes. The legato route
 * cuts the frames into segments of steady pitch, repairs octave slips and joins fragments; the
 * arpeggio route splits at time gaps and makes a note around each turning point of the pitch
 * curve. Both routes snap and scale through makeNote, and returned times stay on the clock of the
 * input frames.
 */
#include "engine/take/TakeAnalysis.h"
#include "engine/melody/Scales.h"

#include <algorithm>
#include <cmath>

// Takes a copy because it sorts, and needs at least one value. With an even count it returns the
// upper of the two middle values: 1, 2, 3, 4 gives 3.
float median (std::vector<float> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

namespace
{
    // One frame that passed the filter, with pitch as a fractional MIDI note number, so a
    // difference of 1 is a semitone.
    struct WorkFrame
    {
        double time = 0.0;   // double: the processor clock outgrows a float's precision after hours of uptime
        float pitch = 0.0f;
        float level = 0.0f;
    };

    /** Where a note's loudest frame lies and whether it began at a level dip: what tells a note
        sung again after a fade from a fragment left by the attack's own fall. */
    struct NoteShape
    {
        double peakTime = 0.0;
        float peakLevel = -200.0f;
        bool startsAtDip = false;

        NoteShape louderOf (const NoteShape& other) const
        {
            // On equal levels the earlier peak stays. The dip flag always comes from this shape,
            // because the merged note begins where this one does.
            NoteShape merged = other.peakLevel > peakLevel ? other : *this;
            merged.startsAtDip = startsAtDip;
            return merged;
        }
    };

    // A voice's attack is a burst that falls 10-15 dB within some 40-60 ms of its peak; a dip
    // that late after the note's loudest frame is a fade before the note is sung again, as the
    // live tracker hears it, and the two fragments stay two notes.
    constexpr double attackFallSec = 0.08;

    // Filled by position in analyseTake, so the order of the fields must match that list; two
    // neighbouring floats swapped would still compile.
    struct AnalysisSettings
    {
        int root, scale, octave;
        float gateDb;
        int transpose;
        float minNoteSec, maxDeviation, maxGapSec, joinGapSec;
        float arpStep;
        int arpMedianRadius;
    };

    int toNoteNumber (float pitch, const AnalysisSettings& s)
    {
        // Transposes before snapping, so the scale applies to the note that will sound. The octave
        // shift comes after, as whole octaves do not change the note's name.
        return juce::jlimit (0, 127, snapToScale (pitch + (float) s.transpose, s.root, s.scale) + 12 * s.octave);
    }

    // Maps the 36 dB above the gate linearly onto 55 to 127. With the gate at -45 dB, a level of
    // -27 dB is 18 dB above it and gives 18 * 2 + 55 = 91.
    int toVelocity (float level, const AnalysisSettings& s)
    {
        const float x = level - s.gateDb;
        if (x < 0.0f)
            return 55;
        return juce::jlimit (40, 127, (int) (std::min (x, 36.0f) * 72.0f / 36.0f + 55.0f));
    }

    NoteEvent makeNote (double start, double end, float pitch, float level, const AnalysisSettings& s)
    {
        NoteEvent e;
        e.startSec = start;
        e.endSec = end;
        e.note = toNoteNumber (pitch, s);
        e.velocity = toVelocity (level, s);
        // A negative slot marks a melody note; quantizeNotes treats slots from 0 up as hits.
        e.slot = -1;
        e.muted = false;
        return e;
    }

    // Reads three frames on each side without a bounds check, so c must lie between 3 and size -
    // 4. Frames before must be strictly louder while frames after may be equal, so a flat bottom
    // counts once, at its first frame.
    bool isLevelDip (const std::vector<WorkFrame>& f, int c)
    {
        for (int k = c - 3; k < c; ++k)
            if (! (f[(size_t) k].level > f[(size_t) c].level))
                return false;
        for (int k = c + 1; k <= c + 3; ++k)
            if (! (f[(size_t) k].level >= f[(size_t) c].level))
                return false;

        float before = -200.0f, after = -200.0f;
        bool anyBefore = false, anyAfter = false;
        // Looks for the loudest frame within 100 ms on each side. With none that close, the level
        // stays at -200 and the final test fails.
        for (int k = c - 1; k >= 0 && f[(size_t) c].time - f[(size_t) k].time <= 0.1; --k)
        {
            before = anyBefore ? std::max (before, f[(size_t) k].level) : f[(size_t) k].level;
            anyBefore = true;
        }
        for (int k = c + 1; k < (int) f.size() && f[(size_t) k].time - f[(size_t) c].time <= 0.1; ++k)
        {
            after = anyAfter ? std::max (after, f[(size_t) k].level) : f[(size_t) k].level;
            anyAfter = true;
        }
        // The quieter side must still rise 6 dB above the dip. Peaks of -20 and -30 dB round a dip
        // at -37 dB leave 7 dB and pass; a dip at -35 dB leaves 5 and does not.
        return std::min (before, after) - f[(size_t) c].level >= 6.0f;
    }

    /** The notes of a legato take as its phases hand them on, each with the pitch it was sung at
        (before transposition and snapping) and its shape. */
    struct LegatoNotes
    {
        // The three lists run in parallel: index k is the same note in each, so an insertion or
        // removal must be made in all three.
        std::vector<NoteEvent> notes;
        std::vector<float> pitches;
        std::vector<NoteShape> shapes;
    };

    /** Segments: runs of frames close in time, at one pitch, not broken by a level dip. */
    LegatoNotes findSegments (const std::vector<WorkFrame>& f, const AnalysisSettings& s)
    {
        const int n = (int) f.size();
        std::vector<bool> dip ((size_t) n, false);
        if (n > 6)
            for (int c = 3; c <= n - 4; ++c)
                dip[(size_t) c] = isLevelDip (f, c);

        LegatoNotes found;
        auto& notes = found.notes;
        auto& pitches = found.pitches;
        auto& shapes = found.shapes;

        std::vector<int> segment;
        // Turns the open segment into a note, or discards it when it is too short, and empties it
        // in both cases so the next frame starts afresh.
        auto closeSegment = [&]
        {
            if (segment.empty())
                return;
            const auto& first = f[(size_t) segment.front()];
            const auto& last = f[(size_t) segment.back()];
            // Measured from first frame to last, so a segment of one frame has zero length.
            if (last.time - first.time >= (double) s.minNoteSec)
            {
                std::vector<float> p, l;
                NoteShape shape;
                shape.startsAtDip = dip[(size_t) segment.front()];
                for (int i : segment)
                {
                    p.push_back (f[(size_t) i].pitch);
                    l.push_back (f[(size_t) i].level);
                    if (f[(size_t) i].level > shape.peakLevel)
                    {
                        shape.peakLevel = f[(size_t) i].level;
                        shape.peakTime = f[(size_t) i].time;
                    }
                }
                // Medians keep a slide into the note or a brief spike from pulling its pitch or
                // level.
                const float pitch = median (p);
                notes.push_back (makeNote (first.time, last.time, pitch, median (l), s));
                pitches.push_back (pitch);
                shapes.push_back (shape);
            }
            segment.clear();
        };

        std::vector<float> recent;
        for (int i = 0; i < n; ++i)
        {
            if (! segment.empty())
            {
                const auto& frame = f[(size_t) i];
                const bool closeInTime = frame.time - f[(size_t) segment.back()].time <= (double) s.maxGapSec;
                // A dip splits only once the segment has lasted minNoteSec; split sooner, its
                // first part would be too short and be thrown away. The dip frame opens the new
                // segment, which is how startsAtDip becomes true.
                const bool notADip = ! dip[(size_t) i] || frame.time - f[(size_t) segment.front()].time < (double) s.minNoteSec;
                recent.clear();
                // Compares with the last eight frames instead of the whole note, so a slow drift
                // is followed while a jump still splits.
                for (size_t k = segment.size() > 8 ? segment.size() - 8 : 0; k < segment.size(); ++k)
                    recent.push_back (f[(size_t) segment[k]].pitch);
                const bool samePitch = std::abs (frame.pitch - median (recent)) <= s.maxDeviation;
                if (! (closeInTime && notADip && samePitch))
                    closeSegment();
            }
            // Added whether or not a segment was just closed, so the frame that causes a split
            // becomes the first of the next note.
            segment.push_back (i);
        }
        closeSegment();
        return found;
    }

    /** Octave repair: a short note an octave or two away from its neighbour is a detector slip. */
    void repairOctaves (LegatoNotes& found)
    {
        auto& notes = found.notes;
        auto& pitches = found.pitches;
        auto& shapes = found.shapes;
        size_t j = 0;
        while (j + 1 < notes.size())
        {
            const float diff = std::abs (pitches[j + 1] - pitches[j]);
            // Allows 0.7 semitone of error round one or two octaves: 48.1 against 60.0 differs by
            // 11.9 and counts.
            const bool octaveApart = std::abs (diff - 12.0f) < 0.7f || std::abs (diff - 24.0f) < 0.7f;
            const bool oneShort = notes[j].endSec - notes[j].startSec < 0.09 || notes[j + 1].endSec - notes[j + 1].startSec < 0.09;
            const bool adjacent = notes[j + 1].startSec - notes[j].endSec <= 0.06;
            if (! (octaveApart && oneShort && adjacent))
            {
                ++j;
                continue;
            }

            // Distance in semitones from candidate k to the notes on either side of the pair.
            // Between neighbours at 60 and 62, a candidate at 61 costs 2 and one at 49 costs 24,
            // so 61 is kept. Without neighbours both cost 0 and the first stays.
            auto cost = [&] (size_t k)
            {
                float c = 0.0f;
                if (j > 0)
                    c += std::abs (pitches[k] - pitches[j - 1]);
                if (j + 2 < notes.size())
                    c += std::abs (pitches[k] - pitches[j + 2]);
                return c;
            };
            const size_t kept = cost (j + 1) < cost (j) ? j + 1 : j;
            NoteEvent merged = notes[kept];
            // The merged note covers both spans, so the slip leaves no hole; pitch and velocity
            // come from the note that was kept.
            merged.startSec = notes[j].startSec;
            merged.endSec = notes[j + 1].endSec;
            notes[j] = merged;
            pitches[j] = pitches[kept];
            shapes[j] = shapes[j].louderOf (shapes[j + 1]);
            notes.erase (notes.begin() + (std::ptrdiff_t) j + 1);
            pitches.erase (pitches.begin() + (std::ptrdiff_t) j + 1);
            shapes.erase (shapes.begin() + (std::ptrdiff_t) j + 1);
            // Away from the start, j stays put so the merged note is compared with its new
            // follower. After a merge of the first two notes the scan goes on from index 1.
            if (j == 0)
                j = 1;
        }
    }

    /** Joining fragments that follow each other without a real gap. A fragment that begins at
        a dip long after the note's loudest frame is the same note sung again (a dip leaves
        no gap between the fragments): it stays a note of its own. */
    std::vector<NoteEvent> joinFragments (const LegatoNotes& found, const AnalysisSettings& s)
    {
        const auto& notes = found.notes;
        const auto& pitches = found.pitches;
        const auto& shapes = found.shapes;
        std::vector<NoteEvent> result;
        std::vector<NoteShape> resultShapes;
        for (size_t k = 0; k < notes.size(); ++k)
        {
            const auto& note = notes[k];
            // Only a gap of at least joinGapSec separates notes unconditionally; closer fragments
            // go through the tests below.
            if (result.empty() || note.startSec - result.back().endSec >= (double) s.joinGapSec)
            {
                result.push_back (note);
                resultShapes.push_back (shapes[k]);
                continue;
            }
            auto& last = result.back();
            auto& lastShape = resultShapes.back();
            // With the loudest frame at 1.00 s, a dip at 1.05 s is still the attack falling and
            // the fragments join, while a dip at 1.20 s starts a repeated note.
            const bool sungAgain = shapes[k].startsAtDip && note.startSec - lastShape.peakTime >= attackFallSec;
            if (note.note == last.note && ! sungAgain)
            {
                // Extends the existing note, which keeps the velocity of its first fragment. The
                // shape takes the louder peak, so later dips are timed from it.
                last.endSec = note.endSec;
                lastShape = lastShape.louderOf (shapes[k]);
            }
            else if (note.note != last.note
                     && last.endSec - last.startSec < 0.13
                     && note.endSec - note.startSec > last.endSec - last.startSec
                     && std::abs (pitches[k] - pitches[k - 1]) <= 1.3f)
            {
                // A brief note under 130 ms before a longer one within 1.3 semitones is taken as
                // the slide into it. The longer note gives pitch and velocity, the slide gives the
                // start. Reading pitches[k - 1] is valid because a non-empty result means k is at
                // least 1.
                const double start = last.startSec;
                last = note;
                last.startSec = start;
                lastShape = lastShape.louderOf (shapes[k]);
            }
            else
            {
                result.push_back (note);
                resultShapes.push_back (shapes[k]);
            }
        }
        return result;
    }

    // Octaves are repaired before joining, since a corrected fragment may then carry the same note
    // as its neighbour and merge with it.
    std::vector<NoteEvent> analyseLegato (const std::vector<WorkFrame>& f, const AnalysisSettings& s)
    {
        auto found = findSegments (f, s);
        repairOctaves (found);
        return joinFragments (found, s);
    }

    // Finds the peaks and valleys of the pitch in frames s0 up to but not including e, and adds
    // one note round each. The range must hold at least one frame.
    void analyseRun (const std::vector<WorkFrame>& f, int s0, int e, const AnalysisSettings& s, std::vector<NoteEvent>& out)
    {
        std::vector<int> turns;
        // The highest frame so far while rising, or the lowest while falling. It becomes a turn
        // only once the pitch has moved back by arpStep: with a step of 0.7, after 64.0 a fall to
        // 63.8 is ignored, and one to 60.0 records the 64.0.
        int anchor = s0;
        bool rising = true;
        for (int i = s0 + 1; i < e; ++i)
        {
            const float p = f[(size_t) i].pitch, a = f[(size_t) anchor].pitch;
            if (rising)
            {
                if (p >= a)
                    anchor = i;
                else if (a - p >= s.arpStep)
                {
                    turns.push_back (anchor);
                    rising = false;
                    anchor = i;
                }
            }
            else
            {
                if (p <= a)
                    anchor = i;
                else if (p - a >= s.arpStep)
                {
                    turns.push_back (anchor);
                    rising = true;
                    anchor = i;
                }
            }
        }
        // The last extreme has no reversal after it to confirm it, so it is added here. A steady
        // run with no turns thus still gives one note.
        if (turns.empty() || std::abs (f[(size_t) anchor].pitch - f[(size_t) turns.back()].pitch) >= s.arpStep)
            turns.push_back (anchor);

        // The scan starts as if rising, so in a run that climbs from 60 to 64 the first turn is
        // the 64 and the low start would be lost. The opposite extreme before that turn is added
        // if it is a full step away in pitch and more than 30 ms earlier.
        if (turns.front() > s0)
        {
            const int t0 = turns.front();
            const bool lookForHigh = f[(size_t) t0].pitch <= f[(size_t) s0].pitch;
            int extreme = s0;
            for (int i = s0 + 1; i < t0; ++i)
                if (lookForHigh ? f[(size_t) i].pitch > f[(size_t) extreme].pitch : f[(size_t) i].pitch < f[(size_t) extreme].pitch)
                    extreme = i;
            if (std::abs (f[(size_t) extreme].pitch - f[(size_t) t0].pitch) >= s.arpStep
                && f[(size_t) t0].time - f[(size_t) extreme].time > 0.03)
                turns.insert (turns.begin(), extreme);
        }

        std::vector<float> levels;
        for (int i = s0; i < e; ++i)
            levels.push_back (f[(size_t) i].level);
        // One level serves the whole run, so all its notes get the same velocity.
        const float level = median (levels);

        for (size_t k = 0; k < turns.size(); ++k)
        {
            const auto& turn = f[(size_t) turns[k]];
            // Notes meet halfway between turns: turns at 1.00, 1.10 and 1.20 s give the middle
            // note 1.05 to 1.15 s. The first and last notes reach to the ends of the run.
            const double start = k == 0 ? f[(size_t) s0].time : 0.5 * (f[(size_t) turns[k - 1]].time + turn.time);
            const double end = k + 1 == turns.size() ? f[(size_t) e - 1].time : 0.5 * (turn.time + f[(size_t) turns[k + 1]].time);
            // Arpeggio notes may be half as long as legato ones, 27.5 ms when minNoteSec is 0.055.
            // A skipped note's time is not given to its neighbours.
            if (end - start < (double) s.minNoteSec / 2.0)
                continue;

            std::vector<float> near;
            for (int i = s0; i < e; ++i)
                if (std::abs (f[(size_t) i].time - turn.time) <= 0.02)
                    near.push_back (f[(size_t) i].pitch);
            // A median over the frames within 20 ms of the turn steadies the pitch, as the turn
            // itself is the most extreme value around.
            const float pitch = near.empty() ? turn.pitch : median (near);
            out.push_back (makeNote (start, end, pitch, level, s));
        }
    }

    // Takes the frames by value because it overwrites their pitch. raw must hold the unsmoothed
    // pitch of the same frames at the same indices.
    std::vector<NoteEvent> analyseArpeggio (std::vector<WorkFrame> f, const std::vector<float>& raw, const AnalysisSettings& s)
    {
        const int n = (int) f.size();
        const int r = s.arpMedianRadius;
        // A radius of 2 or less keeps the five-frame smoothing already done by analyseTake.
        if (r > 2)
        {
            std::vector<float> window;
            for (int i = 0; i < n; ++i)
            {
                window.clear();
                // Neighbours 80 ms or more away are left out, so notes across a silence do not
                // mix. The frame itself always counts, which keeps the window from being empty.
                for (int k = std::max (0, i - r); k <= std::min (n - 1, i + r); ++k)
                    if (k == i || std::abs (f[(size_t) k].time - f[(size_t) i].time) < 0.08)
                        window.push_back (raw[(size_t) k]);
                f[(size_t) i].pitch = median (window);
            }
        }

        std::vector<NoteEvent> out;
        int runStart = 0;
        // Goes one past the last frame so that the final run is closed by the same branch; the i
        // == n test comes first and prevents a read beyond the end.
        for (int i = 1; i <= n; ++i)
        {
            if (i == n || f[(size_t) i].time - f[(size_t) i - 1].time > 0.08)
            {
                analyseRun (f, runStart, i, s, out);
                runStart = i;
            }
        }
        return out;
    }
}

std::vector<NoteEvent> analyseTake (const std::vector<PitchFrame>& frames, int root, int scale, int octave,
                                    float gateDb, int transpose, float minNoteSec, float maxDeviation,
                                    float maxGapSec, float joinGapSec, bool arpeggio, float arpStep,
                                    int arpMedianRadius)
{
    const AnalysisSettings settings { root, scale, octave, gateDb, transpose, minNoteSec, maxDeviation,
                                      maxGapSec, joinGapSec, arpStep, arpMedianRadius };

    std::vector<WorkFrame> selected;
    // Keeps voiced frames above the gate with clarity over 0.6. A NaN frequency fails the first
    // comparison and an infinite one the last. The formula sets 440 Hz to 69, so 220 Hz gives 57.
    for (const auto& frame : frames)
        if (frame.freqHz > 0.0f && frame.clarity > 0.6f && frame.levelDb > gateDb && std::isfinite (frame.freqHz))
            selected.push_back ({ frame.timeSec, 12.0f * std::log2 (frame.freqHz / 440.0f) + 69.0f, frame.levelDb });
    if (selected.empty())
        return {};

    // An untouched copy of the pitches: the smoothing must not read values it has already
    // replaced, and the arpeggio route takes its own medians from it.
    std::vector<float> raw;
    raw.reserve (selected.size());
    for (const auto& frame : selected)
        raw.push_back (frame.pitch);

    const int n = (int) selected.size();
    std::vector<float> window;
    // A median of up to five frames removes a detector glitch of one or two frames inside a steady
    // pitch without blurring a real step. At the ends the window shrinks to three.
    for (int i = 0; i < n; ++i)
    {
        window.clear();
        for (int k = std::max (0, i - 2); k <= std::min (n - 1, i + 2); ++k)
            window.push_back (raw[(size_t) k]);
        selected[(size_t) i].pitch = median (window);
    }

    return arpeggio ? analyseArpeggio (std::move (selected), raw, settings) : analyseLegato (selected, settings);
}
