// The X11 declarations come with the framework when asked for; only this file needs them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/ScopedPluginCall.h"

#include <juce_gui_basics/juce_gui_basics.h>

ScopedPluginCall::ScopedPluginCall()
{
    // Without a display connection there is no handler to keep.
    if (juce::XWindowSystem::getInstanceWithoutCreating() == nullptr)
        return;
    if (auto* x11 = juce::X11Symbols::getInstanceWithoutCreating())
    {
        const auto current = x11->xSetErrorHandler (nullptr);
        x11->xSetErrorHandler (current);
        savedHandler = reinterpret_cast<void*> (current);
        haveDisplayLibrary = true;
    }
}

ScopedPluginCall::~ScopedPluginCall()
{
    if (! haveDisplayLibrary)
        return;
    if (auto* x11 = juce::X11Symbols::getInstanceWithoutCreating())
        x11->xSetErrorHandler (reinterpret_cast<XErrorHandler> (savedHandler));
}
