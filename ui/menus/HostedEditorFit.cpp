/*
 * Both functions use baseHeight as the seam: the window grows by the editor's height, and the
 * editor's top edge sits exactly there.
 */
#include "ui/menus/HostedEditorFit.h"

juce::Point<int> HostedEditorFit::windowSize (const juce::Component* hostedEditor)
{
    if (hostedEditor == nullptr)
        return { baseWidth, baseHeight };
    return { juce::jmax (baseWidth, hostedEditor->getWidth()), baseHeight + juce::jmax (0, hostedEditor->getHeight()) };
}

juce::Point<int> HostedEditorFit::editorPosition (int windowWidth, const juce::Component& hostedEditor)
{
    // In a 1300 window an editor 1000 wide gets x = 150; one wider than the window stays at x = 0.
    return { juce::jmax (0, (windowWidth - hostedEditor.getWidth()) / 2), baseHeight };
}
