/*
 * Holds one file and hands it to the system as an external drag, with text and colours that follow
 * whether the file exists at that moment. setFile() supplies the file, and the mouse handlers
 * share a flag that marks a drag under way.
 */
#include "ui/widgets/MidiDragZone.h"

void MidiDragZone::setFile (const juce::File& newFile)
{
    file = newFile;
    repaint();
}

juce::String MidiDragZone::getShownText() const
{
    return hasFile() ? "Glisser " + file.getFileName() + " vers le DAW" : juce::String ("Le .mid apparaitra ici");
}

void MidiDragZone::mouseDrag (const juce::MouseEvent&)
{
    // Mouse drag events repeat during one gesture, so the flag limits it to one external drag
    // until mouseUp() clears it.
    if (dragStarted || ! hasFile())
        return;

    dragStarted = true;
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this);
}

void MidiDragZone::mouseUp (const juce::MouseEvent&)
{
    dragStarted = false;
}

void MidiDragZone::paint (juce::Graphics& g)
{
    const bool present = hasFile();
    // The half-pixel inset keeps the one-pixel outline whole inside the bounds.
    const auto area = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                              juce::jmax (0.0f, (float) getHeight() - 1.0f));
    g.setColour (present ? Palette::accent2.withAlpha ((juce::uint8) 0x40) : Palette::panel);
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (present ? Palette::accent : Palette::border);
    g.drawRoundedRectangle (area, 5.0f, 1.0f);

    g.setColour (present ? Palette::text : Palette::muted);
    g.setFont (makeFont (12.0f, false));
    g.drawFittedText (getShownText(),
                      juce::Rectangle<int> (6, 2, juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight() - 4)),
                      juce::Justification::centred, 2, 0.0f);
}
