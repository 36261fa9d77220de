/*
 * Builds the lists of plug-in folders and searches them for files. An override, when set, replaces
 * a whole list; otherwise existing folders are collected in order of preference. Folders and files
 * are compared by their resolved paths, held in sets, so links and overlapping roots do not
 * produce duplicates. The first spelling met is the one kept.
 */
#include "PluginFolders.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace
{
    // Guards both overrides; the getters return a copy made under the lock.
    std::mutex overrideMutex;
    std::optional<juce::FileSearchPath> vst2Override, vst3Override;

    juce::String realPathOf (const juce::File& file)
    {
        char resolved[PATH_MAX];
        if (realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr)
            return juce::String::fromUTF8 (resolved);
        // A path that cannot be resolved, such as a dangling link, stands for itself.
        return file.getFullPathName();
    }

    void addExistingFolder (juce::FileSearchPath& path, std::set<juce::String>& seen, const juce::File& folder)
    {
        if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
            return;
        // If /usr/lib/vst links to /usr/local/lib/vst, the second insert fails and the folder is
        // listed once.
        if (seen.insert (realPathOf (folder)).second)
            path.add (folder);
    }

    void addColonList (juce::FileSearchPath& path, std::set<juce::String>& seen, const char* variable)
    {
        const auto* value = std::getenv (variable);
        if (value == nullptr)
            return;
        // Empty and relative entries are skipped: "/a::b:/c" leaves /a and /c.
        for (const auto& entry : juce::StringArray::fromTokens (juce::String::fromUTF8 (value), ":", ""))
            if (juce::File::isAbsolutePath (entry))
                addExistingFolder (path, seen, juce::File (entry));
    }

    juce::File homeChild (const char* name)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        // The empty File returned here is ignored by addExistingFolder, so no folder at the root
        // of the disk is searched by mistake.
        if (home.getFullPathName().isEmpty() || home.isRoot())
            return {};
        return home.getChildFile (name);
    }

    void walk (const juce::File& folder, const juce::String& pattern, bool recursive,
               std::set<juce::String>& visitedFolders, std::set<juce::String>& seenFiles,
               juce::Array<juce::File>& results, int depth)
    {
        // The visited set breaks link cycles; the depth cap stops pathological trees.
        if (depth > 32 || ! visitedFolders.insert (realPathOf (folder)).second)
            return;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*",
                                                                 juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        {
            const auto file = entry.getFile();
            // Case is ignored, so "Synth.SO" matches "*.so". The name is tested before the kind,
            // which is why a matching folder is listed and not entered.
            if (file.getFileName().matchesWildcard (pattern, true))
            {
                if (seenFiles.insert (realPathOf (file)).second)
                    results.add (file);
            }
            else if (recursive && entry.isDirectory())
            {
                walk (file, pattern, recursive, visitedFolders, seenFiles, results, depth + 1);
            }
        }
    }
}

namespace PluginFolders
{
    juce::FileSearchPath getVst2Folders()
    {
        {
            const std::lock_guard<std::mutex> lock (overrideMutex);
            if (vst2Override.has_value())
                return *vst2Override;
        }

        juce::FileSearchPath path;
        std::set<juce::String> seen;
        addColonList (path, seen, "VST_PATH");
        addColonList (path, seen, "LXVST_PATH");
        // Variables that name no existing folder count as unset, and the standard folders are
        // used.
        if (path.getNumPaths() > 0)
            return path;

        // The home folders come first, so a plug-in reachable from two places is listed under the
        // user's path.
        addExistingFolder (path, seen, homeChild (".vst"));
        addExistingFolder (path, seen, homeChild (".lxvst"));
        for (const char* folder : { "/usr/local/lib/vst", "/usr/lib/vst", "/usr/lib/lxvst" })
            addExistingFolder (path, seen, juce::File (folder));
        return path;
    }

    juce::FileSearchPath getVst3Folders()
    {
        {
            const std::lock_guard<std::mutex> lock (overrideMutex);
            if (vst3Override.has_value())
                return *vst3Override;
        }

        juce::FileSearchPath path;
        std::set<juce::String> seen;
        addExistingFolder (path, seen, homeChild (".vst3"));
        for (const char* folder : { "/usr/local/lib/vst3", "/usr/lib/vst3" })
            addExistingFolder (path, seen, juce::File (folder));
        return path;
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
        // Shared by all roots: in a recursive search of /a and /a/b, the second root was already
        // visited below the first and is skipped.
        std::set<juce::String> visitedFolders, seenFiles;
        for (int i = 0; i < folders.getNumPaths(); ++i)
            if (folders[i].isDirectory())
                walk (folders[i], pattern, recursive, visitedFolders, seenFiles, results, 0);
        return results;
    }

    juce::int64 lastWriteTimeMs (const juce::File& file)
    {
        struct stat info {};
        if (file.getFullPathName().isEmpty() || stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return 0;
        // Seconds are widened before multiplying; 5 s and 250,000,000 ns give 5250.
        return (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) (info.st_mtim.tv_nsec / 1000000);
    }
}
