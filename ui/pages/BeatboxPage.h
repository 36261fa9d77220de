#pragma once

#include "ui/widgets/BeatSlot.h"
#include "ui/widgets/ScopeView.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <functional>
#include <memory>

class TalvikProcessor;

/**
    The BEATBOX page: the settings row (sensitivity, anti-bounce, MIDI channel, microphone,
    sound source, MIDI to the DAW) with its scope, and the six beat slots below. It paints
    its own settings panel.
*/
class BeatboxPage : public juce::Component
{
public:
    explicit BeatboxPage (TalvikProcessor&);
    ~BeatboxPage() override;

    /** One tick of the window's timer while the page is shown: the scope and the slots. */
    void tick();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Called when a slot changed something the current take depends on. */
    std::function<void()> onSlotChanged;

    /** Where the slots' message boxes and sample dialogs go; set by the owner. */
    std::function<EditorDialogs*()> findDialogs;

    std::array<std::unique_ptr<BeatSlot>, 6> beatSlots;
    ScopeView beatboxScope;
    juce::Slider beatboxSensitivitySlider, beatboxChannelSlider, beatboxHoldSlider;
    juce::Label beatboxSensitivityLabel { {}, "SENSIBILITE" }, beatboxChannelLabel { {}, "CANAL MIDI" },
                beatboxHoldLabel { {}, "ANTI-REBOND" };
    juce::TextButton beatboxMicButton { "MICRO" }, midiToDawButton { "MIDI DAW" };
    juce::ComboBox drumSourceBox;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void buildSliders (juce::AudioProcessorValueTreeState&);
    void buildSwitches (juce::AudioProcessorValueTreeState&);

    std::unique_ptr<ButtonAttachment> midiToDawAttachment;
    std::unique_ptr<SliderAttachment> beatboxSensitivityAttachment, beatboxChannelAttachment, beatboxHoldAttachment;
    std::unique_ptr<ButtonAttachment> beatboxMicAttachment;
    std::unique_ptr<ComboBoxAttachment> drumSourceAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatboxPage)
};
