#include "tests/support/TestSystem.h"
#include "platform/SpecialFolders.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>

juce::File TestSystem::makeScratchFolder (const juce::String& namePrefix)
{
    // CreateDirectoryW fails on a name that exists: the folder made is this process's own.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    juce::Random random;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto folder = temp.getChildFile (namePrefix + juce::String ((int) GetCurrentProcessId()) + "-"
                                               + juce::String::toHexString (random.nextInt()));
        if (CreateDirectoryW (folder.getFullPathName().toWideCharPointer(), nullptr))
            return folder;
    }
    return {};
}

void TestSystem::setEnvironment (const char* name, const char* value) { _putenv_s (name, value); }
void TestSystem::unsetEnvironment (const char* name) { _putenv_s (name, ""); }

bool TestSystem::makeFifo (const juce::File&)
{
    return false;   // Windows names its pipes outside the file system
}

bool TestSystem::runsLinuxPrograms() { return false; }

bool TestSystem::limitFileSize (juce::int64)
{
    return false;   // no per-process file-size limit on Windows
}

void TestSystem::useAsUserHome (const juce::File& home)
{
    // The shell reads the user's folders from the registry, which every process shares.
    const auto roaming = home.getChildFile ("AppData").getChildFile ("Roaming");
    const auto documents = home.getChildFile ("Documents");
    roaming.createDirectory();
    documents.createDirectory();
    setEnvironment ("HOME", home.getFullPathName().toRawUTF8());
    SpecialFolders::overrideFolders (roaming, documents);
}

void TestSystem::keepPluginModulesLoaded (const juce::Array<juce::File>&)
{
    // The framework keeps no such state on Windows: nothing to hold.
}
