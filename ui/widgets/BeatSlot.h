#pragma once

#include "ui/EditorDialogs.h"
#include "ui/look/Palette.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <memory>

class TalvikProcessor;

/**
    One beatbox sound slot: its name (double click to rename), the MIDI note it sends with the
    General MIDI drum name of that note, its built-in sound or user sample, the keep rule of its
    recorded hits, a TEST of its sound, teaching five examples and forgetting them, and a status
    line (examples learned, hits kept in the take, sample loaded). It flashes on each hit of its
    slot and is outlined in red while it listens for examples. Message thread only; what the
    audio thread changes is read through atomics.
*/
class BeatSlot : public juce::Component
{
public:
    BeatSlot (TalvikProcessor& processorToShow, int slot);
    ~BeatSlot() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Called by the editor's timer: the hit flash, the learn button, the status and the name.
        Repaints only while something moves. */
    void refresh();

    /** Called when the slot's keep rule changes (the take's kept hits change with it). */
    std::function<void()> onChanged;

    /** Where the slot's message box and sample dialog go; set by the owner. */
    std::function<EditorDialogs*()> findDialogs;

    const int slotIndex;

    static constexpr float flashDecay = 0.8f;
    static constexpr float visibleFlash = 0.02f;

    /** The texts the status line is made of. */
    static juce::String learnedText (int examples);
    static juce::String takeText (int kept, int events);

private:
    void nameEdited();
    void noteChanged();
    void chooseSample();
    void sampleChosen (const juce::File& file);
    void previewSound();
    void toggleLearn();
    void forgetExamples();
    void keepRuleChanged();

    juce::String buildStatus() const;
    juce::String samplePart() const;

    TalvikProcessor& processor;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    // Each attachment is declared after the control it binds, so it goes first.
    juce::Label nameLabel, noteCaption, gmNameLabel, statusLabel;
    juce::Slider noteSlider;
    juce::ComboBox soundBox;
    juce::TextButton wavButton { "WAV" }, testButton { "TEST" }, learnButton { "APPRENDRE" }, clearButton { "Effacer" };
    std::unique_ptr<SliderAttachment> noteAttachment;
    std::unique_ptr<ComboBoxAttachment> soundAttachment;
    juce::ComboBox keepBox;
    int lastKeepIndex = 0;
    std::unique_ptr<ComboBoxAttachment> keepAttachment;
    int lastHitCount = 0;
    float flashLevel = 0.0f;
    bool wasListening = false;

    friend struct BeatSlotTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatSlot)
};

/** The French name of the drum the General MIDI percussion map puts on a note, else the note's name. */
juce::String getGmDrumName (int note);
