/*
 * Builds the product's paths on the bases that SpecialFolders supplies, and passes an empty File
 * through each step to mean that there is no usable folder. Only prepareExportFolder touches the
 * disk.
 */
#include "engine/state/UserFolders.h"
#include "platform/SpecialFolders.h"

const char* const noExportFolderMessage =
    "Aucun dossier personnel n'est defini pour cet utilisateur : le fichier n'a pas ete enregistre.";
const char* const exportFolderNotCreatedMessage = "Impossible de creer le dossier ";

namespace
{
    const char* const productFolderName = "Lumvo Studio";

    juce::File productChildOf (const juce::File& base)
    {
        // Appending the name to an empty File would give a path at the root of the disk.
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

juce::File prepareExportFolder (juce::String& errorMessage)
{
    const auto folder = getDocumentsFolder();
    if (folder == juce::File())
    {
        errorMessage = noExportFolderMessage;
        return {};
    }

    // An existing folder passes too, since createDirectory reports success for it.
    if (! folder.createDirectory() || ! folder.isDirectory())
    {
        errorMessage = exportFolderNotCreatedMessage + folder.getFullPathName() + ".";
        return {};
    }
    return folder;
}
