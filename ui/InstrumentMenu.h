#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TalvikProcessor;

/** The menu of installed instruments behind "CHARGER UN VST / SYNTHE" and the hosted
    instrument's own window. Inert until instrument hosting reaches the window. */
class InstrumentMenu
{
public:
    explicit InstrumentMenu (TalvikProcessor& processorToUse) : processor (processorToUse) {}

    /** Opens the menu next to the button. */
    void show (juce::Component&) {}

    /** The name shown beside the buttons; empty while no instrument is loaded. */
    juce::String getInstrumentLabel() const { return {}; }

private:
    [[maybe_unused]] TalvikProcessor& processor;
};
