/*
 * Answers where plug-ins are installed and searches those folders. The folder getters prefer an
 * override and otherwise ask SystemPluginFolders, which also supplies the real paths, file times
 * and extension. The overrides are shared state behind one mutex, whereas each findFiles call
 * keeps its own record of visited folders and seen files.
 */
#include "platform/PluginFolders.h"
#include "platform/SystemPluginFolders.h"

#include <mutex>
#include <set>

namespace
{
    std::mutex overrideMutex;
    std::optional<juce::FileSearchPath> vst2Override, vst3Override;

    void walk (const juce::File& folder, const juce::String& pattern, bool recursive,
               std::set<juce::String>& visitedFolders, std::set<juce::String>& seenFiles,
               juce::Array<juce::File>& results, int depth)
    {
        // The visited set breaks link cycles; the depth cap stops pathological trees.
        if (depth > 32 || ! visitedFolders.insert (SystemPluginFolders::realPathOf (folder)).second)
            return;

        // Lists one level only, since walk does the recursion itself. Hidden entries are left out,
        // but a starting folder is not an entry, so ~/.vst is still searched.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*",
                                                                 juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        {
            const auto file = entry.getFile();
            // Tested before the folder check, so a matching bundle is listed and never entered.
            if (file.getFileName().matchesWildcard (pattern, true))
            {
                // With two links to one file, the first one met is listed, under the link's own
                // path.
                if (seenFiles.insert (SystemPluginFolders::realPathOf (file)).second)
                    results.add (file);
            }
            else if (recursive && entry.isDirectory())
            {
                // Starting folders have depth 0, so folders are read down to depth 32.
                walk (file, pattern, recursive, visitedFolders, seenFiles, results, depth + 1);
            }
        }
    }
}

void SystemPluginFolders::addExistingFolder (juce::FileSearchPath& path, std::set<juce::String>& seen, const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;
    // Keeps the order of the calls: of two paths to one real folder, the first added stays.
    if (seen.insert (realPathOf (folder)).second)
        path.add (folder);
}

namespace PluginFolders
{
    juce::FileSearchPath getVst2Folders()
    {
        {
            const std::lock_guard<std::mutex> lock (overrideMutex);
            // An override holding an empty path still counts and yields no folders. The lock ends
            // with this block, so the system lookup runs without it.
            if (vst2Override.has_value())
                return *vst2Override;
        }
        return SystemPluginFolders::vst2();
    }

    juce::FileSearchPath getVst3Folders()
    {
        {
            const std::lock_guard<std::mutex> lock (overrideMutex);
            if (vst3Override.has_value())
                return *vst3Override;
        }
        return SystemPluginFolders::vst3();
    }

    void overrideVst2Folders (std::optional<juce::FileSearchPath> folders)
    {
        const std::lock_guard<std::mutex> lock (overrideMutex);
        vst2Override = std::move (folders);
    }

    void overrideVst3Folders (std::optional<juce::FileSearchPath> folders)
    {
        const std::lock_guard<std::mutex> lock (overrideMutex);
        vst3Override = std::move (folders);
    }

    juce::Array<juce::File> findFiles (const juce::FileSearchPath& folders, const juce::String& pattern, bool recursive)
    {
        juce::Array<juce::File> results;
        // Shared by all starting folders: with /a and /a/b in a recursive search, b is read once,
        // whichever comes first.
        std::set<juce::String> visitedFolders, seenFiles;
        for (int i = 0; i < folders.getNumPaths(); ++i)
            if (folders[i].isDirectory())
                walk (folders[i], pattern, recursive, visitedFolders, seenFiles, results, 0);
        return results;
    }

    juce::int64 lastWriteTimeMs (const juce::File& file)
    {
        return SystemPluginFolders::lastWriteTimeMs (file);
    }

    juce::String getVst2Extension()
    {
        return SystemPluginFolders::vst2Extension();
    }

    juce::File getVst3ModuleFile (const juce::File& bundle)
    {
        return SystemPluginFolders::vst3ModuleFile (bundle);
    }
}
