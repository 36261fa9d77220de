/*
 * Draws the standard panel with its caption in the top left corner, shortened if too long.
 */
#include "PlaceholderView.h"

void PlaceholderView::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat());
    g.setColour (Palette::muted);
    g.setFont (makeFont (12.0f, true));
    g.drawText (caption, getLocalBounds().reduced (12, 8), juce::Justification::topLeft, true);
}
