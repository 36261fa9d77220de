#include "platform/PlatformTexts.h"
#include "platform/PluginFolders.h"

juce::File PlatformTexts::pluginChooserFolder()
{
#if JUCE_WINDOWS
    return juce::File ("C:\\Program Files\\Common Files\\VST3");
#else
    // The user's VST3 folder, then the system's, whichever exists first.
    const auto folders = PluginFolders::getVst3Folders();
    for (int i = 0; i < folders.getNumPaths(); ++i)
        if (folders[i].isDirectory())
            return folders[i];
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
#endif
}
