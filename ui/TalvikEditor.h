#pragma once

#include "BeatSlot.h"
#include "CalibrationProcedure.h"
#include "DrumTakeView.h"
#include "EditorActions.h"
#include "EditorDialogs.h"
#include "InstrumentMenu.h"
#include "KeyButton.h"
#include "LevelMeter.h"
#include "MidiDragZone.h"
#include "MidiPortMenu.h"
#include "NoteView.h"
#include "QelLookAndFeel.h"
#include "RollView.h"
#include "ScopeView.h"
#include "TakeView.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <memory>

class TalvikProcessor;

/**
    The window of Lumvo Studio: header, the MELODIE, BEATBOX and INFO pages, the take toolbar
    and the timeline area, at a fixed 1300 x 672. The two engine pages are the two engines:
    showing one sets `engine`. The controls are bound to the parameters through the
    framework's attachments; a 33 ms timer shows the live values and drains the capture
    queues while a take records. Message thread only.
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

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    /** One rotary knob of the melody page with its caption. */
    struct Knob
    {
        Knob() = default;
        ~Knob() { attachment.reset(); }

        juce::Slider slider;
        juce::Label caption;
        std::unique_ptr<SliderAttachment> attachment;
    };

    /** A plain coloured page background. */
    struct FilledPage : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
        juce::Colour colour { juce::Colours::transparentBlack };
    };

    //==============================================================================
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
    void makeKnob (Knob& knob, const juce::String& parameterID, const juce::String& captionText);

    // Take commands
    void toggleRecording();
    void saveMidiAs();
    void saveMidiAsChosen (const juce::File& chosen);
    void exportSelectionAs();
    void exportSelectionAsChosen (const juce::File& chosen, const juce::File& exported);
    void exportWavToDragZone();
    void togglePlayback();
    void refreshTakeList();
    void selectTakeFromList();
    void importMidiChosen (const juce::File& chosen);
    void importMidiFile (const juce::File& file);
    void suggestLoopClicked();
    void updateExportSelectionButton();
    bool hasSelection() const;
    double getSelectionStart() const;
    double getSelectionEnd() const;

    // Refresh
    void refreshAfterTakeEdit();
    void updateTimelineVisibility();
    void showCurrentTake();
    void updateHostedEditor();
    void restoreDefaultShortcuts();

    /** A take is being recorded (a calibration captures too, but is not a take). */
    bool isRecordingTake() const;

    /** Puts another form of the message boxes and file dialogs in place (tests). */
    void setDialogs (std::unique_ptr<EditorDialogs> newDialogs) { dialogs = std::move (newDialogs); }

    /** The French texts of the refused engine switch. */
    static const char* const busyTitle;
    static const char* const busyEngineMessage;
    static const char* const busyTakeMessage;

    //==============================================================================
    TalvikProcessor& processor;
    QelLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 500 };

    juce::TextButton melodyTab { "MELODIE" }, beatboxTab { "BEATBOX" }, infoTab { "INFO" };

    FilledPage infoPage;
    juce::TextEditor manualText;
    juce::Label shortcutsHeading, undoKeyLabel, redoKeyLabel, playKeyLabel, freePlacementLabel, zoomModifierLabel;
    KeyButton undoKeyButton, redoKeyButton, playKeyButton;
    juce::ComboBox freePlacementBox, zoomModifierBox;
    juce::TextButton defaultShortcutsButton { "Raccourcis par defaut" };

    juce::Label tonicLabel { {}, "TONIQUE" }, scaleLabel { {}, "GAMME" };
    juce::ComboBox tonicBox, scaleBox;
    juce::TextButton metroButton { "METRO" }, virtualMidiButton { "MIDI VIRT." },
                     recordButton { "REC .mid" }, saveButton { "SAUVER" };
    MidiDragZone dragZone;
    std::unique_ptr<ComboBoxAttachment> tonicAttachment, scaleAttachment;
    std::unique_ptr<ButtonAttachment> metroAttachment;

    juce::Component melodyPage, beatboxPage;
    ScopeView scopeView;
    NoteView noteView;
    RollView rollView;
    TakeView takeView;
    DrumTakeView drumTakeView;
    LevelMeter levelMeter;

    juce::Slider gateSlider;
    juce::Label gateLabel { {}, "SENSIBILITE (seuil)" };
    std::unique_ptr<SliderAttachment> gateAttachment;
    juce::TextButton micButton { "MICRO" }, autoCalibrationButton { "AUTO-REGLAGE" };
    std::unique_ptr<ButtonAttachment> micAttachment;

    juce::Label quantizeLabel { {}, "QUANTIZE" };
    juce::ComboBox quantizeBox, takeList;
    std::unique_ptr<ComboBoxAttachment> quantizeAttachment;
    juce::TextButton exportSelectionButton { "Exporter la selection" }, suggestLoopButton { "Suggerer une boucle" },
                     tempoFitButton { "Recaler le tempo" }, syncButton { "SYNC" };
    juce::Slider tempoSlider;
    std::unique_ptr<ButtonAttachment> syncAttachment;
    std::unique_ptr<SliderAttachment> tempoAttachment;
    std::unique_ptr<ButtonAttachment> tempoFitAttachment;

    juce::ComboBox sourceBox, presetBox;
    juce::TextButton loadPluginButton { "CHARGER UN VST / SYNTHE" }, showPluginButton { "Afficher le synthe" },
                     removePluginButton { "X" };
    juce::Label pluginLabel;
    std::unique_ptr<ComboBoxAttachment> sourceAttachment, presetAttachment;

    std::array<Knob, 12> knobs;
    juce::ToggleButton dynamicVelocityToggle { "Velocite dynamique" }, dryToggle { "Voix en direct (retour)" },
                       soundToggle { "Son des notes" };
    std::unique_ptr<ButtonAttachment> dynamicVelocityAttachment, dryAttachment, soundAttachment;

    std::array<std::unique_ptr<BeatSlot>, 6> beatSlots;
    ScopeView beatboxScope;
    juce::Slider beatboxSensitivitySlider, beatboxChannelSlider, beatboxHoldSlider;
    juce::Label beatboxSensitivityLabel { {}, "SENSIBILITE" }, beatboxChannelLabel { {}, "CANAL MIDI" },
                beatboxHoldLabel { {}, "ANTI-REBOND" };
    juce::TextButton beatboxMicButton { "MICRO" }, midiToDawButton { "MIDI DAW" }, exportWavButton { "EXPORT WAV" },
                     playButton { "LIRE" }, arpModeButton { "Mode arpege" };
    std::unique_ptr<ButtonAttachment> arpModeAttachment, midiToDawAttachment;
    juce::ComboBox drumSourceBox;
    std::unique_ptr<SliderAttachment> beatboxSensitivityAttachment, beatboxChannelAttachment, beatboxHoldAttachment;
    std::unique_ptr<ButtonAttachment> beatboxMicAttachment;
    std::unique_ptr<ComboBoxAttachment> drumSourceAttachment;

    std::unique_ptr<juce::AudioProcessorEditor> hostedEditor;
    InstrumentMenu instrumentMenu;
    MidiPortMenu midiPortMenu;

    int page = 0;

    /** The processor's take operations; replaced by tests. */
    EditorActions actions;

    /** AUTO-REGLAGE: the countdown, the end and its box; cancels a calibration left running. */
    CalibrationProcedure calibration { processor, autoCalibrationButton, recordButton };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    void buildInfoPage();
    void layoutHeader (int width);
    void layoutMelodyPage();
    void layoutBeatboxPage();
    void layoutInfoPage();
    void layoutToolbar();
    void stopPlayback();
    void copyTakeFile (const juce::File& source, const juce::File& chosen);
    void showBusyMessage (const char* message);

    // Declared last: the boxes and dialogs it owns close before any control goes.
    std::unique_ptr<EditorDialogs> dialogs;

    friend struct TalvikEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvikEditor)
};
