/*
 * Keeps descriptions in one vector and finds them through two maps of indices into it, one by
 * identity and one by file. Entries are appended or overwritten in place and go away only when
 * everything is cleared, so stored indices stay valid. The blacklist is an ordered array with a
 * set beside it for quick lookups, and both must change together.
 */
#include "hosting/PluginCache.h"

juce::String PluginCache::identityOf (const juce::PluginDescription& d)
{
    // The framework's duplicate test: the same file and the same two identifiers.
    return d.fileOrIdentifier + "\n" + juce::String::toHexString (d.deprecatedUid) + ":" + juce::String::toHexString (d.uniqueId);
}

void PluginCache::clear()
{
    types.clear();
    typeByIdentity.clear();
    typesByFile.clear();
    blacklist.clear();
    blacklistSet.clear();
}

void PluginCache::add (const juce::PluginDescription& description)
{
    // The index offered is the slot push_back fills below. On a duplicate the map keeps the old
    // index, and as the identity contains the file, typesByFile still holds.
    const auto [known, isNew] = typeByIdentity.try_emplace (identityOf (description), types.size());
    if (! isNew)
    {
        types[known->second] = description;
        return;
    }
    typesByFile[description.fileOrIdentifier].push_back (types.size());
    types.push_back (description);
}

void PluginCache::addToBlacklist (const juce::String& file)
{
    if (blacklistSet.insert (file).second)
        blacklist.add (file);
}

void PluginCache::restoreFrom (const juce::XmlElement& knownPlugins)
{
    clear();
    for (auto* child : knownPlugins.getChildIterator())
    {
        if (child->hasTagName ("BLACKLISTED"))
        {
            addToBlacklist (child->getStringAttribute ("id"));
            continue;
        }
        juce::PluginDescription description;
        if (description.loadFromXml (*child))
            add (description);
    }
}

std::unique_ptr<juce::XmlElement> PluginCache::createXml() const
{
    // Built from the end with prepends: appending a child element walks all the earlier ones.
    auto xml = std::make_unique<juce::XmlElement> ("KNOWNPLUGINS");
    // With descriptions A, B and blacklisted X, Y the prepends run Y, X, B, A, which leaves A, B,
    // X, Y.
    for (int i = blacklist.size(); --i >= 0;)
    {
        auto entry = std::make_unique<juce::XmlElement> ("BLACKLISTED");
        entry->setAttribute ("id", blacklist[i]);
        xml->prependChildElement (entry.release());
    }
    for (auto d = types.rbegin(); d != types.rend(); ++d)
        xml->prependChildElement (d->createXml().release());
    return xml;
}

bool PluginCache::isListingUpToDate (const juce::String& fileOrIdentifier, juce::AudioPluginFormat& format) const
{
    const auto found = typesByFile.find (fileOrIdentifier);
    if (found == typesByFile.end() || found->second.empty())
        return false;
    // One stale description is enough to have the whole file probed again.
    for (const auto index : found->second)
        if (format.pluginNeedsRescanning (types[index]))
            return false;
    return true;
}
