#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace DynamicLibrary
{
    Handle open (const juce::File& file)
    {
        if (file.getFullPathName().isEmpty())
            return nullptr;

        // A full path keeps dlopen from searching the library path for a bare name.
        return dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }

    void* findSymbol (Handle library, const char* name)
    {
        if (library == nullptr || name == nullptr)
            return nullptr;
        return dlsym (library, name);
    }

    void release (Handle library)
    {
        if (library != nullptr)
            dlclose (library);
    }
}
