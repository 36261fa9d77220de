/*
 * Shows the manual in a read-only, scrolling text box with the shortcuts panel to its right, both
 * placed in a fixed 1280 x 596 area.
 */
#include "ui/pages/InfoPage.h"
#include "ui/look/ManualText.h"

InfoPage::InfoPage (TalvikProcessor& processor) : shortcuts (processor)
{
    manualText.setMultiLine (true, true);
    manualText.setReadOnly (true);
    manualText.setScrollbarsShown (true);
    manualText.setCaretVisible (false);
    // TextEditor applies its font and text colour to text added afterwards, so both must be set
    // before setText.
    manualText.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));
    manualText.setColour (juce::TextEditor::backgroundColourId, Palette::panelFill);
    manualText.setColour (juce::TextEditor::textColourId, Palette::text);
    manualText.setColour (juce::TextEditor::outlineColourId, Palette::border);
    manualText.setText (getManualText(), juce::dontSendNotification);
    addAndMakeVisible (manualText);
    addAndMakeVisible (shortcuts);
}

InfoPage::~InfoPage() = default;

void InfoPage::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);
}

void InfoPage::resized()
{
    auto area = juce::Rectangle<int> (10, 10, 1280, 596);
    // The panel and the gap are cut off first; the manual gets the remaining 1280 - 330 - 8 = 942
    // pixels.
    shortcuts.setBounds (area.removeFromRight (330));
    area.removeFromRight (8);
    manualText.setBounds (area);
}
