/*
 * Builds the plug-in search paths from the Program Files folder and, for VST2, a folder named in
 * the registry. It also gives the names and times by which files are told apart. As on Linux, each
 * search passes its own `seen` set to addExistingFolder, and the order of the calls is the order
 * of the search.
 */
#include "platform/SystemPluginFolders.h"
#include "platform/windows/WindowsHeaders.h"

#include <shlobj.h>

namespace
{
    juce::File programFilesFolder()
    {
        WCHAR path[MAX_PATH + 1] {};
        // FALSE asks for the path without creating the folder. On failure the callers get an empty
        // File and leave out the folders below it.
        if (! SHGetSpecialFolderPathW (nullptr, path, CSIDL_PROGRAM_FILES, FALSE))
            return {};
        return juce::File (juce::String (path));
    }

    // Compares the path text only, since the registry may spell a listed folder in another case.
    bool holdsIgnoringCase (const juce::FileSearchPath& path, const juce::File& folder)
    {
        for (int i = 0; i < path.getNumPaths(); ++i)
            if (path[i].getFullPathName().equalsIgnoreCase (folder.getFullPathName()))
                return true;
        return false;
    }
}

namespace SystemPluginFolders
{
    juce::FileSearchPath vst2()
    {
        juce::FileSearchPath path;
        std::set<juce::String> seen;
        const auto base = programFilesFolder();
        if (base != juce::File())
            for (const char* child : { "VSTPlugins", "Steinberg/VSTPlugins", "Common Files/VST2", "Common Files/Steinberg/VST2" })
                addExistingFolder (path, seen, base.getChildFile (child));

        // A string value as it is, a number as its decimal text (the framework's reading).
        const auto registered = juce::WindowsRegistry::getValue ("HKEY_LOCAL_MACHINE\\SOFTWARE\\VST\\VSTPluginsPath").trim();
        // The value may be missing or hold anything, so it becomes a File only once it is known to
        // be an absolute path.
        if (registered.isNotEmpty() && juce::File::isAbsolutePath (registered))
        {
            const juce::File folder (registered);
            if (folder.isDirectory() && ! holdsIgnoringCase (path, folder))
                addExistingFolder (path, seen, folder);
        }
        return path;
    }

    juce::FileSearchPath vst3()
    {
        juce::FileSearchPath path;
        std::set<juce::String> seen;
        const auto base = programFilesFolder();
        if (base != juce::File())
            addExistingFolder (path, seen, base.getChildFile ("Common Files/VST3"));
        return path;
    }

    // No access rights are requested, as only the name is wanted, and full sharing lets a file in
    // use be opened. FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened.
    juce::String realPathOf (const juce::File& file)
    {
        // The final path of an open handle resolves links and junctions; names differ only in case.
        const auto handle = CreateFileW (WindowsText::wide (file.getFullPathName()).c_str(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        // Stays the answer when the file cannot be opened or its final path cannot be read.
        juce::String result = file.getFullPathName();
        if (handle != INVALID_HANDLE_VALUE)
        {
            WCHAR finalPath[32768] {};
            const auto length = GetFinalPathNameByHandleW (handle, finalPath, (DWORD) std::size (finalPath) - 1, 0);
            // Zero means failure, and a buffer that is too small returns the size needed, so just
            // a length inside the buffer counts as a name.
            if (length > 0 && length < std::size (finalPath))
                result = juce::String (finalPath);
            CloseHandle (handle);
        }
        // One case for all, so that two spellings of a file compare equal; the result is a key and
        // not a name to show.
        return result.toLowerCase();
    }

    juce::int64 lastWriteTimeMs (const juce::File& file)
    {
        WIN32_FILE_ATTRIBUTE_DATA data {};
        if (file.getFullPathName().isEmpty()
            || ! GetFileAttributesExW (WindowsText::wide (file.getFullPathName()).c_str(), GetFileExInfoStandard, &data))
            return 0;

        // FILETIME counts 100 ns steps since 1601.
        const auto ticks = ((juce::int64) data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
        constexpr juce::int64 ticksFrom1601To1970 = 116444736000000000LL;
        // 10000 steps make a millisecond: a time 15000000 ticks after the start of 1970 gives
        // 1500.
        return (ticks - ticksFrom1601To1970) / 10000;
    }

    juce::String vst2Extension()
    {
        return "dll";
    }

    juce::File vst3ModuleFile (const juce::File& bundle)
    {
        // A plug-in that is a single .vst3 file is its own module.
        if (! bundle.isDirectory() || ! bundle.hasFileExtension (".vst3"))
            return bundle;
        // The module inside carries the bundle's name: Foo.vst3 leads to
        // Foo.vst3/Contents/x86_64-win/Foo.vst3. If it is not there, the bundle itself is
        // returned.
        const auto module = bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName());
        return module.existsAsFile() ? module : bundle;
    }
}
