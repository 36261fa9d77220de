#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The system's own lightweight VST 2.4 host, as a plug-in format of the framework. It
    says where VST2 plug-ins live, which files may be ones, what a file holds (by loading
    it and asking the plug-in), whether a known plug-in needs a rescan, and creates
    instances. A plug-in is identified by the full path of its shared library.
*/
class Vst2LiteFormat : public juce::AudioPluginFormat
{
public:
    juce::String getName() const override { return "VST2"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& fileOrIdentifier) override;
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override;
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override;
    bool pluginNeedsRescanning (const juce::PluginDescription&) override;
    bool doesPluginStillExist (const juce::PluginDescription&) override;
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return false; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool recursive, bool allowAsync) override;
    juce::FileSearchPath getDefaultLocationsToSearch() override;
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    /** Files of another program that are never loaded: the DLLs of FL Studio. */
    static bool isExcludedPluginFile (const juce::String& path);

protected:
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override;
};
