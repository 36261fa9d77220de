#pragma once

// The Windows API, without the names that clash with the framework's and the standard library's.
#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <juce_core/juce_core.h>

namespace WindowsText
{
    /** A path as the wide text the "W" calls take. */
    inline std::wstring wide (const juce::String& text) { return text.toWideCharPointer(); }
}
