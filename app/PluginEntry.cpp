#include "engine/TalvikProcessor.h"

// The framework's wrappers create one processor per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TalvikProcessor();
}
