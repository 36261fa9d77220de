/*
 * Opens the plug-in's editor in two stages: the constructor asks for a size and starts a timer,
 * and the timer opens the editor once the native window is ready. From then on the same timer
 * sends the idle calls. The instance points back to this editor through activeEditor from
 * construction to destruction.
 */
#include "hosting/Vst2Editor.h"
#include "hosting/Vst2Instance.h"
#include "platform/ScopedPluginCall.h"

Vst2Editor::Vst2Editor (Vst2Instance& owner)
    : juce::AudioProcessorEditor (owner), instance (owner)
{
    int width = defaultWidth, height = defaultHeight;
    if (! askPluginRect (width, height))
        width = defaultWidth, height = defaultHeight;

    hostComponent.setNativeSize (width, height);
    addAndMakeVisible (hostComponent);
    setSize (width, height);

    instance.activeEditor = this;
    startTimer (33);
}

Vst2Editor::~Vst2Editor()
{
    // The timer goes first so that no idle call follows the close, and the plug-in closes before
    // its parent window is detached.
    stopTimer();
    if (pluginEditorOpen)
    {
        const ScopedPluginCall call;
        instance.dispatch (vst2::effEditClose, 0, 0, nullptr, 0.0f);
    }
    hostComponent.detach();
    if (instance.activeEditor.getComponent() == this)
        instance.activeEditor = nullptr;
}

void Vst2Editor::resized()
{
    hostComponent.setBounds (getLocalBounds());
}

bool Vst2Editor::askPluginRect (int& width, int& height)
{
    vst2::Rect* rect = nullptr;
    {
        const ScopedPluginCall call; // amsynth starts its toolkit here
        instance.dispatch (vst2::effEditGetRect, 0, 0, &rect, 0.0f);
    }
    // An empty or inverted rectangle counts as no answer and leaves width and height untouched.
    if (rect == nullptr || rect->left >= rect->right || rect->top >= rect->bottom)
        return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return true;
}

void Vst2Editor::timerCallback()
{
    if (pluginEditorOpen)
    {
        const ScopedPluginCall call;
        instance.dispatch (vst2::effEditIdle, 0, 0, nullptr, 0.0f);
        return;
    }

    if (! isShowing() || ! hostComponent.isReadyForPlugin())
        return;

    {
        const ScopedPluginCall call;
        instance.dispatch (vst2::effEditOpen, 0, 0, hostComponent.getNativeHandle(), 0.0f);
    }
    pluginEditorOpen = true;

    // Asked again because a plug-in may know its real size only once its editor is open.
    int width = 0, height = 0;
    if (askPluginRect (width, height))
        resizeEditor (width, height);
}

void Vst2Editor::resizeEditor (int width, int height)
{
    if (hostComponent.getNativeHandle() == nullptr || width <= 0 || height <= 0)
        return;
    hostComponent.setNativeSize (width, height);
    setSize (hostComponent.getWidth(), hostComponent.getHeight());
}
