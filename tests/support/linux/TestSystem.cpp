/*
 * Makes the tests' operating-system calls with POSIX functions; variables, limits and loaded
 * modules changed here stay changed for the whole process, so later tests in it see them too.
 */
#include "tests/support/TestSystem.h"

#include <csignal>
#include <dlfcn.h>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>

juce::File TestSystem::makeScratchFolder (const juce::String& namePrefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (namePrefix + "XXXXXX").getFullPathName().toStdString();
    // mkdtemp replaces the six X's in place, so it needs a writable string, which then holds the
    // folder's real name.
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (pattern);
}

void TestSystem::setEnvironment (const char* name, const char* value) { setenv (name, value, 1); }
void TestSystem::unsetEnvironment (const char* name) { unsetenv (name); }

bool TestSystem::makeFifo (const juce::File& file)
{
    return mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

bool TestSystem::runsLinuxPrograms() { return true; }

bool TestSystem::limitFileSize (juce::int64 maxBytes)
{
    // A write past the limit fails with EFBIG once SIGXFSZ, which would end the process, is ignored.
    rlimit limit {};
    if (getrlimit (RLIMIT_FSIZE, &limit) != 0)
        return false;
    // Only the soft limit moves; the hard limit stays, which lets a later negative size raise it
    // again.
    limit.rlim_cur = maxBytes < 0 ? limit.rlim_max : (rlim_t) maxBytes;
    std::signal (SIGXFSZ, maxBytes < 0 ? SIG_DFL : SIG_IGN);
    return setrlimit (RLIMIT_FSIZE, &limit) == 0;
}

void TestSystem::useAsUserHome (const juce::File& home)
{
    setEnvironment ("HOME", home.getFullPathName().toRawUTF8());
    // Inherited values would win over the defaults under HOME.
    unsetEnvironment ("XDG_CONFIG_HOME");
    unsetEnvironment ("XDG_DOCUMENTS_DIR");
}

void TestSystem::keepPluginModulesLoaded (const juce::Array<juce::File>& bundles)
{
    for (const auto& bundle : bundles)
    {
        // A bundle without this module is passed over. RTLD_NODELETE keeps the others mapped
        // whatever dlclose calls follow.
        const auto module = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux")
                                .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
        if (module.existsAsFile())
            dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
}
