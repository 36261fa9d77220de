#pragma once

#include <juce_core/juce_core.h>

/** The few operating-system calls the tests make themselves, for each system the tests run on. */
namespace TestSystem
{
    /** A new, empty folder of a unique name in the temporary folder, made in one step (the tests
        run as parallel processes); an empty File when it cannot be made. */
    juce::File makeScratchFolder (const juce::String& namePrefix);

    /** Sets or removes a variable of this process's environment. */
    void setEnvironment (const char* name, const char* value);
    void unsetEnvironment (const char* name);

    /** Makes `home` this process's user folder, where the system's per-user folders (settings,
        documents) are found from then on, so that test processes running side by side never
        share them: HOME on Linux; on Windows its AppData\Roaming and Documents, given to the
        platform layer in place of the shell's. */
    void useAsUserHome (const juce::File& home);

    /** Loads the modules of these VST3 bundles once for the whole test process and never unloads
        them. The sanitizer runtime of Debian's compiler keeps the thread-local storage of a module
        the framework's VST3 hosting has closed, and its leak check at exit then reads memory
        that is gone and stops with "Tracer caught signal 11". */
    void keepPluginModulesLoaded (const juce::Array<juce::File>& bundles);

    /** Makes a FIFO (a named pipe that blocks its reader) at `file`; false where there is none. */
    bool makeFifo (const juce::File& file);

    /** Whether this system runs the Linux programs some tests read their results with (python3
        with mido): not under Wine, where starting one leaves the test waiting for ever. */
    bool runsLinuxPrograms();

    /** Makes every write of this process past `maxBytes` of a file fail, as a full disk would
        (a negative size lifts the limit again); false where the system has no such limit. */
    bool limitFileSize (juce::int64 maxBytes);
}
