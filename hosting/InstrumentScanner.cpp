/*
 * Keeps a cached list of known plug-ins and probes only the files that are neither blacklisted nor
 * up to date in it. A scan reads the cache, drops outdated blacklist entries, collects candidates,
 * probes them one by one and returns the usable instruments sorted by name. The cache also records
 * crashes: a path is written to it before its probe, and one still there at the next scan is
 * blacklisted. listChanged tells that the list in memory differs from the file and still has to be
 * written.
 */
#include "hosting/InstrumentScanner.h"
#include "platform/PluginFolders.h"
#include "engine/state/GuardedXml.h"

#include <algorithm>

namespace
{
    const char* const probingAttribute = "probing";
    const char* const blacklistTimesTag = "BLACKLISTTIMES";

    juce::AudioPluginFormat* formatNamed (juce::AudioPluginFormatManager& formats, const juce::String& name)
    {
        for (auto* format : formats.getFormats())
            if (format->getName() == name)
                return format;
        return nullptr;
    }

    /** An entry inside a .vst3 bundle is part of that bundle, not a candidate of its own. */
    bool isNestedInBundle (const juce::File& entry, const juce::File& searchFolder)
    {
        // Climbs from the entry's parent, so the entry's own extension does not count: in
        // Synth.vst3/Contents/x/Synth.vst3 the inner file is nested, the outer folder is not. The
        // other conditions end the climb at a root or a missing folder when the search folder is
        // never met.
        for (auto folder = entry.getParentDirectory();
             ! folder.getFullPathName().equalsIgnoreCase (searchFolder.getFullPathName())
                 && folder.getFullPathName().isNotEmpty() && folder.exists() && ! folder.isRoot();
             folder = folder.getParentDirectory())
        {
            if (folder.getFileExtension().equalsIgnoreCase (".vst3"))
                return true;
        }
        return false;
    }

    // Spellings that differ only in case count as one path, so a module reached twice is probed
    // once.
    bool containsIgnoringCase (const juce::StringArray& paths, const juce::String& path)
    {
        for (const auto& p : paths)
            if (p.equalsIgnoreCase (path))
                return true;
        return false;
    }
}

bool comparePluginNames (const juce::PluginDescription& a, const juce::PluginDescription& b)
{
    return a.name.compareIgnoreCase (b.name) < 0;
}

InstrumentScanner::InstrumentScanner (juce::AudioPluginFormatManager& formats, juce::File cache)
    : formatManager (formats), cacheFile (std::move (cache))
{
}

void InstrumentScanner::readCache()
{
    list.clear();
    blacklistTimes.clear();

    if (cacheFile == juce::File() || ! cacheFile.exists())
        return;

    // Anyone may have written the file: it is read through the guarded reader, and a file that
    // is not a cache is no cache. Everything is probed again and the file rewritten whole.
    const auto xml = GuardedXml::parseFile (cacheFile, maxCacheBytes, maxCacheDepth);
    if (xml == nullptr || ! xml->hasTagName ("KNOWNPLUGINS"))
    {
        // Makes the scan replace the unreadable file even if there turns out to be nothing to
        // probe.
        listChanged = true;
        return;
    }

    list.restoreFrom (*xml);

    if (auto* times = xml->getChildByName (blacklistTimesTag))
        for (auto* entry : times->getChildIterator())
            blacklistTimes[entry->getStringAttribute ("id")] = entry->getStringAttribute ("time").getLargeIntValue();

    // A file marked as being probed when the last scan ended took the process down with it.
    const auto crashed = xml->getStringAttribute (probingAttribute);
    // Comes after restoreFrom, which would otherwise replace the list together with this new
    // entry. listChanged then gets the mark off the disk even when no probe follows.
    if (crashed.isNotEmpty())
    {
        blacklist (crashed);
        listChanged = true;
    }
}

// Builds the whole file anew each time, so a call with an empty path also removes the mark of the
// last probe.
void InstrumentScanner::writeCache (const juce::String& probingPath)
{
    if (cacheFile == juce::File())
        return;

    auto xml = list.createXml();
    if (xml == nullptr)
        return;
    if (probingPath.isNotEmpty())
        xml->setAttribute (probingAttribute, probingPath);

    // Prepended from the end: appending walks every earlier child.
    auto* times = xml->createNewChildElement (blacklistTimesTag);
    // Walking backwards while prepending leaves the entries in the container's own order.
    for (auto known = blacklistTimes.rbegin(); known != blacklistTimes.rend(); ++known)
    {
        auto entry = std::make_unique<juce::XmlElement> ("FILE");
        entry->setAttribute ("id", known->first);
        // Stored as text because a 64-bit time does not fit an int attribute.
        entry->setAttribute ("time", juce::String (known->second));
        // The parent element takes ownership, hence the release.
        times->prependChildElement (entry.release());
    }

    cacheFile.getParentDirectory().createDirectory();
    if (xml->writeTo (cacheFile)) // the framework's default text form, written through a temporary file
        ++cacheWrites;
}

void InstrumentScanner::blacklist (const juce::String& path)
{
    list.addToBlacklist (path);
    // The time at blacklisting is what later scans compare with, so both places have to work it
    // out in the same way.
    blacklistTimes[path] = PluginFolders::lastWriteTimeMs (juce::File (juce::File::isAbsolutePath (path) ? path : juce::String()));
}

// An entry lasts as long as its file's time stays the same: blacklisted at 1000 and found at 2000,
// it is dropped and the file can be probed again in this very scan.
void InstrumentScanner::expireChangedBlacklistEntries()
{
    list.retainBlacklisted ([this] (const juce::String& path)
    {
        const auto now = PluginFolders::lastWriteTimeMs (juce::File (juce::File::isAbsolutePath (path) ? path : juce::String()));
        const auto known = blacklistTimes.find (path);
        if (known == blacklistTimes.end())
        {
            blacklistTimes[path] = now; // an entry of an older cache: from now on it is dated
            listChanged = true;
            return true;
        }
        // Compares for equality, so a file put back with an older time is tried again too.
        if (known->second == now)
            return true;
        blacklistTimes.erase (known);
        listChanged = true;
        return false;
    });
}

juce::Array<InstrumentScanner::Candidate> InstrumentScanner::collectCandidates (juce::AudioPluginFormat& vst3,
                                                                                 juce::AudioPluginFormat* vst2) const
{
    juce::Array<Candidate> work;
    juce::StringArray vst3Paths;

    const auto vst3Folders = PluginFolders::getVst3Folders();
    for (int i = 0; i < vst3Folders.getNumPaths(); ++i)
    {
        const auto folder = vst3Folders[i];
        if (! folder.isDirectory())
            continue;
        for (const auto& entry : PluginFolders::findFiles (juce::FileSearchPath (folder.getFullPathName()), "*.vst3", true))
        {
            if (isNestedInBundle (entry, folder) || entry.getFileNameWithoutExtension() == "Lumvo Studio")
                continue;
            // Different entries can resolve to the same module, so duplicates are looked for after
            // this step.
            const auto module = PluginFolders::getVst3ModuleFile (entry).getFullPathName();
            if (! containsIgnoringCase (vst3Paths, module))
                vst3Paths.add (module);
        }
    }
    for (const auto& path : vst3Paths)
        work.add ({ path, &vst3 });

    // VST2 is optional, unlike VST3. The arguments ask for subfolders too, and leave out plug-ins
    // that can only be created asynchronously.
    if (vst2 != nullptr)
        for (const auto& path : vst2->searchPathsForPlugins (vst2->getDefaultLocationsToSearch(), true, false))
            work.add ({ path, vst2 });

    return work;
}

juce::Array<juce::PluginDescription> InstrumentScanner::scan()
{
    filesProbed = 0;
    cacheWrites = 0;
    listChanged = false;

    auto* vst3 = formatNamed (formatManager, "VST3");
    auto* vst2 = formatNamed (formatManager, "VST2");
    // Returns before the cache is read, so the file on disk stays as it is.
    if (vst3 == nullptr)
        return {};

    readCache();
    // Has to run before the loop, which skips whatever is still blacklisted.
    expireChangedBlacklistEntries();

    for (const auto& candidate : collectCandidates (*vst3, vst2))
    {
        if (list.isBlacklisted (candidate.path))
            continue;
        if (list.isListingUpToDate (candidate.path, *candidate.format))
            continue;

        // The mark is on disk before the plug-in's code runs.
        writeCache (candidate.path);
        juce::OwnedArray<juce::PluginDescription> found;
        candidate.format->findAllTypesForFile (found, candidate.path);
        ++filesProbed;
        bool foundAny = false;
        for (const auto* description : found)
            if (description != nullptr)
            {
                list.add (*description);
                foundAny = true;
            }
        // A file that yields nothing is blacklisted like one that crashed, which spares a new
        // probe at every scan until the file changes.
        if (! foundAny)
            blacklist (candidate.path);
        // The write below saves all earlier changes as well, so none is left for the end. Each
        // probe costs two writes, one with the mark and one without: three probes make six.
        listChanged = false;
        writeCache ({});
    }

    // Reached with the flag still set only when something changed and no probe wrote it out, such
    // as an expired entry whose file is gone.
    if (listChanged)
        writeCache ({});

    return offeredInstruments();
}

// Filters without altering the list: effects and files that are gone stay cached and are just not
// offered.
juce::Array<juce::PluginDescription> InstrumentScanner::offeredInstruments() const
{
    juce::Array<juce::PluginDescription> result;
    for (const auto& d : list.getTypes())
    {
        const juce::File file (juce::File::isAbsolutePath (d.fileOrIdentifier) ? d.fileOrIdentifier : juce::String());
        if (d.isInstrument && file != juce::File() && file.exists() && d.name != "Lumvo Studio")
            result.add (d);
    }
    std::sort (result.begin(), result.end(), comparePluginNames);
    return result;
}
