#include "ui/menus/ScopedWaitCursor.h"

ScopedWaitCursor::ScopedWaitCursor (juce::Component& componentToUse) : component (componentToUse)
{
    component.setMouseCursor (juce::MouseCursor::WaitCursor);
    // The message thread is about to block: show it now rather than at the next mouse move.
    if (component.isShowing())
        juce::MouseCursor::showWaitCursor();
}

ScopedWaitCursor::~ScopedWaitCursor()
{
    component.setMouseCursor (juce::MouseCursor::NormalCursor);
    if (component.isShowing())
        juce::MouseCursor::hideWaitCursor();
}
