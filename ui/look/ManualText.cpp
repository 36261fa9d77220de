#include "ui/look/ManualText.h"
#include "LumvoResources.h"

const juce::String& getManualText()
{
    // The manual is ui/look/resources/manual-linux.txt (or -windows.txt), built into the program.
    static const juce::String text = juce::String::fromUTF8 (LumvoResources::manual_txt, LumvoResources::manual_txtSize);
    return text;
}
