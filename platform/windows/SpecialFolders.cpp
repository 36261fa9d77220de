/*
 * Answers with the override where one is set and otherwise asks the shell for the user's folder.
 */
#include "platform/SpecialFolders.h"
#include "platform/windows/WindowsHeaders.h"

#include <shlobj.h>

namespace
{
    juce::File shellFolder (int identifier)
    {
        WCHAR path[MAX_PATH + 1] {};
        // A failed call and an empty path both become an empty File, the sign for no folder; FALSE
        // keeps the call from creating one.
        if (! SHGetSpecialFolderPathW (nullptr, path, identifier, FALSE) || path[0] == 0)
            return {};
        return juce::File (juce::String (path));
    }
}

juce::File SpecialFolders::getApplicationDataFolder()
{
    // An override that holds an empty File still counts, so a caller can be shown a system without
    // the folder.
    if (const auto folder = SpecialFolderOverrides::applicationData())
        return *folder;
    return shellFolder (CSIDL_APPDATA);
}

juce::File SpecialFolders::getDocumentsFolder()
{
    if (const auto folder = SpecialFolderOverrides::documents())
        return *folder;
    return shellFolder (CSIDL_PERSONAL);
}

juce::String SpecialFolders::getStandaloneSettingsFolderName()
{
    return {};   // the framework's own: the roaming application data, then the program's name
}
