#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Where a hosted instrument's own editor goes in the window and how big the window becomes
    for it: the editor sits below the 1300 x 672 area, centred when it is narrower, and the
    window grows to max(1300, its width) x (672 + its height).
*/
struct HostedEditorFit
{
    static constexpr int baseWidth = 1300, baseHeight = 672;

    /** The window's size with a hosted editor of that size, or without one. */
    static juce::Point<int> windowSize (const juce::Component* hostedEditor);

    /** The hosted editor's top-left corner in a window of that width. */
    static juce::Point<int> editorPosition (int windowWidth, const juce::Component& hostedEditor);
};
