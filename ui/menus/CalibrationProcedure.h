#pragma once

#include "ui/EditorDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

class TalvikProcessor;

/**
    The AUTO-REGLAGE procedure as the window runs it: two seconds of silence, then eight of
    singing, counted down on its button from the capture's start, then the processor's analysis
    sets the gate and a box tells the result. REC stays disabled meanwhile, and a calibration
    cannot start while a take records. A calibration still running when the procedure goes (the
    window closes) is cancelled, so the processor does not capture for ever. Message thread.
*/
class CalibrationProcedure
{
public:
    CalibrationProcedure (TalvikProcessor& processorToRun, juce::Button& calibrationButton, juce::Button& recordButton);
    ~CalibrationProcedure();

    /** Where the result box goes; set by the owner. */
    std::function<EditorDialogs*()> findDialogs;

    /** The button's click: starts a calibration, or ends the one running with what it has. */
    void toggle();

    /** Called by the window's timer while a calibration runs: moves the captured frames and
        shows the countdown. Returns true once the ten seconds are over, when the caller ends
        it (through toggle). */
    bool tick();

    bool isRunning() const;

    /** Seconds since the capture started, on the capture's clock. */
    double secondsSinceStart() const;

    static constexpr double silenceSeconds = 2.0;
    static constexpr double totalSeconds = 10.0;
    static const char* const caption;
    static const char* const successTitle;
    static const char* const failureTitle;

    /** The button's text at `seconds` after the start: "SILENCE... n s" then "CHANTE... n s". */
    static juce::String countdownText (double seconds);

private:
    void showIdle();

    TalvikProcessor& processor;
    juce::Button& button;
    juce::Button& record;
};
