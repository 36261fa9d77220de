/*
 * Both answers come from one attribute query, which describes a link itself and not its target.
 */
#include "platform/FileKinds.h"
#include "platform/windows/WindowsHeaders.h"

namespace
{
    DWORD attributesOf (const juce::File& file)
    {
        if (file.getFullPathName().isEmpty())
            return INVALID_FILE_ATTRIBUTES;
        return GetFileAttributesW (WindowsText::wide (file.getFullPathName()).c_str());
    }
}

bool FileKinds::isRegularFile (const juce::File& file)
{
    const auto attributes = attributesOf (file);
    // INVALID_FILE_ATTRIBUTES has all bits set, so it is ruled out before the masks are read; in
    // isSymbolicLink a missing file would otherwise pass as a link.
    return attributes != INVALID_FILE_ATTRIBUTES
           && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool FileKinds::isSymbolicLink (const juce::File& file)
{
    // Symbolic links and junctions are reparse points.
    const auto attributes = attributesOf (file);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
