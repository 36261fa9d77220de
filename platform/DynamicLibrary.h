#pragma once

#include <juce_core/juce_core.h>

/**
    Loading a plug-in's shared library and looking up its entry points. Libraries are
    opened so that they stay resident after they are released: several plug-ins leave
    threads or atexit handlers behind and crash the process when their code is unmapped.
    Opening the same file again gives the same, still initialised, library.
*/
namespace DynamicLibrary
{
    using Handle = void*;

    /** Opens the library; null when it cannot be loaded (not a library, missing, wrong
        architecture, unresolved symbols). */
    Handle open (const juce::File& file);

    /** The exported symbol, or null. */
    void* findSymbol (Handle library, const char* name);

    /** Drops this use of the library (its code stays mapped, see above). */
    void release (Handle library);
}
