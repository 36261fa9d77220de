/*
 * Keeps one process-wide map from each owner to the full path it has claimed, read and changed
 * only under a mutex.
 */
#include "engine/state/TakeFileClaims.h"

#include <map>
#include <mutex>

namespace
{
    std::mutex claimsMutex;
    std::map<const void*, juce::String>& claims()
    {
        static std::map<const void*, juce::String> byOwner;
        return byOwner;
    }
}

bool TakeFileClaims::claim (const void* owner, const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (claimsMutex);
    auto& all = claims();
    const auto path = file.getFullPathName();
    // A refusal returns before the map changes, so the owner's earlier entry stays. Claiming its
    // own path again succeeds.
    if (path.isNotEmpty())
        for (const auto& [other, claimed] : all)
            if (other != owner && claimed == path)
                return false;

    if (path.isEmpty())
        all.erase (owner);
    else
        all[owner] = path;
    return true;
}

void TakeFileClaims::release (const void* owner)
{
    const std::lock_guard<std::mutex> lock (claimsMutex);
    claims().erase (owner);
}
