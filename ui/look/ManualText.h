#pragma once

#include <juce_core/juce_core.h>

/** The user manual shown on the INFO page, in French without accents. */
const juce::String& getManualText();
