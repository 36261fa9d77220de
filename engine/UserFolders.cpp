/*
 * Builds each path by adding a fixed child name to a folder the system gives, with the shortcuts
 * file built on the settings folder; an empty base is passed on as an empty File at each step.
 */
#include "UserFolders.h"
#include "platform/SpecialFolders.h"

namespace
{
    const char* const productFolderName = "Lumvo Studio";

    juce::File productChildOf (const juce::File& base)
    {
        if (base == juce::File())
            return {};
        return base.getChildFile (productFolderName);
    }
}

juce::File getSettingsFolder()  { return productChildOf (SpecialFolders::getApplicationDataFolder()); }
juce::File getDocumentsFolder() { return productChildOf (SpecialFolders::getDocumentsFolder()); }

juce::File getShortcutsFile()
{
    const auto folder = getSettingsFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("raccourcis.xml");
}
