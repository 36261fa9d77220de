#pragma once

#include <juce_core/juce_core.h>

/**
    Reads XML text that came from outside (a host's project, a file in the settings folder)
    without handing the framework's parser what it cannot survive: elements nested deeper than
    the caller's format ever is (it descends once per level, so a hostile text could exhaust
    the stack), and processing instructions, comments or declarations other than the leading
    "<?xml ...?>" (one followed by text inside an element makes it loop for ever). Neither the
    framework's writer nor ours makes any of these.
*/
namespace GuardedXml
{
    /** Whether `text` holds anything the parser must not be given (see above). */
    bool isUnsafe (const char* text, size_t length, int maxDepth);

    /** The document element of UTF-8 text; null for text that is not UTF-8, is unsafe or does
        not parse. */
    std::unique_ptr<juce::XmlElement> parse (const char* text, size_t length, int maxDepth);

    /** The same for a regular file of at most `maxBytes` (a leading UTF-8 byte order mark is
        skipped); null for anything else, which is never opened (a FIFO, a device). */
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maxBytes, int maxDepth);
}
