// Cost of opening the instrument menu with a large plug-in cache: one whole scan (the cache file
// read, every candidate checked against it, the offered instruments listed) with nothing new to
// probe, for caches of 5,000 to 80,000 known plug-ins or blacklisted files and for the largest
// cache file read at all, and the same scan when one new file is probed, which writes the cache
// twice. The plug-in
// folders are empty or hold that one file, so only the cache is measured. Time per iteration is
// the wait at one opening, shown in the label; a time that grows with the entries alone (and not
// their square) is a reading in linear time.

#include "hosting/InstrumentScanner.h"
#include "hosting/Vst2LiteFormat.h"
#include "platform/PluginFolders.h"
#include "tests/support/TestSystem.h"

#include <benchmark/benchmark.h>

namespace
{
    /** Empty plug-in folders in a temporary folder of this process's own, in place of the
        machine's, and the cache file. */
    struct ScanSandbox
    {
        ScanSandbox()
        {
            if (root == juce::File())
                return;
            vst2.createDirectory();
            vst3.createDirectory();
            PluginFolders::overrideVst2Folders (juce::FileSearchPath (vst2.getFullPathName()));
            PluginFolders::overrideVst3Folders (juce::FileSearchPath (vst3.getFullPathName()));
            formats.addFormat (new juce::VST3PluginFormat());
            formats.addFormat (new Vst2LiteFormat());
        }
        ~ScanSandbox()
        {
            if (root == juce::File())
                return;
            PluginFolders::overrideVst2Folders (std::nullopt);
            PluginFolders::overrideVst3Folders (std::nullopt);
            root.deleteRecursively();
        }

        juce::File root = TestSystem::makeScratchFolder ("lumvo-bench-plugins-");
        juce::File vst2 = root.getChildFile ("vst");
        juce::File vst3 = root.getChildFile ("vst3");
        juce::File cacheFile = root.getChildFile ("plugin_cache.xml");
        juce::AudioPluginFormatManager formats;
    };

    /** Times the scans for the table's label: milliseconds a scan and the cache's size. */
    struct ScanClock
    {
        juce::Array<juce::PluginDescription> scan (InstrumentScanner& scanner)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            auto result = scanner.scan();
            totalMs += juce::Time::getMillisecondCounterHiRes() - start;
            ++scans;
            return result;
        }

        void label (benchmark::State& state, int entries, juce::int64 bytes) const
        {
            if (scans > 0)
                state.SetLabel ((juce::String (totalMs / scans, 1) + " ms a scan, " + juce::String (entries) + " entries, "
                                 + juce::String (juce::roundToInt ((double) bytes / 1024.0)) + " KB").toStdString());
        }

        double totalMs = 0.0;
        int scans = 0;
    };

    enum class Entries { plugins, blacklisted };

    /** A cache of `entries` distinct plug-ins (instruments and effects) or blacklisted files,
        all of files that are gone, as short as the framework's reader takes them; the text is
        built directly, not through an element tree. */
    juce::int64 writeCache (const juce::File& file, int entries, Entries kind)
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KNOWNPLUGINS>\r\n";
        for (int i = 0; i < entries; ++i)
            if (kind == Entries::plugins)
                text << "<PLUGIN name=\"P" << i << "\" format=\"VST2\" file=\"/gone/" << i << ".so\" uid=\""
                     << juce::String::toHexString (i) << "\" isInstrument=\"" << (i % 2) << "\"/>\r\n";
            else
                text << "<BLACKLISTED id=\"/gone/" << i << ".so\"/>\r\n";
        text << "</KNOWNPLUGINS>\r\n";
        file.replaceWithData (text.getData(), text.getDataSize());
        return file.getSize();
    }

    void pluginCacheScan (benchmark::State& state, Entries kind)
    {
        ScanSandbox sandbox;
        if (sandbox.root == juce::File())
            return state.SkipWithError ("no temporary folder");
        const int entries = (int) state.range (0);
        const auto bytes = writeCache (sandbox.cacheFile, entries, kind);
        {
            InstrumentScanner first (sandbox.formats, sandbox.cacheFile);
            first.scan(); // dates what needs it and writes the cache once, as the first opening would
        }
        ScanClock clock;
        for (auto _ : state)
        {
            InstrumentScanner scanner (sandbox.formats, sandbox.cacheFile);
            benchmark::DoNotOptimize (clock.scan (scanner));
            if (scanner.getCacheWrites() != 0)
                state.SkipWithError ("an unchanged cache was written again");
        }
        state.counters["entries"] = entries;
        state.counters["cache_KB"] = (double) bytes / 1024.0;
        clock.label (state, entries, bytes);
    }

    /** The largest cache file read (16 MB) of the shortest distinct entries. */
    void pluginCacheScanLargestFile (benchmark::State& state)
    {
        ScanSandbox sandbox;
        if (sandbox.root == juce::File())
            return state.SkipWithError ("no temporary folder");
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KNOWNPLUGINS>";
        int entries = 0;
        for (; text.getDataSize() + 40 < (size_t) InstrumentScanner::maxCacheBytes; ++entries)
            text << "<PLUGIN file=\"" << entries << "\"/>";
        text << "</KNOWNPLUGINS>";
        sandbox.cacheFile.replaceWithData (text.getData(), text.getDataSize());
        ScanClock clock;
        for (auto _ : state)
        {
            InstrumentScanner scanner (sandbox.formats, sandbox.cacheFile);
            benchmark::DoNotOptimize (clock.scan (scanner));
        }
        state.counters["entries"] = entries;
        state.counters["cache_KB"] = (double) text.getDataSize() / 1024.0;
        clock.label (state, entries, (juce::int64) text.getDataSize());
    }

    /** One new file in the VST2 folder (not a plug-in: it is blacklisted) is probed at every
        scan: its modification time changes each time. */
    void pluginCacheScanProbingOneFile (benchmark::State& state, Entries kind)
    {
        ScanSandbox sandbox;
        if (sandbox.root == juce::File())
            return state.SkipWithError ("no temporary folder");
        const int entries = (int) state.range (0);
        const auto bytes = writeCache (sandbox.cacheFile, entries, kind);
        const auto newFile = sandbox.vst2.getChildFile ("new." + PluginFolders::getVst2Extension());
        newFile.replaceWithText ("not a plug-in");
        auto stamp = juce::Time::getCurrentTime();
        ScanClock clock;
        for (auto _ : state)
        {
            state.PauseTiming();
            stamp = stamp + juce::RelativeTime::seconds (2);
            newFile.setLastModificationTime (stamp);
            state.ResumeTiming();

            InstrumentScanner scanner (sandbox.formats, sandbox.cacheFile);
            benchmark::DoNotOptimize (clock.scan (scanner));
            if (scanner.getFilesProbed() != 1)
                state.SkipWithError ("the new file was not probed");
        }
        state.counters["entries"] = entries;
        clock.label (state, entries, bytes);
    }
}

#define LUMVO_CACHE_SIZES Arg (5000)->Arg (10000)->Arg (20000)->Arg (40000)->Arg (80000)->Unit (benchmark::kMillisecond)
BENCHMARK_CAPTURE (pluginCacheScan, plugins, Entries::plugins)->LUMVO_CACHE_SIZES;
BENCHMARK_CAPTURE (pluginCacheScan, blacklisted, Entries::blacklisted)->LUMVO_CACHE_SIZES;
BENCHMARK (pluginCacheScanLargestFile)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (pluginCacheScanProbingOneFile, plugins, Entries::plugins)->LUMVO_CACHE_SIZES;
BENCHMARK_CAPTURE (pluginCacheScanProbingOneFile, blacklisted, Entries::blacklisted)->LUMVO_CACHE_SIZES;
