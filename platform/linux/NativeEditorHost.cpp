/*
 * Gives a plug-in's editor an X11 window to live in, through the framework's XEmbed component.
 */
#include "platform/NativeEditorHost.h"

NativeEditorHost::NativeEditorHost()
{
    embed = std::make_unique<juce::XEmbedComponent> (true, false);
    addAndMakeVisible (*embed);
}

NativeEditorHost::~NativeEditorHost()
{
    // The plug-in's window leaves first, while the host window around it still exists.
    detach();
    embed.reset();
}

void* NativeEditorHost::getNativeHandle()
{
    return embed != nullptr ? reinterpret_cast<void*> ((uintptr_t) embed->getHostWindowID()) : nullptr;
}

bool NativeEditorHost::isReadyForPlugin()
{
    // The host window is parented to the editor's peer once the component is on screen.
    return embed != nullptr && isShowing() && getPeer() != nullptr && embed->getHostWindowID() != 0;
}

void NativeEditorHost::setNativeSize (int width, int height)
{
    // A changed size runs resized() within this call, so embed has its new bounds before the
    // embedded window is told of them.
    setSize (width, height);
    if (embed != nullptr)
        embed->updateEmbeddedBounds();
}

void NativeEditorHost::detach()
{
    if (embed != nullptr)
        embed->removeClient();
}

void NativeEditorHost::resized()
{
    if (embed != nullptr)
        embed->setBounds (getLocalBounds());
}
