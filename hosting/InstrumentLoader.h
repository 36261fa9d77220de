#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Creating hosted instruments from descriptions and plug-in files, through the processor's
    plug-in formats, asked in their order. The swap into the processor is the processor's.
*/
namespace InstrumentLoader
{
    /** The format that handles the description (its format name and its file), or null. */
    juce::AudioPluginFormat* findFormatFor (juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description);

    /** A new instance with every bus enabled, set to the given rate and block size (not yet
        prepared); null with a French error text. */
    std::unique_ptr<juce::AudioPluginInstance> createInstrument (juce::AudioPluginFormatManager& formats,
                                                                 const juce::PluginDescription& description,
                                                                 double sampleRate, int blockSize, juce::String& error);

    /** The first instrument in the file, asking every format that might read it; false with
        a French error text when the file holds none or only effects. */
    bool findInstrumentInFile (juce::AudioPluginFormatManager& formats, const juce::File& file,
                               juce::PluginDescription& instrument, juce::String& error);

    /** Whether a description that came from outside (a saved project) names a plug-in file
        that a scan would accept: a known format that reads the file, inside the plug-in
        folders, not the system itself. */
    bool isAcceptableSavedInstrument (juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description);
}
