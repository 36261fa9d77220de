#pragma once

#include <juce_core/juce_core.h>

/**
    Where plug-ins are installed. Tests point the search at folders of their own with the
    overrides, so they never scan the machine's plug-ins unless they mean to.
*/
namespace PluginFolders
{
    /** VST2 folders: VST_PATH and LXVST_PATH (colon-separated) when set, else ~/.vst,
        ~/.lxvst, /usr/local/lib/vst, /usr/lib/vst and /usr/lib/lxvst; only existing folders,
        each real folder once. */
    juce::FileSearchPath getVst2Folders();

    /** VST3 folders: ~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3 (existing ones). */
    juce::FileSearchPath getVst3Folders();

    /** Replaces the folders above until cleared with an empty optional. */
    void overrideVst2Folders (std::optional<juce::FileSearchPath> folders);
    void overrideVst3Folders (std::optional<juce::FileSearchPath> folders);

    /** The files below `folders` whose names match `pattern`, recursively, following
        symbolic links without looping and listing each real file once. Folders that match
        the pattern (bundles) are listed and not entered. */
    juce::Array<juce::File> findFiles (const juce::FileSearchPath& folders, const juce::String& pattern, bool recursive);

    /** The file's last modification time in milliseconds since 1970, 0 when unreadable. */
    juce::int64 lastWriteTimeMs (const juce::File& file);
}
