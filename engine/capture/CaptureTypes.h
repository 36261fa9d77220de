#pragma once

/** One analysis frame captured while a take or a calibration is recorded.
    Times are kept in double: the processor clock never resets, and a float loses whole
    frames after a few hours of uptime. */
struct PitchFrame
{
    double timeSec = 0.0;     // processor clock
    float freqHz = 0.0f;      // 0 when the frame was unvoiced
    float clarity = 0.0f;
    float levelDb = -100.0f;
};

/** One beatbox hit captured while a take is recorded. */
struct RecordedHit
{
    double timeSec = 0.0;     // onset time on the processor clock
    int note = 0;
    int velocity = 0;
    int slot = 0;
};
