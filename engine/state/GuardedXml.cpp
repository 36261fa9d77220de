#include "engine/state/GuardedXml.h"
#include "platform/FileKinds.h"

#include <limits>

namespace GuardedXml
{
    bool isUnsafe (const char* text, size_t length, int maxDepth)
    {
        // Byte by byte: every character that matters here is ASCII. The writers escape "<" in
        // attributes, so a raw "<!" or a "<?" after the declaration is never part of a value.
        for (size_t i = 0; i + 1 < length; ++i)
            if (text[i] == '<' && (text[i + 1] == '!' || (text[i + 1] == '?' && i > 0)))
                return true;

        // Quotes are not followed: "<" and ">" are always escaped inside values, and hostile
        // quoting must not hide levels from this count.
        int depth = 0;
        for (size_t i = 1; i < length; ++i)
        {
            const char next = i + 1 < length ? text[i + 1] : 0;
            if (text[i] == '<' && next != '/' && ++depth > maxDepth)
                return true;
            if ((text[i] == '<' && next == '/') || (text[i] == '/' && next == '>'))
                depth = juce::jmax (0, depth - 1);
        }
        return false;
    }

    std::unique_ptr<juce::XmlElement> parse (const char* text, size_t length, int maxDepth)
    {
        if (text == nullptr || length == 0 || length > (size_t) std::numeric_limits<int>::max())
            return nullptr;

        // Text that is not UTF-8 would walk the framework's character pointers past its end.
        if (! juce::CharPointer_UTF8::isValidString (text, (int) length) || isUnsafe (text, length, maxDepth))
            return nullptr;
        juce::XmlDocument document (juce::String::fromUTF8 (text, (int) length));
        return document.getDocumentElement();
    }

    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maxBytes, int maxDepth)
    {
        if (file == juce::File() || ! FileKinds::isRegularFile (file) || file.getSize() > maxBytes)
            return nullptr;

        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > maxBytes)
            return nullptr;

        // A text editor may have saved the file with a UTF-8 byte order mark.
        const auto* text = static_cast<const char*> (bytes.getData());
        size_t length = bytes.getSize();
        if (length >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
        {
            text += 3;
            length -= 3;
        }
        return parse (text, length, maxDepth);
    }
}
