#include "Vst2LiteFormat.h"

juce::String Vst2LiteFormat::getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier)
{
    return juce::File (fileOrIdentifier).getFileNameWithoutExtension();
}

void Vst2LiteFormat::createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback)
{
    callback (nullptr, "Ce plugin VST2 ne peut pas etre charge.");
}
