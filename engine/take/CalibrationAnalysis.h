#pragma once

#include "engine/capture/CaptureTypes.h"

#include <juce_core/juce_core.h>
#include <vector>

/** What the auto-calibration measured and proposes. Only `gateDb` is applied. */
struct CalibrationResult
{
    bool ok = false;
    float gateDb = -48.0f;
    float holdPercent = 60.0f;
    float stabilityMs = 20.0f;
    float noiseDb = -100.0f;
    float voiceDb = -100.0f;
    float vibrato = 0.0f;        // semitones
    float noteLengthSec = 0.0f;
    juce::String report;         // French
};

/** The element at index (int) ((count - 1) * q) of the sorted values; they must not be empty. */
float percentile (std::vector<float> values, float q);

/** Measures background noise and the quiet voice level of a calibration capture (two seconds of
    silence, then singing) and proposes a gate, with the typical note length and vibrato. Pure. */
CalibrationResult analyseCalibration (const std::vector<PitchFrame>& frames);
