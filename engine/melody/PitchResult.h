#pragma once

/** What the pitch detector reports for one analysis hop. */
struct PitchResult
{
    bool voiced = false;     // a period was found between the detector's lowest and highest frequency
    float freqHz = 0.0f;     // 0 when no period was found; set even when outside the voiced range
    float clarity = 0.0f;    // 1 - normalised difference at the chosen lag
    float levelDb = -100.0f; // RMS of the newest window, -100 for silence
};
