#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TalvikProcessor;

/** The menu behind "MIDI VIRT.": create the virtual port, connect an existing one or close
    it. Inert until the port menu is built. */
class MidiPortMenu
{
public:
    explicit MidiPortMenu (TalvikProcessor& processorToUse) : processor (processorToUse) {}

    /** Opens the menu under the button. */
    void show (juce::Component&) {}

private:
    [[maybe_unused]] TalvikProcessor& processor;
};
