#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's wait cursor on a component while a step that blocks the message thread
    runs (the instrument scan, a load); the normal cursor again afterwards. */
class ScopedWaitCursor
{
public:
    explicit ScopedWaitCursor (juce::Component& componentToUse);
    ~ScopedWaitCursor();

private:
    juce::Component& component;
    JUCE_DECLARE_NON_COPYABLE (ScopedWaitCursor)
};
