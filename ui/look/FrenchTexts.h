#pragma once

#include <juce_core/juce_core.h>

/**
    The framework's own texts in French (the standalone program's menu, the audio settings,
    the file dialogs), through its localised-strings mapping, so that the program speaks one
    language. The mapping is ui/look/resources/french.txt, built into the program.
*/
namespace FrenchTexts
{
    /** Puts the French mapping in place for the framework's texts; once is enough, again is harmless. */
    void install();

    /** The mapping file's text. */
    juce::String mappingText();
}
