#pragma once

#include "ui/menus/InstrumentMenu.h"
#include "ui/widgets/NoteView.h"
#include "ui/widgets/ScopeView.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <functional>
#include <memory>

class TalvikProcessor;

/**
    The MELODIE page: the input panel (scope, gate, calibration, microphone), the note dial,
    the sound row with the hosted instrument's controls, the twelve knobs and the three tick
    boxes. It paints its own panels; the window's calibration procedure drives its AUTO-REGLAGE button.
*/
class MelodyPage : public juce::Component
{
public:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    /** One rotary knob with its caption; the attachment goes before the controls it binds. */
    struct Knob
    {
        Knob() = default;
        ~Knob() { attachment.reset(); }

        juce::Slider slider;
        juce::Label caption;
        std::unique_ptr<SliderAttachment> attachment;
    };

    explicit MelodyPage (TalvikProcessor&);
    ~MelodyPage() override;

    /** One tick of the window's timer: the scope and the note dial. */
    void tick();

    /** The hosted instrument's name and whether its buttons can be used. */
    void showInstrument (const juce::String& label, bool loaded);

    void paint (juce::Graphics&) override;
    void resized() override;

    void makeKnob (Knob& knob, const juce::String& parameterID, const juce::String& captionText);

    std::function<void()> onToggleCalibration, onShowInstrumentChanged, onRemoveInstrument;

    ScopeView scopeView;
    NoteView noteView;

    juce::Slider gateSlider;
    juce::Label gateLabel { {}, "SENSIBILITE (seuil)" };
    juce::TextButton micButton { "MICRO" }, autoCalibrationButton { "AUTO-REGLAGE" };

    juce::ComboBox sourceBox, presetBox;
    juce::TextButton loadPluginButton { "CHARGER UN VST / SYNTHE" }, showPluginButton { "Afficher le synthe" },
                     removePluginButton { "X" };
    juce::Label pluginLabel;
    InstrumentMenu instrumentMenu;

    std::array<Knob, 12> knobs;
    juce::ToggleButton dynamicVelocityToggle { "Velocite dynamique" }, dryToggle { "Voix en direct (retour)" },
                       soundToggle { "Son des notes" };

private:
    void buildInputPanel();
    void buildSoundRow();
    void buildKnobsAndToggles();
    void layoutInputPanel (juce::Rectangle<int> panel);
    void layoutSoundRow (juce::Rectangle<int> row);
    void layoutKnobRow (juce::Rectangle<int> row);

    TalvikProcessor& processor;
    std::unique_ptr<SliderAttachment> gateAttachment;
    std::unique_ptr<ButtonAttachment> micAttachment;
    std::unique_ptr<ComboBoxAttachment> sourceAttachment, presetAttachment;
    std::unique_ptr<ButtonAttachment> dynamicVelocityAttachment, dryAttachment, soundAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MelodyPage)
};
