#pragma once

#include <juce_core/juce_core.h>

#include <set>

/**
    The operating system's half of PluginFolders: where it installs plug-ins and how it names a
    file on disk. Only PluginFolders uses it.
*/
namespace SystemPluginFolders
{
    /** The system's VST2 and VST3 folders, before any override. */
    juce::FileSearchPath vst2();
    juce::FileSearchPath vst3();

    /** The one name of the file on disk (links resolved), to list each real file once. */
    juce::String realPathOf (const juce::File& file);

    /** See PluginFolders::lastWriteTimeMs. */
    juce::int64 lastWriteTimeMs (const juce::File& file);

    /** See PluginFolders. */
    juce::String vst2Extension();
    juce::File vst3ModuleFile (const juce::File& bundle);

    /** Appends `folder` when it exists and its real folder is not in `seen` yet. */
    void addExistingFolder (juce::FileSearchPath& path, std::set<juce::String>& seen, const juce::File& folder);
}
