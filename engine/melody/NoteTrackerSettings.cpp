/*
 * Turns milliseconds and percentages into the frame counts, smoothing coefficient and hysteresis
 * of one settings struct, keeping no state between calls.
 */
#include "engine/melody/NoteTrackerSettings.h"
#include <algorithm>
#include <cmath>

NoteTrackerSettings NoteTrackerSettings::fromParameters (float gateDb, float stabilityMs, int rootIndex, int modeIndex,
                                                         int octaveShift, int transposeSemitones, bool dynVel,
                                                         float holdPercent, double framePeriodSec, int channel) noexcept
{
    NoteTrackerSettings s;
    const double h = (double) holdPercent * 0.01;

    s.gate = gateDb;
    s.transpose = (float) transposeSemitones;
    s.octave = octaveShift;
    s.root = rootIndex;
    s.mode = modeIndex;
    s.framePeriod = (float) framePeriodSec;

    // Hold lengthens the smoother's time constant and widens the hysteresis together.
    const double tau = std::max (h * 0.04 + 0.015, 0.004);
    // A hold of 60 gives a tau of 0.039 s, and 4.4 ms frames then give about 0.107. A longer frame
    // raises the coefficient, so the smoothing time stays the same.
    s.smoothing = (float) (1.0 - std::exp (-framePeriodSec / tau));
    s.slopeLimit = 3.5f;

    // std::lround rounds halves away from zero.
    const double stabilitySec = std::max ((double) stabilityMs * 0.001, 0.008);
    // The frame period must be above zero. 20 ms over 4.4 ms frames is 4.55, so 5 frames.
    s.stabilityFrames = std::max (2, (int) std::lround (stabilitySec / framePeriodSec));
    s.startFrames = std::max (s.stabilityFrames, (int) std::lround (0.15 / framePeriodSec));

    s.hysteresis = (float) (h * 0.45 + 0.15);
    s.dynamicVelocity = dynVel;
    s.midiChannel = channel;
    return s;
}
