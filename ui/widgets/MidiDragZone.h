#pragma once

#include "ui/look/Palette.h"

/** The header panel from which the user drags the take's .mid, or the WAV just rendered,
    into the DAW. It offers its file only while the file exists on disk. */
class MidiDragZone : public juce::Component
{
public:
    MidiDragZone() = default;
    ~MidiDragZone() override = default;

    void setFile (const juce::File& newFile);
    bool hasFile() const { return file.existsAsFile(); }
    juce::String getShownText() const;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::File file;
    bool dragStarted = false;
};
