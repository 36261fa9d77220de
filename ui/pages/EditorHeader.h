#pragma once

#include "ui/widgets/MidiDragZone.h"
#include "ui/menus/MidiPortMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <memory>

class TalvikProcessor;

/**
    The strip along the top of the window: the three page tabs, TONIQUE and GAMME, the port,
    metronome, record, WAV and save buttons and the drag zone. A transparent layer over the
    header the window paints; it spans the window's width, so a wider window moves the
    right-hand group with it. What the buttons do is the window's: it fills the callbacks.
*/
class EditorHeader : public juce::Component
{
public:
    explicit EditorHeader (TalvikProcessor&);
    ~EditorHeader() override;

    /** The tabs' toggle states, and TONIQUE and GAMME on the melody page only (the INFO page
        leaves them as they were). */
    void showPage (int page);

    void resized() override;

    std::function<void (int page)> onPageRequested;
    std::function<void()> onRecord, onExportWav, onSave;

    juce::TextButton melodyTab { "MELODIE" }, beatboxTab { "BEATBOX" }, infoTab { "INFO" };
    juce::Label tonicLabel { {}, "TONIQUE" }, scaleLabel { {}, "GAMME" };
    juce::ComboBox tonicBox, scaleBox;
    juce::TextButton metroButton { "METRO" }, virtualMidiButton { "MIDI VIRT." },
                     recordButton { "REC .mid" }, exportWavButton { "EXPORT WAV" }, saveButton { "SAUVER" };
    MidiDragZone dragZone;
    MidiPortMenu midiPortMenu;

private:
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void buildTabs();
    void buildScaleChoice (juce::AudioProcessorValueTreeState&);
    void buildButtons (TalvikProcessor&);

    std::unique_ptr<ComboBoxAttachment> tonicAttachment, scaleAttachment;
    std::unique_ptr<ButtonAttachment> metroAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorHeader)
};
