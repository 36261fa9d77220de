/*
 * Holds replacements for two special folders behind one mutex; the getters return copies, empty
 * when no replacement is set.
 */
#include "platform/SpecialFolders.h"

#include <mutex>

namespace
{
    std::mutex overrideMutex;
    std::optional<juce::File> applicationDataOverride, documentsOverride;
}

// Each call sets both, so passing an empty optional for one clears it even if only the other was
// meant to change.
void SpecialFolders::overrideFolders (std::optional<juce::File> applicationData, std::optional<juce::File> documents)
{
    const std::lock_guard<std::mutex> lock (overrideMutex);
    applicationDataOverride = std::move (applicationData);
    documentsOverride = std::move (documents);
}

std::optional<juce::File> SpecialFolderOverrides::applicationData()
{
    const std::lock_guard<std::mutex> lock (overrideMutex);
    return applicationDataOverride;
}

std::optional<juce::File> SpecialFolderOverrides::documents()
{
    const std::lock_guard<std::mutex> lock (overrideMutex);
    return documentsOverride;
}
