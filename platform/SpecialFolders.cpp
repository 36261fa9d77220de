#include "SpecialFolders.h"

namespace
{
    juce::File specialLocation (juce::File::SpecialLocationType type)
    {
        auto folder = juce::File::getSpecialLocation (type);
        // A lookup that yields the root (HOME unset or empty) is no user folder.
        if (folder == juce::File() || folder.getFullPathName().isEmpty() || folder.isRoot())
            return {};
        return folder;
    }
}

juce::File SpecialFolders::getApplicationDataFolder()
{
    return specialLocation (juce::File::userApplicationDataDirectory);
}

juce::File SpecialFolders::getDocumentsFolder()
{
    return specialLocation (juce::File::userDocumentsDirectory);
}
