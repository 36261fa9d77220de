/*
 * Reduces the pitch frames of a calibration capture to a proposed gate and a French report. The
 * noise level comes first because it decides which frames count as voice; both levels then give
 * the gate, and analyseTake uses that gate to find the notes behind the length and vibrato
 * figures. Too few frames or too little voice returns early, with ok still false and the reason in
 * the report.
 */
#include "engine/take/CalibrationAnalysis.h"
#include "engine/take/Quantize.h"
#include "engine/take/TakeAnalysis.h"

#include <algorithm>
#include <cmath>

// Taken by value, so sorting leaves the caller's order alone. The index is cut, not rounded: ten
// values at q = 0.1 give 0.9, hence the lowest.
float percentile (std::vector<float> values, float q)
{
    std::sort (values.begin(), values.end());
    const int index = juce::jlimit (0, (int) values.size() - 1, (int) ((float) (values.size() - 1) * q));
    return values[(size_t) index];
}

namespace
{
    float toPitch (float freqHz) { return 12.0f * std::log2 (freqHz / 440.0f) + 69.0f; }
}

CalibrationResult analyseCalibration (const std::vector<PitchFrame>& frames)
{
    CalibrationResult result;
    const size_t n = frames.size();
    if (n < 200)
    {
        result.report = "Prise trop courte.";
        return result;
    }

    std::vector<float> all, start;
    for (const auto& f : frames)
    {
        all.push_back (f.levelDb);
        if (f.timeSec - frames.front().timeSec < 2.0)
            start.push_back (f.levelDb);
    }
    // The lower estimate wins, so singing too early does not pass for noise when quieter frames
    // follow: -30 dB at the start yields to -55 dB over the whole capture.
    result.noiseDb = std::min (percentile (start, 0.5f), percentile (all, 0.1f));

    std::vector<float> voiced;
    for (const auto& f : frames)
        if (f.freqHz > 0.0f && f.clarity > 0.6f && f.levelDb > result.noiseDb + 6.0f)
            voiced.push_back (f.levelDb);

    // The mean frame spacing turns the voiced count into seconds: at 10 ms, about 150 frames are
    // needed. Getting past this also means voiced is not empty for percentile.
    const double h = (frames.back().timeSec - frames.front().timeSec) / (double) (n - 1);
    if ((double) voiced.size() * h < 1.5)
    {
        result.report = "Pas assez de voix entendue : chante plus fort ou plus longtemps (quelques notes tenues et une phrase).";
        return result;
    }

    result.voiceDb = percentile (voiced, 0.2f);
    // Noise at -60 and voice at -30 give min (-38, -50) = -50 dB. The voice term takes over once
    // the two are less than 18 dB apart.
    result.gateDb = juce::jlimit (-70.0f, -15.0f, std::min (result.voiceDb - 8.0f, result.noiseDb + 10.0f));

    const auto notes = analyseTake (frames, 0, 8, 0, result.gateDb, 0, 0.055f, 0.6f, 0.016f, 0.006f, false, 0.7f, 2);

    std::vector<float> lengths;
    for (const auto& note : notes)
        lengths.push_back ((float) (note.endSec - note.startSec));
    result.noteLengthSec = lengths.empty() ? 0.3f : percentile (lengths, 0.5f);
    result.stabilityMs = juce::jlimit (10.0f, 40.0f, (result.noteLengthSec - 0.15f) * 25.0f / 0.35f + 10.0f);

    std::vector<float> deviations;
    for (const auto& note : notes)
    {
        if (note.endSec - note.startSec < 0.35)
            continue;

        std::vector<float> pitches;
        for (const auto& f : frames)
            if (f.timeSec > note.startSec + 0.05 && f.timeSec < note.endSec - 0.05 && f.freqHz > 0.0f && f.clarity > 0.6f)
                pitches.push_back (toPitch (f.freqHz));
        if (pitches.size() < 20)
            continue;

        const int m = (int) pitches.size();
        // With 10 ms frames r is 9, a running median over 19 pitches, fewer at the note's ends. It
        // follows slow drift, so mainly the faster swing remains as deviation.
        const int r = std::max (5, (int) roundHalfAway (0.09 / h));
        std::vector<float> window;
        for (int j = 0; j < m; ++j)
        {
            window.assign (pitches.begin() + std::max (0, j - r), pitches.begin() + std::min (m, j + r + 1));
            std::sort (window.begin(), window.end());
            deviations.push_back (std::abs (pitches[(size_t) j] - window[window.size() / 2]));
        }
    }

    if (deviations.empty())
    {
        result.vibrato = 0.0f;
        result.holdPercent = result.noteLengthSec < 0.25f ? 30.0f : 60.0f;
    }
    else
    {
        // The median absolute value of a sine is about 0.7 of its peak, so the division estimates
        // the vibrato's amplitude.
        result.vibrato = percentile (deviations, 0.5f) / 0.7f;
        result.holdPercent = juce::jlimit (10.0f, 95.0f, (result.vibrato - 0.1f) * 70.0f * 2.0f + 20.0f);
    }

    result.ok = true;
    juce::String report;
    report << "Bruit de fond " << juce::roundToInt (result.noiseDb) << " dB, voix " << juce::roundToInt (result.voiceDb) << " dB\n";
    report << "-> SENSIBILITE reglee a " << juce::roundToInt (result.gateDb) << " dB.\n";
    if (result.noiseDb > result.voiceDb - 10.0f)
        report << "(Pas de vrai silence au debut : bruit estime sur ta voix la plus faible.)\n";
    report << "\n";
    report << "Mesure (pour info) : "
           << (result.vibrato > 0.0f ? "vibrato +/-" + juce::String (result.vibrato, 2) + " demi-ton" : juce::String ("pas de note tenue"))
           << ", notes de " << (int) (result.noteLengthSec * 1000.0f) << " ms en moyenne.\n";
    report << "TENUE et STABILITE restent a leurs valeurs : sur les essais, les adapter n'ameliorait pas la detection.";
    result.report = report;
    return result;
}
