/*
 * Runs a calibration from its button and the window's timer. toggle both starts and ends it; tick
 * drains frames and updates the countdown in between, and its true result asks the caller to call
 * toggle again. Whether one is running is read from the processor, so no second flag here can
 * disagree with it.
 */
#include "ui/menus/CalibrationProcedure.h"
#include "engine/TalvikProcessor.h"

#include <cmath>

const char* const CalibrationProcedure::caption = "AUTO-REGLAGE";
const char* const CalibrationProcedure::successTitle = "Reglages adaptes a ta voix";
const char* const CalibrationProcedure::failureTitle = "Auto-reglage impossible";

CalibrationProcedure::CalibrationProcedure (TalvikProcessor& processorToRun, juce::Button& calibrationButton,
                                            juce::Button& recordButton)
    : processor (processorToRun), button (calibrationButton), record (recordButton)
{
}

CalibrationProcedure::~CalibrationProcedure()
{
    // Nobody is left to end it: without this the processor would capture without limit,
    // refuse REC, and a later window would end it at once on old audio.
    processor.cancelCalibration();
}

bool CalibrationProcedure::isRunning() const
{
    return processor.calibrating.load();
}

double CalibrationProcedure::secondsSinceStart() const
{
    return (juce::Time::getMillisecondCounterHiRes() - processor.frameRecorder.captureStartMs) / 1000.0;
}

// Rounds up, so a phase opens on its full length: 0 s gives "SILENCE... 2 s", 1.2 s gives 1, and 2
// s gives "CHANTE... 8 s".
juce::String CalibrationProcedure::countdownText (double seconds)
{
    if (seconds < silenceSeconds)
        return "SILENCE... " + juce::String ((int) std::ceil (silenceSeconds - seconds)) + " s";
    return "CHANTE... " + juce::String ((int) std::ceil (totalSeconds - seconds)) + " s";
}

void CalibrationProcedure::toggle()
{
    if (! isRunning())
    {
        if (processor.frameRecorder.capturing.load())
            return; // a take records: its capture must not be taken over

        processor.startCalibration();
        button.setToggleState (true, juce::dontSendNotification);
        record.setEnabled (false);
        return;
    }

    const auto result = processor.finishCalibration();
    // The button and REC are restored before the box is shown, and even when there are no dialogs
    // to show it.
    showIdle();
    if (auto* dialogs = findDialogs ? findDialogs() : nullptr)
        dialogs->showMessage (result.ok ? EditorDialogs::Icon::info : EditorDialogs::Icon::warning,
                              result.ok ? successTitle : failureTitle, result.report);
}

bool CalibrationProcedure::tick()
{
    if (! isRunning())
        return false;

    // Drained before the time check, so the tick that ends the calibration also moves its waiting
    // frames.
    processor.frameRecorder.drain();
    const bool capturing = processor.frameRecorder.capturing.load();
    // Until capturing is set the start time is not read: the countdown stays at 2 s of silence and
    // the calibration cannot time out.
    const double t = capturing ? secondsSinceStart() : 0.0;
    if (capturing && t >= totalSeconds)
        return true;

    const auto text = countdownText (t);
    if (button.getButtonText() != text)
        button.setButtonText (text);
    return false;
}

void CalibrationProcedure::showIdle()
{
    button.setToggleState (false, juce::dontSendNotification);
    button.setButtonText (caption);
    record.setEnabled (true);
}
