#include "ui/look/FrenchTexts.h"
#include "LumvoResources.h"

namespace FrenchTexts
{
    juce::String mappingText()
    {
        return juce::String::fromUTF8 (LumvoResources::french_txt, LumvoResources::french_txtSize);
    }

    void install()
    {
        // Message thread: the framework reads the mapping there, when it builds its menus and dialogs.
        static bool installed = false;
        if (installed)
            return;
        installed = true;
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (mappingText(), false));
    }
}
