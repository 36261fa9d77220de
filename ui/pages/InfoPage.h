#pragma once

#include "ui/look/Palette.h"
#include "ui/pages/ShortcutColumn.h"

class TalvikProcessor;

/**
    The INFO page: the user manual in a read-only text box and, on the right, the shortcut
    column. It is opaque and lies above the toolbar and the timelines, which it covers.
*/
class InfoPage : public juce::Component
{
public:
    explicit InfoPage (TalvikProcessor&);
    ~InfoPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextEditor manualText;
    ShortcutColumn shortcuts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoPage)
};
