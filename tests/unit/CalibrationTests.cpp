// The auto-calibration analysis on captured frames: silence then a voice, noise only, a capture
// too short, singing from the very start, and the gate's limits.

#include "engine/take/CalibrationAnalysis.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
    constexpr double hop = 0.0044;

    /** `silenceSec` of unvoiced noise at `noiseDb`, then notes of 0.5 s with 0.1 s gaps at
        `voiceDb`, with a vibrato of `vibratoSemitones` at 5.5 Hz, up to `totalSec`. */
    std::vector<PitchFrame> capture (double silenceSec, double totalSec, float noiseDb, float voiceDb, double vibratoSemitones = 0.0)
    {
        std::vector<PitchFrame> frames;
        const int pitches[] { 57, 60, 62, 64, 65, 67 };
        for (double t = 0.0; t < totalSec - 1e-9; t += hop)
        {
            PitchFrame f { 100.0 + t, 0.0f, 0.2f, noiseDb };
            const double sung = t - silenceSec;
            if (sung >= 0.0 && std::fmod (sung, 0.6) < 0.5)
            {
                const double pitch = pitches[(int) (sung / 0.6) % 6] + vibratoSemitones * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t);
                f = { 100.0 + t, (float) (440.0 * std::pow (2.0, (pitch - 69.0) / 12.0)), 0.95f, voiceDb };
            }
            frames.push_back (f);
        }
        return frames;
    }

    const char* const notEnoughVoice = "Pas assez de voix entendue : chante plus fort ou plus longtemps (quelques notes tenues et une phrase).";
}

TEST (Calibration, TooShortACapture)
{
    auto frames = capture (2.0, 10.0, -60.0f, -30.0f);
    frames.resize (199);
    const auto result = analyseCalibration (frames);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.report, "Prise trop courte.");
    EXPECT_FLOAT_EQ (result.noiseDb, -100.0f);

    frames = capture (2.0, 10.0, -60.0f, -30.0f);
    frames.resize (200); // analysed: all silence, so not enough voice
    EXPECT_EQ (analyseCalibration (frames).report, notEnoughVoice);
}

TEST (Calibration, NoiseOnly)
{
    const auto result = analyseCalibration (capture (10.0, 10.0, -62.0f, -30.0f));
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.report, notEnoughVoice);
    EXPECT_FLOAT_EQ (result.noiseDb, -62.0f);
    EXPECT_FLOAT_EQ (result.gateDb, -48.0f);
}

TEST (Calibration, SilenceThenAVoice)
{
    const auto result = analyseCalibration (capture (2.0, 10.0, -60.0f, -30.0f, 0.3));
    ASSERT_TRUE (result.ok);
    EXPECT_FLOAT_EQ (result.noiseDb, -60.0f);
    EXPECT_FLOAT_EQ (result.voiceDb, -30.0f);
    EXPECT_FLOAT_EQ (result.gateDb, -50.0f);
    EXPECT_NEAR (result.noteLengthSec, 0.5, 0.01);
    EXPECT_NEAR (result.stabilityMs, (0.5f - 0.15f) * 25.0f / 0.35f + 10.0f, 0.5f);
    EXPECT_GT (result.vibrato, 0.1f);
    EXPECT_LT (result.vibrato, 0.5f);

    const auto lines = juce::StringArray::fromLines (result.report);
    ASSERT_EQ (lines.size(), 5);
    EXPECT_EQ (lines[0], "Bruit de fond -60 dB, voix -30 dB");
    EXPECT_EQ (lines[1], "-> SENSIBILITE reglee a -50 dB.");
    EXPECT_EQ (lines[2], "");
    EXPECT_EQ (lines[3], "Mesure (pour info) : vibrato +/-" + juce::String (result.vibrato, 2) + " demi-ton, notes de "
                             + juce::String ((int) (result.noteLengthSec * 1000.0f)) + " ms en moyenne.");
    EXPECT_EQ (lines[4], "TENUE et STABILITE restent a leurs valeurs : sur les essais, les adapter n'ameliorait pas la detection.");
}

TEST (Calibration, SingingFromTheStartIsRemarked)
{
    // Only breaths between the notes, 8 dB under the voice: the noise is taken from them.
    const auto result = analyseCalibration (capture (0.0, 10.0, -28.0f, -20.0f));
    ASSERT_TRUE (result.ok);
    EXPECT_FLOAT_EQ (result.noiseDb, -28.0f);
    EXPECT_TRUE (result.report.contains ("(Pas de vrai silence au debut : bruit estime sur ta voix la plus faible.)\n"));
    EXPECT_TRUE (result.report.contains ("pas de note tenue") || result.vibrato > 0.0f);
}

struct GateCase { float voiceDb, noiseDb, gateDb; };

class GateProposals : public ::testing::TestWithParam<GateCase> {};

TEST_P (GateProposals, StayWithinTheirLimits)
{
    const auto result = analyseCalibration (capture (2.0, 10.0, GetParam().noiseDb, GetParam().voiceDb));
    ASSERT_TRUE (result.ok);
    EXPECT_FLOAT_EQ (result.gateDb, GetParam().gateDb);
}

INSTANTIATE_TEST_SUITE_P (Calibration, GateProposals, ::testing::Values (
    GateCase { -30.0f, -60.0f, -50.0f }, GateCase { -20.0f, -40.0f, -30.0f },
    GateCase { -5.0f, -20.0f, -15.0f }, GateCase { -75.0f, -85.0f, -70.0f }));

TEST (Calibration, PercentileIndexIsTruncated)
{
    EXPECT_FLOAT_EQ (percentile ({ 5.0f, 1.0f, 3.0f, 2.0f, 4.0f }, 0.5f), 3.0f);
    EXPECT_FLOAT_EQ (percentile ({ 4.0f, 1.0f, 3.0f, 2.0f }, 0.5f), 2.0f);
    EXPECT_FLOAT_EQ (percentile ({ 1.0f, 2.0f }, 1.0f), 2.0f);
}
