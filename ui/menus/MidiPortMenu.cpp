/*
 * Shows the state of the processor's MIDI port in a menu and carries out the answer on that port.
 * show takes a snapshot of the devices, build numbers them, and handleResult turns the ID back
 * into an index on the same snapshot. The button's toggle state is set from the outcome rather
 * than from the click. As in the instrument menu, the alive flag drops an answer that comes after
 * the destructor.
 */
#include "ui/menus/MidiPortMenu.h"
#include "engine/TalvikProcessor.h"
#include "platform/PlatformTexts.h"

const char* const MidiPortMenu::successTitle = "Port MIDI virtuel actif";

MidiPortMenu::MidiPortMenu (TalvikProcessor& processorToUse, juce::Button& buttonToUse)
    : processor (processorToUse), button (buttonToUse)
{
}

MidiPortMenu::~MidiPortMenu()
{
    *alive = false;
}

juce::PopupMenu MidiPortMenu::build (const juce::String& openPortName, bool portOpen,
                                     const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::PopupMenu menu;
    if (portOpen)
    {
        menu.addSectionHeader ("Actif : " + openPortName);
        menu.addItem (closeId, "Desactiver");
        menu.addSeparator();
    }
    menu.addItem (createId, PlatformTexts::createVirtualPortItem);
    menu.addSeparator();
    menu.addSectionHeader ("Ou se connecter a un port existant");
    if (devices.isEmpty())
        menu.addItem (-1, PlatformTexts::noPortFoundItem, false);
    for (int i = 0; i < devices.size(); ++i)
        menu.addItem (firstDeviceId + i, devices.getReference (i).name);
    return menu;
}

juce::String MidiPortMenu::successMessage (const juce::String& portName)
{
    return "Lumvo Studio envoie maintenant ses notes vers \"" + portName + "\"" + PlatformTexts::portInDawHint;
}

void MidiPortMenu::show()
{
    if (! dialogs)
        return;

    const bool open = processor.hasMidiOutput();
    const auto name = open ? processor.midiPort.getMidiOutputName() : juce::String();
    // The callback captures this array by value, so a device plugged in while the menu is open
    // cannot shift the entry behind an ID.
    const auto devices = processor.midiPort.getAvailableDevices();

    std::weak_ptr<bool> stillAlive = alive;
    dialogs().showMenu (build (name, open, devices), button, [this, stillAlive, devices] (int id)
    {
        const auto token = stillAlive.lock();
        if (token != nullptr && *token)
            handleResult (id, devices);
    });
}

void MidiPortMenu::handleResult (int id, const juce::Array<juce::MidiDeviceInfo>& devices)
{
    if (! dialogs)
        return;

    if (id == closeId)
    {
        processor.midiPort.closeMidiOutput();
        // No notification here: a toggle that notifies counts as a click, and the header's click
        // handler would open this menu again.
        button.setToggleState (false, juce::dontSendNotification);
        return;
    }

    juce::String error;
    bool opened = false;
    // Other IDs return before the button or a box is touched. With 2 devices, 100 and 101 are
    // valid, while 102, -1 and 0 end there.
    if (id == createId)
        opened = processor.createVirtualMidiOutput ("Lumvo Studio", error);
    else if (id >= firstDeviceId && id - firstDeviceId < devices.size())
        opened = processor.openExistingMidiOutput (devices.getReference (id - firstDeviceId).identifier, error);
    else
        return;

    // A failed open leaves the previous port open: the button says what is really open.
    button.setToggleState (processor.hasMidiOutput(), juce::dontSendNotification);

    // The name is read back from the port, so the box names what is now open, whether it was
    // created or picked from the list.
    if (opened)
        dialogs().showMessage (EditorDialogs::Icon::info, successTitle, successMessage (processor.midiPort.getMidiOutputName()));
    else
        dialogs().showMessage (EditorDialogs::Icon::warning, MidiOutputPort::unavailableTitle, error);
}
