/*
 * Builds the plug-in search paths from environment variables, the user's home and the usual
 * library folders. Both searches share one pattern: a fresh `seen` set goes with the path through
 * addExistingFolder, so a folder reached twice, say through a link, is listed once. The order of
 * the calls is the order of the search.
 */
#include "platform/SystemPluginFolders.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
    void addColonList (juce::FileSearchPath& path, std::set<juce::String>& seen, const char* variable)
    {
        const auto* value = std::getenv (variable);
        if (value == nullptr)
            return;
        // Splitting "/a:lib::/b" leaves /a and /b: relative and empty entries are skipped, as they
        // would depend on the working directory.
        for (const auto& entry : juce::StringArray::fromTokens (juce::String::fromUTF8 (value), ":", ""))
            if (juce::File::isAbsolutePath (entry))
                SystemPluginFolders::addExistingFolder (path, seen, juce::File (entry));
    }

    juce::File homeChild (const char* name)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        // Without a usable home the empty File stands for no folder, which keeps "/.vst" at the
        // root out of the search.
        if (home.getFullPathName().isEmpty() || home.isRoot())
            return {};
        return home.getChildFile (name);
    }
}

namespace SystemPluginFolders
{
    juce::FileSearchPath vst2()
    {
        juce::FileSearchPath path;
        std::set<juce::String> seen;
        addColonList (path, seen, "VST_PATH");
        addColonList (path, seen, "LXVST_PATH");
        // The variables replace the defaults only when they name at least one existing folder; a
        // list of missing folders falls through to the defaults.
        if (path.getNumPaths() > 0)
            return path;

        addExistingFolder (path, seen, homeChild (".vst"));
        addExistingFolder (path, seen, homeChild (".lxvst"));
        for (const char* folder : { "/usr/local/lib/vst", "/usr/lib/vst", "/usr/lib/lxvst" })
            addExistingFolder (path, seen, juce::File (folder));
        return path;
    }

    juce::FileSearchPath vst3()
    {
        juce::FileSearchPath path;
        std::set<juce::String> seen;
        addExistingFolder (path, seen, homeChild (".vst3"));
        for (const char* folder : { "/usr/local/lib/vst3", "/usr/lib/vst3" })
            addExistingFolder (path, seen, juce::File (folder));
        return path;
    }

    juce::String realPathOf (const juce::File& file)
    {
        char resolved[PATH_MAX];
        // realpath fails for a missing file, and the unresolved path then serves as the name.
        if (realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr)
            return juce::String::fromUTF8 (resolved);
        return file.getFullPathName();
    }

    juce::int64 lastWriteTimeMs (const juce::File& file)
    {
        struct stat info {};
        if (file.getFullPathName().isEmpty() || stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return 0;
        // The cast comes before the multiplication so that it runs in 64 bits; 2 s and 345678901
        // ns give 2345.
        return (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) (info.st_mtim.tv_nsec / 1000000);
    }

    juce::String vst2Extension()
    {
        return "so";   // a VST2 plug-in is a shared library here
    }

    juce::File vst3ModuleFile (const juce::File& bundle)
    {
        return bundle;   // the framework opens the bundle folder itself
    }
}
