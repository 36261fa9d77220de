// AUTO-REGLAGE in the window, on real sound played through the processor: the countdown on the
// capture's clock, the end at ten seconds with the gate set, the failure on room noise alone,
// a capture cut short, the refusals while a take records, and a window closed mid-way.

#include "tests/unit/EditorFixture.h"
#include "tests/support/BlockFeeder.h"
#include "tests/support/VoiceRendering.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;

    /** Room noise: a low, slightly coloured hiss at about -66 dB. */
    juce::AudioBuffer<float> roomNoise (double seconds, int seed)
    {
        juce::AudioBuffer<float> audio (1, (int) (seconds * rate));
        juce::Random random (seed);
        float low = 0.0f;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float white = (random.nextFloat() - 0.5f) * 1.7f;
            low += 0.2f * (white - low);
            audio.setSample (0, i, 0.001f * (0.6f * white + 0.8f * low));
        }
        return audio;
    }

    /** Two seconds of the room, then a rendered voice singing a phrase over it until 10 s. */
    juce::AudioBuffer<float> roomThenVoice (juce::String& error)
    {
        std::vector<SungNote> sung;
        const int keys[] { 57, 60, 62, 64, 65, 67, 65, 64, 62, 60, 57, 60 };
        for (int i = 0; i < 12; ++i)
            sung.push_back ({ keys[i], 2.2 + 0.65 * i, i % 3 == 2 ? 0.6 : 0.45 });
        auto voice = renderVoiceOohs (sung, rate, error);
        if (voice.getNumSamples() == 0)
            return {};
        auto audio = roomNoise (10.5, 5);
        const int start = (int) (2.0 * rate);
        const int n = juce::jmin (voice.getNumSamples() - start, audio.getNumSamples() - start);
        audio.addFrom (0, start, voice, 0, start, n);
        return audio;
    }
}

class CalibrationProcedureTest : public EditorFixture
{
protected:
    void openWithCalibration()
    {
        open();
        processor->prepareToPlay (rate, blockSize);
        editor->actions.toggleAutoCalibration = [this] { editor->calibration.toggle(); };
    }

    /** Plays audio into the processor from where it stopped, moving the capture clock with
        the audio and ticking the window after each block. `atSecond` sees each block's time. */
    void play (const juce::AudioBuffer<float>& audio, double untilSeconds,
               const std::function<void (double)>& atSecond = {})
    {
        const int end = juce::jmin (audio.getNumSamples(), (int) (untilSeconds * rate));
        const auto rest = FeedSignal::mono (audio.getReadPointer (0) + played, end - played);
        feedBlocks (*processor, rest, BlockFeed (blockSize).wholeBlocksOnly(), [&] (juce::AudioBuffer<float>&, juce::MidiBuffer&, int)
        {
            played += blockSize;
            const double t = played / rate;
            if (processor->calibrating.load())
                processor->frameRecorder.captureStartMs = juce::Time::getMillisecondCounterHiRes() - t * 1000.0;
            tick();
            if (atSecond)
                atSecond (t);
        });
    }

    void click() { clickButton (editor->melodyPage.autoCalibrationButton); }

    float gate() { return parameterValue ("gate"); }

    int played = 0;
};

TEST_F (CalibrationProcedureTest, ARoomThenARenderedVoiceCountsDownAndSetsTheGate)
{
    juce::String error;
    const auto audio = roomThenVoice (error);
    if (audio.getNumSamples() == 0)
        GTEST_SKIP() << error;
    openWithCalibration();
    auto& e = *editor;

    click();
    EXPECT_TRUE (processor->calibrating.load());
    EXPECT_TRUE (processor->frameRecorder.capturing.load());
    EXPECT_TRUE (e.melodyPage.autoCalibrationButton.getToggleState());
    EXPECT_FALSE (e.header.recordButton.isEnabled());

    std::map<juce::String, double> firstSeen;
    play (audio, 10.5, [&] (double t)
    {
        if (processor->calibrating.load())
        {
            firstSeen.emplace (e.melodyPage.autoCalibrationButton.getButtonText(), t);
            EXPECT_FALSE (e.header.recordButton.isEnabled());
        }
    });

    // Each second of the countdown was shown from its start.
    ASSERT_EQ (firstSeen.size(), 10u);
    EXPECT_LT (firstSeen["SILENCE... 2 s"], 0.02);
    EXPECT_NEAR (firstSeen["SILENCE... 1 s"], 1.0, 0.02);
    EXPECT_NEAR (firstSeen["CHANTE... 8 s"], 2.0, 0.02);
    EXPECT_NEAR (firstSeen["CHANTE... 1 s"], 9.0, 0.02);

    // Ended by itself at ten seconds, with the report of a success.
    EXPECT_FALSE (processor->calibrating.load());
    EXPECT_FALSE (processor->frameRecorder.capturing.load());
    ASSERT_EQ (dialogs->messages.size(), 1u);
    const auto& box = dialogs->messages[0];
    EXPECT_EQ (box.icon, EditorDialogs::Icon::info);
    EXPECT_EQ (box.title, "Reglages adaptes a ta voix");
    EXPECT_TRUE (box.text.startsWith ("Bruit de fond ")) << box.text;
    EXPECT_TRUE (box.text.contains ("-> SENSIBILITE reglee a " + juce::String (juce::roundToInt (gate())) + " dB.")) << box.text;
    EXPECT_FALSE (box.text.contains ("Pas de vrai silence")) << "the first two seconds were the room alone";
    EXPECT_NE (gate(), -48.0f);
    EXPECT_EQ (e.melodyPage.gateSlider.getValue(), (double) gate());

    EXPECT_EQ (e.melodyPage.autoCalibrationButton.getButtonText(), "AUTO-REGLAGE");
    EXPECT_FALSE (e.melodyPage.autoCalibrationButton.getToggleState());
    EXPECT_TRUE (e.header.recordButton.isEnabled());
}

TEST_F (CalibrationProcedureTest, RoomNoiseAloneFailsAndLeavesTheGate)
{
    openWithCalibration();
    setParameter ("gate", -40.0f);
    click();
    play (roomNoise (10.5, 9), 10.5);

    EXPECT_FALSE (processor->calibrating.load());
    ASSERT_EQ (dialogs->messages.size(), 1u);
    EXPECT_EQ (dialogs->messages[0].icon, EditorDialogs::Icon::warning);
    EXPECT_EQ (dialogs->messages[0].title, "Auto-reglage impossible");
    EXPECT_EQ (dialogs->messages[0].text, "Pas assez de voix entendue : chante plus fort ou plus longtemps "
                                          "(quelques notes tenues et une phrase).");
    EXPECT_EQ (gate(), -40.0f);
    EXPECT_EQ (editor->melodyPage.autoCalibrationButton.getButtonText(), "AUTO-REGLAGE");
    EXPECT_FALSE (editor->melodyPage.autoCalibrationButton.getToggleState());
    EXPECT_TRUE (editor->header.recordButton.isEnabled());
}

TEST_F (CalibrationProcedureTest, ASecondClickWithinASecondEndsItTooShort)
{
    openWithCalibration();
    click();
    play (roomNoise (0.6, 3), 0.6);
    click();

    EXPECT_FALSE (processor->calibrating.load());
    EXPECT_FALSE (processor->frameRecorder.capturing.load());
    ASSERT_EQ (dialogs->messages.size(), 1u);
    EXPECT_EQ (dialogs->messages[0].title, "Auto-reglage impossible");
    EXPECT_EQ (dialogs->messages[0].text, "Prise trop courte.");
    EXPECT_EQ (editor->melodyPage.autoCalibrationButton.getButtonText(), "AUTO-REGLAGE");
    EXPECT_TRUE (editor->header.recordButton.isEnabled());
}

TEST_F (CalibrationProcedureTest, NeitherStartsWhileTheOtherCaptures)
{
    openWithCalibration();
    auto& e = *editor;

    // A take records: AUTO-REGLAGE does nothing.
    e.commands.toggleRecording();
    ASSERT_TRUE (e.isRecordingTake());
    click();
    EXPECT_FALSE (processor->calibrating.load());
    EXPECT_TRUE (e.isRecordingTake());
    EXPECT_FALSE (e.melodyPage.autoCalibrationButton.getToggleState());
    e.commands.toggleRecording();
    EXPECT_EQ (log.finishCalls, 1);

    // A calibration runs: REC does nothing.
    click();
    ASSERT_TRUE (processor->calibrating.load());
    e.commands.toggleRecording();
    EXPECT_TRUE (processor->calibrating.load());
    EXPECT_FALSE (e.isRecordingTake());
    EXPECT_EQ (log.finishCalls, 1);
    EXPECT_EQ (e.header.recordButton.getButtonText(), "REC .mid");
}

TEST_F (CalibrationProcedureTest, ClosingTheWindowMidwayCancelsIt)
{
    openWithCalibration();
    setParameter ("gate", -40.0f);
    const auto noise = roomNoise (12.0, 4);
    click();
    play (noise, 4.0);
    ASSERT_TRUE (processor->calibrating.load());
    ASSERT_GT (processor->frameRecorder.frames.size(), 500u);

    editor.reset();

    // The processor stopped capturing and dropped what it had; the gate is untouched.
    EXPECT_FALSE (processor->calibrating.load());
    EXPECT_FALSE (processor->frameRecorder.capturing.load());
    EXPECT_TRUE (processor->frameRecorder.frames.empty());
    EXPECT_EQ (gate(), -40.0f);

    // More audio with no window: nothing piles up.
    juce::MidiBuffer midi;
    for (int i = 0; i < 200; ++i)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, noise, 0, (int) (4.0 * rate) + i * blockSize, blockSize);
        processor->processBlock (block, midi);
        processor->drainCaptureQueues();
    }
    EXPECT_TRUE (processor->frameRecorder.frames.empty());

    // A new window ends nothing on old audio, and REC records a take.
    editor = std::make_unique<TalvikEditor> (*processor);
    auto fake = std::make_unique<RecordingDialogs>();
    dialogs = fake.get();
    editor->setDialogs (std::move (fake));
    connectActions();
    tick();
    EXPECT_TRUE (dialogs->messages.empty());
    EXPECT_EQ (editor->melodyPage.autoCalibrationButton.getButtonText(), "AUTO-REGLAGE");
    EXPECT_TRUE (editor->header.recordButton.isEnabled());
    editor->actions.startRecording = [this] { processor->startRecording(); };
    editor->commands.toggleRecording();
    EXPECT_TRUE (editor->isRecordingTake());
}
