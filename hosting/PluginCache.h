#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <unordered_map>
#include <unordered_set>
#include <vector>

/**
    What the instrument scan knows of the installed plug-ins: one description per plug-in, and
    the files that were probed and gave nothing. It reads and writes the framework's known-plug-in
    form ("KNOWNPLUGINS" with one "PLUGIN" per description and one "BLACKLISTED" per file), but
    keeps the entries indexed by file: the framework's list compares each entry it adds with every
    earlier one, so a cache of many thousand entries took minutes to read at every scan. Reading,
    looking up and writing here take time in proportion to the cache's size. Message thread.
*/
class PluginCache
{
public:
    void clear();

    /** Replaces the content with the PLUGIN and BLACKLISTED children of a KNOWNPLUGINS element;
        other children are left to the caller. A description of the same file and identifiers as
        an earlier one replaces it, as in the framework's list. */
    void restoreFrom (const juce::XmlElement& knownPlugins);

    /** The framework's form: every description, then every blacklisted file. */
    std::unique_ptr<juce::XmlElement> createXml() const;

    /** Adds a description, or replaces the one of the same file and identifiers. */
    void add (const juce::PluginDescription& description);

    /** True when the file has descriptions and the format needs to rescan none of them. */
    bool isListingUpToDate (const juce::String& fileOrIdentifier, juce::AudioPluginFormat& format) const;

    const std::vector<juce::PluginDescription>& getTypes() const noexcept { return types; }

    bool isBlacklisted (const juce::String& file) const { return blacklistSet.count (file) != 0; }
    void addToBlacklist (const juce::String& file);

    /** The blacklisted files in the order they were added. */
    const juce::StringArray& getBlacklistedFiles() const noexcept { return blacklist; }

    /** Keeps only the blacklisted files for which `keep` is true, in one pass. */
    template <typename Predicate>
    void retainBlacklisted (Predicate keep)
    {
        juce::StringArray kept;
        for (const auto& file : blacklist)
            if (keep (file))
                kept.add (file);
            else
                blacklistSet.erase (file);
        blacklist = std::move (kept);
    }

private:
    static juce::String identityOf (const juce::PluginDescription& d);

    std::vector<juce::PluginDescription> types;
    std::unordered_map<juce::String, size_t> typeByIdentity;
    std::unordered_map<juce::String, std::vector<size_t>> typesByFile;
    juce::StringArray blacklist;
    std::unordered_set<juce::String> blacklistSet;
};
