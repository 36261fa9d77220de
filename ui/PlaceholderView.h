#pragma once

#include "Palette.h"

/** A panel with a caption that stands at a view's place until the view itself is built. */
class PlaceholderView : public juce::Component
{
public:
    explicit PlaceholderView (juce::String captionText) : caption (std::move (captionText)) {}

    void paint (juce::Graphics& g) override;

    const juce::String caption;
};
