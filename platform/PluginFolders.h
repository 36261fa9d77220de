#pragma once

#include <juce_core/juce_core.h>

/**
    Where plug-ins are installed. Tests point the search at folders of their own with the
    overrides, so they never scan the machine's plug-ins unless they mean to.
*/
namespace PluginFolders
{
    /** VST2 folders, only existing ones, each real folder once. Linux: VST_PATH and LXVST_PATH
        (colon-separated) when set, else ~/.vst, ~/.lxvst, /usr/local/lib/vst, /usr/lib/vst and
        /usr/lib/lxvst. Windows: VSTPlugins, Steinberg/VSTPlugins, Common Files/VST2 and
        Common Files/Steinberg/VST2 under Program Files, then the folder named by the registry
        value HKEY_LOCAL_MACHINE\SOFTWARE\VST\VSTPluginsPath. */
    juce::FileSearchPath getVst2Folders();

    /** VST3 folders (existing ones). Linux: ~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3.
        Windows: Common Files/VST3 under Program Files. */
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

    /** The file extension of a VST2 plug-in, without its dot: "so" on Linux, "dll" on Windows. */
    juce::String getVst2Extension();

    /** The file the framework's VST3 format opens for the bundle at `bundle`: the bundle folder
        itself on Linux, the module inside it (Contents/x86_64-win/NAME.vst3) on Windows, where
        the framework accepts only that file. Anything else comes back as it is. */
    juce::File getVst3ModuleFile (const juce::File& bundle);
}
