#pragma once

#include "ui/EditorDialogs.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <functional>
#include <memory>

class TalvikProcessor;

/**
    The menu behind "MIDI VIRT.": the open port and "Desactiver", the virtual port created
    under the product name, or an existing output port. The choice is carried out at once and
    confirmed or refused in a box; the button then shows whether a port is really open.
*/
class MidiPortMenu
{
public:
    MidiPortMenu (TalvikProcessor& processorToUse, juce::Button& buttonToUse);
    ~MidiPortMenu();

    /** The window's menus and boxes; until then the menu does not open. */
    void attach (std::function<EditorDialogs&()> windowDialogs) { dialogs = std::move (windowDialogs); }

    /** Builds the menu from the port and the devices now listed and opens it at the button. */
    void show();

    /** Carries out a choice, an ID from `build`, on the device list the menu showed. */
    void handleResult (int id, const juce::Array<juce::MidiDeviceInfo>& devices);

    /** An empty portName means that no port is open. Items: 1 "Desactiver", 2 create, 100 + i device i. */
    static juce::PopupMenu build (const juce::String& openPortName, bool portOpen,
                                  const juce::Array<juce::MidiDeviceInfo>& devices);

    /** The success box's message for the port now open. */
    static juce::String successMessage (const juce::String& portName);

    static constexpr int closeId = 1, createId = 2, firstDeviceId = 100;
    static const char* const successTitle;

private:
    TalvikProcessor& processor;
    juce::Button& button;
    std::function<EditorDialogs&()> dialogs;

    // The menu's answer may come after the window (and this menu) has gone.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
