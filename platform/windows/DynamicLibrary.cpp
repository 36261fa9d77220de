#include "platform/DynamicLibrary.h"
#include "platform/windows/WindowsHeaders.h"

namespace DynamicLibrary
{
    Handle open (const juce::File& file)
    {
        if (file.getFullPathName().isEmpty())
            return nullptr;

        // A full path keeps the loader from searching the system folders for a bare name.
        const auto path = WindowsText::wide (file.getFullPathName());
        auto* module = LoadLibraryW (path.c_str());
        if (module == nullptr)
            return nullptr;

        // Pinned: the module stays loaded after FreeLibrary, as the header promises.
        HMODULE pinned = nullptr;
        GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_PIN, path.c_str(), &pinned);
        return module;
    }

    void* findSymbol (Handle library, const char* name)
    {
        if (library == nullptr || name == nullptr)
            return nullptr;
        return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (library), name));
    }

    void release (Handle library)
    {
        if (library != nullptr)
            FreeLibrary (static_cast<HMODULE> (library));
    }
}
