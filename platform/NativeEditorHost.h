#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/**
    A native window inside the component tree that a plug-in draws its own editor into: an X11
    window embedded with the XEmbed protocol on Linux, a "TalvikVst2EditorHost" child window on
    Windows. The plug-in receives its handle.
*/
class NativeEditorHost final : public juce::Component
{
public:
    NativeEditorHost();
    ~NativeEditorHost() override;

    /** The window handle a plug-in's editor opens into; null when there is none. */
    void* getNativeHandle();

    /** True once the window sits inside a window on screen, so the plug-in may open into it. */
    bool isReadyForPlugin();

    /** Resizes the native window and this component to the given size in pixels. */
    void setNativeSize (int width, int height);

    /** Detaches the plug-in's window before the host window goes. */
    void detach();

    void resized() override;

private:
   #if JUCE_LINUX || JUCE_BSD
    std::unique_ptr<juce::XEmbedComponent> embed;
   #elif JUCE_WINDOWS
    std::unique_ptr<juce::HWNDComponent> embed;
    void* hostWindow = nullptr;   // created at the first size, destroyed by detach
   #endif
};
