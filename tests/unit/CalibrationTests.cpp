// The auto-calibration analysis on captured frames: silence then a voice, noise only, a capture
// too short, singing from the very start, and the gate's limits.

#include "tests/unit/TestHelpers.h"
#include "tests/support/BlockFeeder.h"
#include "tests/support/VoiceRendering.h"
#include "engine/TalvikProcessor.h"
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
        // The small margin keeps rounding in the summed `t` from adding a frame at `totalSec`
        // itself.
        for (double t = 0.0; t < totalSec - 1e-9; t += hop)
        {
            // Times start at 100 s, so the analysis cannot pass by assuming that a capture begins
            // at zero. A frequency of 0 marks the frame as unvoiced.
            PitchFrame f { 100.0 + t, 0.0f, 0.2f, noiseDb };
            const double sung = t - silenceSec;
            // Each note takes a 0.6 s slot: 0.3 s into the singing is voiced, 0.55 s falls in the
            // gap and keeps the noise frame.
            if (sung >= 0.0 && std::fmod (sung, 0.6) < 0.5)
            {
                // The slot number picks the pitch and wraps after six notes: 3.7 s into the
                // singing is slot 6, which is pitch 57 again.
                const double pitch = pitches[(int) (sung / 0.6) % 6] + vibratoSemitones * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t);
                // Converts a MIDI note number to Hz with 69 at 440 Hz, so 57 gives 220 Hz.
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
    // 199 frames is the longest capture refused and 200 the shortest analysed, so the two halves
    // of this test pin the limit from both sides. 200 frames last only 0.88 s, well inside the 2 s
    // of silence, which is why the second report differs.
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
    // The silence fills the whole capture, so the voice level passed here reaches no frame. The
    // failed result still carries the measured noise, but its gate is -48 and not the -52 that
    // noise plus 10 dB would give.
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
    // The gate is the lower of voice minus 8 dB and noise plus 10 dB: here -38 and -50, so -50.
    EXPECT_FLOAT_EQ (result.gateDb, -50.0f);
    EXPECT_NEAR (result.noteLengthSec, 0.5, 0.01);
    // For notes of 0.5 s this gives 0.35 * 25 / 0.35 + 10 = 35 ms. An error of one frame in the
    // note length moves it by about 0.3 ms, within the tolerance.
    EXPECT_NEAR (result.stabilityMs, (0.5f - 0.15f) * 25.0f / 0.35f + 10.0f, 0.5f);
    EXPECT_GT (result.vibrato, 0.1f);
    EXPECT_LT (result.vibrato, 0.5f);

    const auto lines = juce::StringArray::fromLines (result.report);
    ASSERT_EQ (lines.size(), 5);
    EXPECT_EQ (lines[0], "Bruit de fond -60 dB, voix -30 dB");
    EXPECT_EQ (lines[1], "-> SENSIBILITE reglee a -50 dB.");
    EXPECT_EQ (lines[2], "");
    // The measured values are put into the expected text, so this line checks only wording and
    // format. The length in ms is truncated, not rounded.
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
    // The capture has no vibrato, so the test accepts either outcome: the report says that no note
    // was held, or a vibrato above zero was measured.
    EXPECT_TRUE (result.report.contains ("pas de note tenue") || result.vibrato > 0.0f);
}

// The expected gate is min (voice - 8, noise + 10) held between -70 and -15. The first two cases
// follow the noise: -50 and -30. In the last two the voice term is lower and a limit then decides:
// -13 becomes -15, and -83 becomes -70.
struct GateCase { float voiceDb, noiseDb, gateDb; };
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GateCase; it makes a failing case show its levels in readable form.
void PrintTo (const GateCase& c, std::ostream* os) { *os << "voice " << c.voiceDb << " dB, noise " << c.noiseDb << " dB"; }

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

// The expected values fit an index of fraction * (count - 1), cut to a whole number, into the
// sorted values. Four values at 0.5 give 1.5, so index 1 and the value 2, with no interpolation.
// The inputs are out of order on purpose of the check: sorting is percentile's own job.
TEST (Calibration, PercentileIndexIsTruncated)
{
    EXPECT_FLOAT_EQ (percentile ({ 5.0f, 1.0f, 3.0f, 2.0f, 4.0f }, 0.5f), 3.0f);
    EXPECT_FLOAT_EQ (percentile ({ 4.0f, 1.0f, 3.0f, 2.0f }, 0.5f), 2.0f);
    EXPECT_FLOAT_EQ (percentile ({ 1.0f, 2.0f }, 1.0f), 2.0f);
}

TEST (Calibration, ARoomThenARenderedVoiceThroughTheProcessorSetsTheGate)
{
    constexpr double rate = 44100.0;
    std::vector<SungNote> sung;
    const int keys[] { 57, 60, 62, 64, 65, 67, 65, 64, 62, 60, 57, 60 };
    // Notes start every 0.65 s from 2.2 s, and the last ends at 9.95 s. Every third lasts 0.6 s
    // and the other eight 0.45 s, which makes the median 0.45 s; changing this mix moves the note
    // length bounds below.
    for (int i = 0; i < 12; ++i)
        sung.push_back ({ keys[i], 2.2 + 0.65 * i, i % 3 == 2 ? 0.6 : 0.45 });
    juce::String error;
    auto audio = renderVoiceOohs (sung, rate, error);
    if (audio.getNumSamples() == 0)
        GTEST_SKIP() << error;

    // Room noise at about -66 dB under everything, and silence but for it in the first 2 s.
    juce::Random random (11);
    auto* samples = audio.getWritePointer (0);
    // The first two seconds are replaced by zero before the noise is added, so anything rendered
    // there cannot raise the noise estimate. The noise spans +/-0.00085, an RMS of about 0.0005,
    // hence the -66 dB.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        samples[i] = (i < (int) (2.0 * rate) ? 0.0f : samples[i]) + 0.001f * (random.nextFloat() - 0.5f) * 1.7f;

    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (rate, 512);
    const float holdBefore = p.parameters.getRawParameterValue ("hold")->load();
    p.startCalibration();
    // Draining after each block keeps the capture queue from filling up, since a full queue drops
    // new frames, and does not depend on the processor's timer, which needs a running message
    // loop.
    feedBlocks (p, FeedSignal::mono (audio), BlockFeed (512).wholeBlocksOnly(), [&] (juce::AudioBuffer<float>&, juce::MidiBuffer&, int)
    {
        p.drainCaptureQueues();
    });
    const auto result = p.finishCalibration();

    ASSERT_TRUE (result.ok) << result.report;
    EXPECT_FALSE (p.frameRecorder.capturing.load());
    EXPECT_FALSE (p.calibrating.load());
    EXPECT_LT (result.noiseDb, -60.0f);
    EXPECT_GT (result.voiceDb, result.noiseDb + 20.0f);
    // With the voice more than 20 dB above the noise, voice - 8 is always higher than noise + 10,
    // so the noise term sets the gate here: noise at -66 would give -56.
    EXPECT_FLOAT_EQ (result.gateDb, juce::jlimit (-70.0f, -15.0f, std::min (result.voiceDb - 8.0f, result.noiseDb + 10.0f)));
    EXPECT_NEAR (p.parameters.getRawParameterValue ("gate")->load(), result.gateDb, 0.051f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("hold")->load(), holdBefore); // proposed, not applied
    // The median sung note lasts 0.45 s; the patch's release rings on above the proposed gate.
    EXPECT_GE (result.noteLengthSec, 0.44f);
    EXPECT_LE (result.noteLengthSec, 0.75f);
    EXPECT_TRUE (result.report.startsWith ("Bruit de fond ")) << result.report;
    EXPECT_FALSE (result.report.contains ("Pas de vrai silence"));
}

TEST (Calibration, ACancelDropsTheCaptureAndLeavesTheGateAndATake)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (44100.0, 512);
    p.setParameterValue ("gate", -41.0f);

    p.startCalibration();
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (3);
    for (int b = 0; b < 400; ++b)
    {
        // The sample count runs on across blocks, so the tone of about 220 Hz has no phase jump at
        // block edges that could disturb the pitch detection.
        for (int i = 0; i < 512; ++i)
            block.setSample (0, i, 0.2f * std::sin (0.0314f * (float) (b * 512 + i)) + 0.001f * random.nextFloat());
        block.copyFrom (1, 0, block, 0, 0, 512);
        p.processBlock (block, midi);
        // The last drain is at block 350, so blocks 351 to 399 have not been drained by this loop
        // when the cancel comes. The cancel must therefore clear the queue as well as `frames`,
        // which the later drain checks.
        if (b % 50 == 0)
            p.drainCaptureQueues();
    }
    // More than 200 frames is enough for an analysis, so the gate cannot stay unchanged merely
    // because the capture was too short.
    ASSERT_GT (p.frameRecorder.frames.size(), 200u);

    p.cancelCalibration();
    EXPECT_FALSE (p.calibrating.load());
    EXPECT_FALSE (p.frameRecorder.capturing.load());
    EXPECT_TRUE (p.frameRecorder.frames.empty());
    p.drainCaptureQueues();
    EXPECT_TRUE (p.frameRecorder.frames.empty()) << "what was queued before the cancel is gone too";
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("gate")->load(), -41.0f);

    // With no calibration running a cancel leaves a take's capture alone.
    p.startRecording();
    p.processBlock (block, midi);
    p.cancelCalibration();
    // `capturing` is set for takes and calibrations alike, so a cancel that cleared it without
    // looking at `calibrating` would end the take.
    EXPECT_TRUE (p.frameRecorder.capturing.load());
}
