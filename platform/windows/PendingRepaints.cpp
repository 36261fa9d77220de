#include "platform/PendingRepaints.h"
#include "platform/windows/WindowsHeaders.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    bool runsUnderWine()
    {
        // Wine's ntdll exports wine_get_version; Windows' does not.
        static const bool underWine = []
        {
            const auto ntdll = GetModuleHandleW (L"ntdll.dll");
            return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
        }();
        return underWine;
    }
}

void PendingRepaints::flush()
{
    if (! runsUnderWine())
        return;

    // The framework's public path: it invalidates the window's pending areas and paints them.
    // Painting can run other messages that close a window, so each is looked up again first.
    juce::Array<juce::ComponentPeer*> peers;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        peers.add (juce::ComponentPeer::getPeer (i));
    for (auto* peer : peers)
        if (juce::ComponentPeer::isValidPeer (peer))
            peer->performAnyPendingRepaintsNow();
}
