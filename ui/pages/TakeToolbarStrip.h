#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <memory>

class TalvikProcessor;

/**
    The bar between the engine pages and the timelines: QUANTIZE, the selection export, the
    loop suggestion, the tempo fit, the arpeggio mode, the take list, LIRE, SYNC and the
    tempo. What its commands do is TakeCommands'; the window fills the callbacks.
*/
class TakeToolbarStrip : public juce::Component
{
public:
    explicit TakeToolbarStrip (TalvikProcessor&);
    ~TakeToolbarStrip() override;

    /** The melody page shows the arpeggio mode and calls the grid's first choice "Off"; the
        beatbox page, whose hits are always snapped, "1/16 (auto)". */
    void showEngine (bool melody);

    /** One tick of the window's timer: LIRE or STOP, and the tempo editable only without SYNC. */
    void tick (bool playing);

    void resized() override;

    std::function<void()> onQuantizeChanged, onTakeChosen, onExportSelection, onSuggestLoop, onPlay;

    juce::Label quantizeLabel { {}, "QUANTIZE" };
    juce::ComboBox quantizeBox, takeList;
    juce::TextButton exportSelectionButton { "Exporter la selection" }, suggestLoopButton { "Suggerer une boucle" },
                     tempoFitButton { "Recaler le tempo" }, syncButton { "SYNC" },
                     playButton { "LIRE" }, arpModeButton { "Mode arpege" };
    juce::Slider tempoSlider;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void buildQuantizeAndTakeList (juce::AudioProcessorValueTreeState&);
    void buildTakeButtons (juce::AudioProcessorValueTreeState&);
    void buildTempo (juce::AudioProcessorValueTreeState&);

    std::unique_ptr<ComboBoxAttachment> quantizeAttachment;
    std::unique_ptr<ButtonAttachment> syncAttachment;
    std::unique_ptr<SliderAttachment> tempoAttachment;
    std::unique_ptr<ButtonAttachment> tempoFitAttachment, arpModeAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakeToolbarStrip)
};
