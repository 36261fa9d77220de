#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The operating system's per-user folders. An empty File means the system gave none. */
namespace SpecialFolders
{
    juce::File getApplicationDataFolder();
    juce::File getDocumentsFolder();

    /** The `folderName` the framework's settings file is given for the standalone program's
        settings ("~/.config" here on Linux); empty lets the framework choose (Windows). */
    juce::String getStandaloneSettingsFolderName();

    /** Replaces the two folders above until cleared with empty optionals. Test processes that
        run side by side get folders of their own this way where the system reads the user's
        folders from a store they all share (the Windows registry). */
    void overrideFolders (std::optional<juce::File> applicationData, std::optional<juce::File> documents);
}

/** The overrides, read by each system's form of the two getters. */
namespace SpecialFolderOverrides
{
    std::optional<juce::File> applicationData();
    std::optional<juce::File> documents();
}
