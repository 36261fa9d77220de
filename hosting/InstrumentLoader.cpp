/*
 * Finds the plug-in format that can read a description or a file, and creates instruments through
 * it. Creation and the check of saved descriptions share findFormatFor, while the search in a file
 * asks the formats directly because it has no description yet. Nothing found comes back as null or
 * false, with an error text except from findFormatFor and the check.
 */
#include "hosting/InstrumentLoader.h"
#include "hosting/Vst2LiteFormat.h"
#include "platform/PluginFolders.h"

namespace InstrumentLoader
{
    // Both the name and the file have to match. The format stays owned by the manager, so callers
    // must not delete it.
    juce::AudioPluginFormat* findFormatFor (juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description)
    {
        for (auto* format : formats.getFormats())
            if (format->getName() == description.pluginFormatName
                && format->fileMightContainThisPluginType (description.fileOrIdentifier))
                return format;
        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstrument (juce::AudioPluginFormatManager& formats,
                                                                 const juce::PluginDescription& description,
                                                                 double sampleRate, int blockSize, juce::String& error)
    {
        // Refused by name before a format is asked to create anything.
        if (description.name == "Lumvo Studio")
        {
            error = "Impossible de charger Lumvo Studio dans lui-meme.";
            return nullptr;
        }

        auto* format = findFormatFor (formats, description);
        if (format == nullptr)
        {
            error = "Aucun format de plugin ne sait ouvrir " + juce::File (description.fileOrIdentifier).getFileName();
            return nullptr;
        }

        juce::String formatError;
        auto instance = format->createInstanceFromDescription (description, sampleRate, blockSize, formatError);
        if (instance == nullptr)
        {
            // The format's own text is preferred; the general one covers a format that fails
            // without saying why.
            error = formatError.isNotEmpty() ? formatError
                                             : "Impossible d'ouvrir " + juce::File (description.fileOrIdentifier).getFileName();
            return nullptr;
        }

        // The processor's swap prepares it before anyone can hear it.
        instance->enableAllBuses();
        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        return instance;
    }

    bool findInstrumentInFile (juce::AudioPluginFormatManager& formats, const juce::File& file,
                               juce::PluginDescription& instrument, juce::String& error)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        // A bundle is resolved to its module file first, as the scanner does, so both hand the
        // formats the same kind of path.
        const auto module = PluginFolders::getVst3ModuleFile (file).getFullPathName();
        for (auto* format : formats.getFormats())
            if (format->fileMightContainThisPluginType (module))
                format->findAllTypesForFile (found, module);

        // Has to come before the message at the end, which reads found[0].
        if (found.isEmpty())
        {
            error = "Aucun plugin lisible dans " + file.getFileName();
            return false;
        }

        for (auto* d : found)
        {
            if (d->isInstrument)
            {
                // Copied out, because the array deletes its descriptions on return.
                instrument = *d;
                return true;
            }
        }

        error = found[0]->name + " est un effet, pas un synthe : Lumvo Studio ne peut charger que des instruments.";
        return false;
    }

    // Checks names, paths and folders without creating an instance.
    bool isAcceptableSavedInstrument (juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description)
    {
        if (description.name == "Lumvo Studio" || findFormatFor (formats, description) == nullptr)
            return false;

        // A path that is not absolute becomes an empty File, which the next test refuses.
        const juce::File file (juce::File::isAbsolutePath (description.fileOrIdentifier) ? description.fileOrIdentifier
                                                                                         : juce::String());
        if (file == juce::File() || file.getFileNameWithoutExtension() == "Lumvo Studio"
            || Vst2LiteFormat::isExcludedPluginFile (file.getFullPathName()))
            return false;

        // Only the format name "VST2" selects the VST2 folders; any other accepted format is held
        // to the VST3 ones.
        const auto folders = description.pluginFormatName == "VST2" ? PluginFolders::getVst2Folders()
                                                                    : PluginFolders::getVst3Folders();
        // A plug-in in a subfolder, at whatever depth, counts as inside.
        for (int i = 0; i < folders.getNumPaths(); ++i)
            if (file.isAChildOf (folders[i]))
                return true;
        return false;
    }
}
