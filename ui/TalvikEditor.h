#pragma once

#include "ui/pages/BeatboxPage.h"
#include "ui/menus/CalibrationProcedure.h"
#include "ui/EditorActions.h"
#include "ui/EditorDialogs.h"
#include "ui/pages/EditorHeader.h"
#include "ui/pages/InfoPage.h"
#include "ui/pages/MelodyPage.h"
#include "ui/look/QelLookAndFeel.h"
#include "ui/pages/TakeToolbarCommands.h"
#include "ui/pages/TakeToolbarStrip.h"
#include "ui/pages/TimelineArea.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class TalvikProcessor;

/**
    The window of Lumvo Studio, at a fixed 1300 x 672: a frame that owns its parts (the
    header, the MELODIE, BEATBOX and INFO pages, the take toolbar and the timeline area),
    places them, paints the header behind them and switches the pages. The two engine pages
    are the two engines: showing one sets `engine`. A 33 ms timer ticks each part and drains
    the capture queues while a take records. Message thread only.
*/
class TalvikEditor : public juce::AudioProcessorEditor,
                     public juce::FileDragAndDropTarget,
                     private juce::ChangeListener,
                     private juce::Timer,
                     private juce::ComponentListener
{
public:
    explicit TalvikEditor (TalvikProcessor&);
    ~TalvikEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** 0 melody, 1 beatbox, 2 info. Pages 0 and 1 make `engine` agree with the page. */
    void setPage (int newPage);
    int getPage() const noexcept { return page; }

    /** What the header tabs do: like setPage, but a change of engine is refused while a take
        records, since the take must be finished by the engine that recorded it. */
    void requestPage (int newPage);

    void fitToHostedEditor();

    // Refresh
    void refreshAfterTakeEdit();
    void updateTimelineVisibility();
    void showCurrentTake();
    void updateHostedEditor();

    /** A take is being recorded (a calibration captures too, but is not a take). */
    bool isRecordingTake() const;

    /** Puts another form of the message boxes and file dialogs in place (tests). */
    void setDialogs (std::unique_ptr<EditorDialogs> newDialogs) { dialogs = std::move (newDialogs); }

    //==============================================================================
    TalvikProcessor& processor;
    QelLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 500 };

    EditorHeader header;
    MelodyPage melodyPage;
    BeatboxPage beatboxPage;
    TimelineArea timeline;
    TakeToolbarStrip toolbar;
    InfoPage infoPage;

    std::unique_ptr<juce::AudioProcessorEditor> hostedEditor;

    /** The processor's take operations; replaced by tests. */
    EditorActions actions;
    TakeToolbarCommands commands { *this };

    /** AUTO-REGLAGE: the countdown, the end and its box; cancels a calibration left running. */
    CalibrationProcedure calibration { processor, melodyPage.autoCalibrationButton, header.recordButton };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    void connectParts();
    void paintLogo (juce::Graphics&);

    int page = 0;

    // Declared last: the boxes and dialogs it owns close before any control goes.
    std::unique_ptr<EditorDialogs> dialogs;

    friend class TakeToolbarCommands;
    friend struct TalvikEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvikEditor)
};
