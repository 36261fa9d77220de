#include "platform/NativeEditorHost.h"
#include "platform/windows/WindowsHeaders.h"

namespace
{
    const wchar_t* const hostWindowClass = L"TalvikVst2EditorHost";

    // The module this code lives in (the plug-in's DLL or the program), found once from an
    // address inside it; the process's own module when that fails.
    HINSTANCE ownModule()
    {
        static const HINSTANCE module = []
        {
            HMODULE found = nullptr;
            if (GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                    reinterpret_cast<LPCWSTR> (&ownModule), &found)
                && found != nullptr)
                return static_cast<HINSTANCE> (found);
            return static_cast<HINSTANCE> (GetModuleHandleA (nullptr));
        }();
        return module;
    }

    HWND createHostWindow (int width, int height)
    {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof (windowClass);
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = ownModule();
        windowClass.lpszClassName = hostWindowClass;
        RegisterClassExW (&windowClass);   // fails harmlessly once the class is there

        return CreateWindowExW (0, hostWindowClass, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, width, height,
                                nullptr, nullptr, ownModule(), nullptr);
    }
}

NativeEditorHost::NativeEditorHost()
{
    embed = std::make_unique<juce::HWNDComponent>();
    addAndMakeVisible (*embed);
}

NativeEditorHost::~NativeEditorHost()
{
    detach();
    embed.reset();
}

void* NativeEditorHost::getNativeHandle()
{
    return hostWindow;
}

bool NativeEditorHost::isReadyForPlugin()
{
    // The framework makes the window a child of the editor's peer once the component is on screen.
    return embed != nullptr && hostWindow != nullptr && isShowing() && getPeer() != nullptr
           && GetParent (static_cast<HWND> (hostWindow)) != nullptr;
}

void NativeEditorHost::setNativeSize (int width, int height)
{
    if (embed == nullptr || width <= 0 || height <= 0)
        return;

    if (hostWindow == nullptr)
    {
        hostWindow = createHostWindow (width, height);
        if (hostWindow == nullptr)
            return;
        embed->setHWND (hostWindow);
        embed->setSize (width, height);
        setSize (width, height);
        return;
    }

    SetWindowPos (static_cast<HWND> (hostWindow), nullptr, 0, 0, width, height,
                  SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    embed->resizeToFit();   // the window's own size, in the peer's scale
    setSize (embed->getWidth(), embed->getHeight());
}

void NativeEditorHost::detach()
{
    if (hostWindow == nullptr)
        return;
    if (embed != nullptr)
        embed->setHWND (nullptr);
    DestroyWindow (static_cast<HWND> (hostWindow));
    hostWindow = nullptr;
}

void NativeEditorHost::resized()
{
    if (embed != nullptr)
        embed->setBounds (getLocalBounds());
}
