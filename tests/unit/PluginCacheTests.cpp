// The plug-in cache keeps the framework's file form: what the framework's list writes is read
// entry for entry, and what is written here the framework's list reads back the same, so a
// cache survives being read and written by either.

#include "hosting/PluginCache.h"

#include <gtest/gtest.h>
#include <set>

namespace
{
    juce::PluginDescription plugin (const juce::String& name, const juce::String& file, int uid, bool instrument,
                                    const juce::String& format = "VST2")
    {
        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name + " (long)";
        d.pluginFormatName = format;
        d.category = instrument ? "Synth" : "Effect";
        d.manufacturerName = "Maker";
        d.version = "1.2";
        d.fileOrIdentifier = file;
        d.uniqueId = uid;
        d.deprecatedUid = uid * 3;
        d.isInstrument = instrument;
        d.lastFileModTime = juce::Time (1700000000000 + uid);
        d.numInputChannels = instrument ? 0 : 2;
        d.numOutputChannels = 2;
        return d;
    }

    /** Each description in the framework's own text, and each blacklisted file, as one set: the
        order of the entries is not part of what a cache says. */
    std::multiset<std::string> contentOf (const juce::XmlElement& knownPlugins)
    {
        juce::KnownPluginList list;
        list.recreateFromXml (knownPlugins);
        std::multiset<std::string> content;
        for (const auto& d : list.getTypes())
            content.insert (d.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString());
        for (const auto& file : list.getBlacklistedFiles())
            content.insert ("blacklisted " + file.toStdString());
        return content;
    }
}

TEST (PluginCache, ReadsAndWritesTheFrameworksFormEntryForEntry)
{
    juce::KnownPluginList framework;
    framework.addType (plugin ("Kars", "/usr/lib/vst/Kars-vst.so", 1, true));
    framework.addType (plugin ("MVerb", "/usr/lib/vst/MVerb-vst.so", 2, false));
    framework.addType (plugin ("Shell A", "/opt/vst/shell.so", 3, true)); // two plug-ins of one file
    framework.addType (plugin ("Shell B", "/opt/vst/shell.so", 4, false));
    framework.addType (plugin ("Synth", "/usr/lib/vst3/Synth.vst3", 5, true, "VST3"));
    framework.addToBlacklist ("/usr/lib/vst/broken.so");
    framework.addToBlacklist ("/usr/lib/vst/empty.so");
    const auto written = framework.createXml();

    PluginCache cache;
    cache.restoreFrom (*written);
    EXPECT_EQ (cache.getTypes().size(), 5u);
    EXPECT_TRUE (cache.isBlacklisted ("/usr/lib/vst/broken.so"));
    EXPECT_FALSE (cache.isBlacklisted ("/usr/lib/vst/Kars-vst.so"));

    const auto rewritten = cache.createXml();
    EXPECT_TRUE (rewritten->hasTagName ("KNOWNPLUGINS"));
    EXPECT_EQ (contentOf (*rewritten), contentOf (*written));

    // The same file and identifiers are one plug-in: the later entry replaces the earlier, as
    // the framework reads it; the blacklist holds each file once.
    auto withRepeats = std::make_unique<juce::XmlElement> (*written);
    auto updated = plugin ("Kars", "/usr/lib/vst/Kars-vst.so", 1, true);
    updated.version = "2.0";
    withRepeats->addChildElement (updated.createXml().release());
    withRepeats->createNewChildElement ("BLACKLISTED")->setAttribute ("id", "/usr/lib/vst/empty.so");
    withRepeats->createNewChildElement ("BLACKLISTTIMES"); // the scanner's own child is not an entry
    cache.restoreFrom (*withRepeats);
    ASSERT_EQ (cache.getTypes().size(), 5u);
    int karsEntries = 0;
    for (const auto& d : cache.getTypes())
        if (d.name == "Kars")
        {
            ++karsEntries;
            EXPECT_EQ (d.version, "2.0");
        }
    EXPECT_EQ (karsEntries, 1);
    EXPECT_EQ (cache.getBlacklistedFiles(), juce::StringArray ({ "/usr/lib/vst/broken.so", "/usr/lib/vst/empty.so" }));

    // Added descriptions and files follow the same rules.
    cache.add (plugin ("Kars", "/usr/lib/vst/Kars-vst.so", 1, true));
    cache.add (plugin ("New", "/usr/lib/vst/new.so", 9, true));
    cache.addToBlacklist ("/usr/lib/vst/broken.so");
    EXPECT_EQ (cache.getTypes().size(), 6u);
    EXPECT_EQ (cache.getBlacklistedFiles().size(), 2);
    cache.retainBlacklisted ([] (const juce::String& file) { return file.endsWith ("empty.so"); });
    EXPECT_FALSE (cache.isBlacklisted ("/usr/lib/vst/broken.so"));
    EXPECT_EQ (cache.getBlacklistedFiles(), juce::StringArray ("/usr/lib/vst/empty.so"));
}
