/*
 * Turns plug-in files on disk into descriptions and descriptions into running instances. A scan
 * passes through searchPathsForPlugins, which only lists candidate paths, then
 * findAllTypesForFile, which loads one file, probes it and releases it again. The modification
 * time stored there is what pluginNeedsRescanning later compares. createPluginInstance loads the
 * file anew, so nothing from the probe stays in use.
 */
#include "hosting/Vst2LiteFormat.h"
#include "hosting/Vst2Instance.h"
#include "hosting/Vst2Plugin.h"
#include "platform/PluginFolders.h"

namespace
{
    // An empty or relative path gives the empty File, which never exists, so such a path isn't
    // resolved against the current directory.
    juce::File fileOf (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }
}

bool Vst2LiteFormat::isExcludedPluginFile (const juce::String& path)
{
    return fileOf (path).getFileName().startsWithIgnoreCase ("FL Studio");
}

bool Vst2LiteFormat::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    const auto file = fileOf (fileOrIdentifier);
    // The extension comes with its dot: ".so" becomes "so" before the comparison, and ".DLL"
    // matches "dll".
    return fileOrIdentifier.isNotEmpty() && file.existsAsFile()
        && file.getFileExtension().substring (1).equalsIgnoreCase (PluginFolders::getVst2Extension());
}

juce::String Vst2LiteFormat::getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier)
{
    return juce::File (fileOrIdentifier).getFileNameWithoutExtension();
}

bool Vst2LiteFormat::pluginNeedsRescanning (const juce::PluginDescription& description)
{
    // Any difference counts, so a file replaced by an older copy is rescanned too.
    const auto modified = PluginFolders::lastWriteTimeMs (fileOf (description.fileOrIdentifier));
    return description.lastFileModTime.toMilliseconds() != modified;
}

bool Vst2LiteFormat::doesPluginStillExist (const juce::PluginDescription& description)
{
    return description.fileOrIdentifier.isNotEmpty() && fileOf (description.fileOrIdentifier).existsAsFile();
}

juce::StringArray Vst2LiteFormat::searchPathsForPlugins (const juce::FileSearchPath& folders, bool recursive, bool)
{
    juce::StringArray results;
    for (const auto& file : PluginFolders::findFiles (folders, "*." + PluginFolders::getVst2Extension(), recursive))
    {
        // A folder whose name ends in the extension matches the search as well, but a VST2 plug-in
        // is a single file.
        if (file.isDirectory() || isExcludedPluginFile (file.getFullPathName()))
            continue;
        results.addIfNotAlreadyThere (file.getFullPathName());
    }
    return results;
}

juce::FileSearchPath Vst2LiteFormat::getDefaultLocationsToSearch()
{
    return PluginFolders::getVst2Folders();
}

void Vst2LiteFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& path)
{
    // Both checks come before the library is opened, because opening it already runs its code.
    if (! fileMightContainThisPluginType (path) || isExcludedPluginFile (path))
        return;

    const auto file = fileOf (path);
    auto module = DynamicLibrary::open (file);
    if (module == nullptr)
        return;

    Vst2ProbeInfo info;
    bool answered = false;
    if (auto entryPoint = getVst2EntryPoint (module))
        answered = probeVst2Plugin (entryPoint, info);
    // The probe has closed the plug-in and info holds copies, so nothing below needs the library.
    DynamicLibrary::release (module);

    // A shell is a container for other plug-ins and gets no description.
    if (! answered || info.category == vst2::kPlugCategShell)
        return;

    auto name = juce::String::fromUTF8 (info.name).trim();
    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    auto* d = new juce::PluginDescription();
    d->name = name;
    d->descriptiveName = name;
    d->pluginFormatName = getName();
    d->isInstrument = (info.flags & vst2::effFlagsIsSynth) != 0 || info.category == vst2::kPlugCategSynth;
    d->category = d->isInstrument ? "Synth" : "Effect";
    d->manufacturerName = juce::String::fromUTF8 (info.vendor).trim();
    d->version = juce::String (info.version);
    d->fileOrIdentifier = file.getFullPathName();
    // Must come from the same function as in pluginNeedsRescanning, or unchanged files would look
    // modified.
    d->lastFileModTime = juce::Time (PluginFolders::lastWriteTimeMs (file));
    d->lastInfoUpdateTime = juce::Time::getCurrentTime();
    d->uniqueId = info.uniqueId;
    d->deprecatedUid = info.uniqueId;
    // A reported count of -1 is stored as 0.
    d->numInputChannels = juce::jmax (0, info.numInputs);
    d->numOutputChannels = juce::jmax (0, info.numOutputs);
    d->hasSharedContainer = false;
    d->hasARAExtension = false;
    // The OwnedArray takes ownership of the raw pointer.
    results.add (d);
}

void Vst2LiteFormat::createPluginInstance (const juce::PluginDescription& description, double sampleRate,
                                           int blockSize, PluginCreationCallback callback)
{
    // The callback runs before this method returns; on failure it gets a null instance and the
    // error text.
    juce::String error;
    auto instance = loadVst2Plugin (description, sampleRate, blockSize, error);
    callback (std::move (instance), error);
}
