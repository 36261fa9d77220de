#pragma once

/** The melody note tracker's settings for one audio block, computed from the parameters. */
struct NoteTrackerSettings
{
    float gate = -48.0f;          // dB
    float transpose = 0.0f;       // semitones
    int octave = 0;
    int root = 0;
    int mode = 8;
    float framePeriod = 0.0043991f; // seconds between two analysis frames
    float smoothing = 0.107f;
    float slopeLimit = 3.5f;      // semitones per second
    int stabilityFrames = 5;
    int startFrames = 34;
    float hysteresis = 0.42f;     // semitones
    bool dynamicVelocity = true;
    int midiChannel = 1;          // channel of the next note-on

    /** Derives every value from the plain parameter values and the detector's frame period. */
    static NoteTrackerSettings fromParameters (float gateDb, float stabilityMs, int rootIndex, int modeIndex,
                                               int octaveShift, int transposeSemitones, bool dynVel,
                                               float holdPercent, double framePeriodSec, int channel) noexcept;
};
