// The instrument scan in a process of its own, as the instrument menu runs it: lumvo-scan
// VST2_FOLDER CACHE_FILE scans the plug-ins of VST2_FOLDER (and no VST3 folder) with the plug-in
// cache CACHE_FILE, prints each instrument offered, one a line, then "probed N" with the number
// of files it opened. A plug-in that crashes or hangs the scan takes only this process with it.

#include "hosting/InstrumentScanner.h"
#include "hosting/Vst2LiteFormat.h"
#include "platform/PluginFolders.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: lumvo-scan VST2_FOLDER CACHE_FILE" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    PluginFolders::overrideVst2Folders (juce::FileSearchPath (juce::String (argv[1])));
    PluginFolders::overrideVst3Folders (juce::FileSearchPath());

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new Vst2LiteFormat());
    InstrumentScanner scanner (formats, juce::File (juce::String (argv[2])));
    for (const auto& instrument : scanner.scan())
        std::cout << instrument.name << std::endl;
    std::cout << "probed " << scanner.getFilesProbed() << std::endl;
    return 0;
}
