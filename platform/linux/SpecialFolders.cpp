#include "platform/SpecialFolders.h"

#include <cstdlib>
#include <filesystem>

namespace
{
    // The root of the disk, however it is written ("/", "//", "/tmp/..", a link to it).
    bool isRootOfTheDisk (const juce::File& folder)
    {
        std::error_code error;
        const auto real = std::filesystem::weakly_canonical (folder.getFullPathName().toStdString(), error);
        return folder.isRoot() || (! error && real == real.root_path());
    }

    // The user's home, or an empty File when there is none to speak of: HOME set but empty
    // or relative, or a home at the root of the disk. The framework would otherwise expand
    // "~/.config" of an empty HOME into "/.config", a folder at the root.
    juce::File userHome()
    {
        if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] != '/')
            return {};

        const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        if (folder.getFullPathName().isEmpty() || isRootOfTheDisk (folder))
            return {};
        return folder;
    }

    juce::File specialLocation (juce::File::SpecialLocationType type)
    {
        if (userHome() == juce::File())
            return {};

        auto folder = juce::File::getSpecialLocation (type);
        if (folder.getFullPathName().isEmpty() || isRootOfTheDisk (folder))
            return {};
        return folder;
    }
}

juce::File SpecialFolders::getApplicationDataFolder()
{
    if (const auto folder = SpecialFolderOverrides::applicationData())
        return *folder;
    return specialLocation (juce::File::userApplicationDataDirectory);
}

juce::File SpecialFolders::getDocumentsFolder()
{
    if (const auto folder = SpecialFolderOverrides::documents())
        return *folder;
    return specialLocation (juce::File::userDocumentsDirectory);
}

juce::String SpecialFolders::getStandaloneSettingsFolderName()
{
    return "~/.config";
}
