#pragma once

#include <juce_core/juce_core.h>

/** What kind of thing a path names, without opening it (a FIFO would block the reader). */
namespace FileKinds
{
    /** True only for an existing regular file (symbolic links followed); false for folders,
        FIFOs, devices, sockets and missing paths. */
    bool isRegularFile (const juce::File& file);

    /** True when the path itself is a symbolic link. */
    bool isSymbolicLink (const juce::File& file);
}
