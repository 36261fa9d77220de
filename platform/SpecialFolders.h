#pragma once

#include <juce_core/juce_core.h>

/** The operating system's per-user folders. An empty File means the system gave none. */
namespace SpecialFolders
{
    juce::File getApplicationDataFolder();
    juce::File getDocumentsFolder();
}
