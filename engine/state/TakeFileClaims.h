#pragma once

#include <juce_core/juce_core.h>

/**
    Which live instance writes which take .mid file. A project or preset restored into two
    instances names one file for both; the second to claim it gets none and writes a new
    dated file of its own, so the two never overwrite each other's take. Any thread.
*/
namespace TakeFileClaims
{
    /** Claims `file` for `owner` (dropping the owner's earlier claim); false when another
        live owner holds it. An empty file only drops the owner's claim. */
    bool claim (const void* owner, const juce::File& file);

    /** Drops every claim of `owner` (its destructor). */
    void release (const void* owner);
}
