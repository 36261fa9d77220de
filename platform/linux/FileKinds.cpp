/*
 * Both answers come from a path's mode bits; an empty path or a failed call gives false.
 */
#include "platform/FileKinds.h"

#include <sys/stat.h>

bool FileKinds::isRegularFile (const juce::File& file)
{
    struct stat info {};
    // stat follows links, so a link to a regular file passes here and below.
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISREG (info.st_mode);
}

bool FileKinds::isSymbolicLink (const juce::File& file)
{
    struct stat info {};
    return file.getFullPathName().isNotEmpty() && ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISLNK (info.st_mode);
}
