#pragma once

#include "hosting/PluginCache.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <map>

/** True when the first name sorts before the second, ignoring case. */
bool comparePluginNames (const juce::PluginDescription& a, const juce::PluginDescription& b);

/**
    Finds the installed VST3 and VST2 instruments and keeps what it learned in the plug-in
    cache file, so that unchanged plug-ins are not opened again. The scan runs in the host's
    process: the file being probed is marked in the cache before it is opened, so a plug-in
    that crashes the process is blacklisted at the next scan instead of crashing it again;
    the cache is written after every newly probed file; a blacklisted file is probed again
    once its modification time changes. A cache file that is not one (damaged, or written to
    hang or crash its reader) is read as no cache: everything is probed again and the file
    is rewritten whole.
*/
class InstrumentScanner
{
public:
    InstrumentScanner (juce::AudioPluginFormatManager& formats, juce::File cacheFile);

    /** Scans (message thread) and returns every known, still present instrument, sorted by name. */
    juce::Array<juce::PluginDescription> scan();

    /** What the last scan did, for tests and figures. */
    int getFilesProbed() const noexcept { return filesProbed; }
    int getCacheWrites() const noexcept { return cacheWrites; }

    /** Caches larger or nested deeper than this are damaged or hostile and read as empty. */
    static constexpr juce::int64 maxCacheBytes = 16 * 1024 * 1024;
    static constexpr int maxCacheDepth = 16;

private:
    struct Candidate { juce::String path; juce::AudioPluginFormat* format; };

    void readCache();
    void writeCache (const juce::String& probingPath);
    void expireChangedBlacklistEntries();
    void blacklist (const juce::String& path);
    juce::Array<Candidate> collectCandidates (juce::AudioPluginFormat& vst3, juce::AudioPluginFormat* vst2) const;
    juce::Array<juce::PluginDescription> offeredInstruments() const;

    juce::AudioPluginFormatManager& formatManager;
    juce::File cacheFile;
    PluginCache list;
    std::map<juce::String, juce::int64> blacklistTimes;
    int filesProbed = 0, cacheWrites = 0;
    bool listChanged = false;
};
