// The MIDI port menu on the recording backend: what it lists, what each choice does to the
// port, the boxes it shows, the button showing the port really open; and on this machine's
// real MIDI system, which has no sequencer, a clean French refusal.

#include "tests/unit/EditorFixture.h"
#include "tests/unit/MenuLines.h"
#include "tests/unit/SystemTexts.h"
#include <algorithm>

namespace
{
    using Lines = std::vector<std::string>;

    // The name is what the menu and the port's display name show; the identifier is what the port
    // is opened by and what the saved state keeps. Swapping the two would still compile.
    juce::MidiDeviceInfo device (const char* name, const char* identifier) { return { name, identifier }; }

    // Expected lines start with the item's id, the same number a test passes to answer(): 2
    // creates the virtual port. The placeholder below carries -1 and "(off)", as it can't be
    // chosen.
    const std::string createItem = std::string ("2 ") + SystemTexts::createPortItem;
    const std::string noPortItem = std::string ("-1 ") + SystemTexts::noPortItem + " (off)";

    class MidiPortMenuTest : public EditorFixture
    {
    protected:
        // Builds the processor and editor on recording doubles. The processor comes first because
        // the editor is constructed on a reference to it, and the dialogs are swapped in before
        // any click so that no real window opens.
        void openWithBackend()
        {
            auto recording = std::make_unique<RecordingMidiBackend>();
            // The raw pointer and the shared records are taken before the move below, which leaves
            // `recording` null.
            backend = recording.get();
            sent = recording->sentMessages();
            counters = recording->counters();
            processor = std::make_unique<TalvikProcessor> (std::move (recording));
            editor = std::make_unique<TalvikEditor> (*processor);
            auto fake = std::make_unique<RecordingDialogs>();
            dialogs = fake.get();
            editor->setDialogs (std::move (fake));
        }

        // Runs the button's handler directly and returns the newest menu request, still
        // unanswered, so a test can change the backend between the menu and the choice. Use the
        // reference before the next click, which adds another request.
        RecordingDialogs::MenuRequest& clickMidiButton()
        {
            editor->header.virtualMidiButton.onClick();
            EXPECT_FALSE (dialogs->menus->empty());
            return dialogs->menus->back();
        }

        // Reads the port back through the same bytes a host would save. The two fallbacks keep
        // failures apart: "(no state)" means the bytes hold no XML, "(none)" means valid state
        // without a "vmidi" attribute.
        juce::String savedPortSpec()
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            return xml == nullptr ? juce::String ("(no state)") : xml->getStringAttribute ("vmidi", "(none)");
        }

        // Not owned: it was handed to the processor and is usable only while that lives. It stays
        // null in a test that doesn't call openWithBackend().
        RecordingMidiBackend* backend = nullptr;
        std::shared_ptr<std::vector<juce::MidiMessage>> sent;
        std::shared_ptr<RecordingMidiCounters> counters;
    };
}

TEST_F (MidiPortMenuTest, TheMenuShowsTheOpenPortThenCreateThenTheExistingPorts)
{
    struct Case { const char* name; juce::String openName; bool open; juce::Array<juce::MidiDeviceInfo> devices; Lines expected; };
    // Existing ports get ids from 100 in list order, so the second of two devices is 101. Without
    // an open port the header and "Desactiver" are absent and the list starts at the create item.
    const Case cases[] = {
        { "no port, no device", {}, false, {},
          { createItem, "---", "[header] Ou se connecter a un port existant", noPortItem } },
        { "the virtual port open, two devices", "Lumvo Studio", true,
          { device ("Virtual Raw MIDI 1-0", "20:0"), device ("Midi Through", "14:0") },
          { "[header] Actif : Lumvo Studio", "1 Desactiver", "---", createItem, "---",
            "[header] Ou se connecter a un port existant", "100 Virtual Raw MIDI 1-0", "101 Midi Through" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The menu is built from plain values, so this test needs neither a processor nor an
        // editor.
        EXPECT_EQ (menuLines (MidiPortMenu::build (c.openName, c.open, c.devices)), c.expected);
    }
}

TEST_F (MidiPortMenuTest, TheButtonsTooltipSaysWhereTheDawTakesThePortIn)
{
    openWithBackend();
    EXPECT_EQ (editor->header.virtualMidiButton.getTooltip(), SystemTexts::midiButtonTooltip);
}

TEST_F (MidiPortMenuTest, CreatingConnectingAndClosingThePortFromTheMenu)
{
    openWithBackend();
    // Added after the editor was built, yet expected in the menu: the device list must be read at
    // the click, not when the window opens.
    backend->devices.add (device ("Virtual Raw MIDI 1-0", "20:0"));
    EXPECT_EQ (menuLines (clickMidiButton().menu),
               (Lines { createItem, "---", "[header] Ou se connecter a un port existant", "100 Virtual Raw MIDI 1-0" }));
    EXPECT_EQ (dialogs->menus->back().target, &editor->header.virtualMidiButton);

    // Create the virtual port.
    dialogs->menus->back().answer (2);
    EXPECT_EQ (counters->created, 1);
    EXPECT_TRUE (processor->hasMidiOutput());
    EXPECT_TRUE (editor->header.virtualMidiButton.getToggleState());
    // ASSERT rather than EXPECT, because the lines below index the message and would read past the
    // end if there were none.
    ASSERT_EQ (dialogs->messages.size(), 1u);
    EXPECT_EQ (dialogs->messages[0].icon, EditorDialogs::Icon::info);
    EXPECT_EQ (dialogs->messages[0].title, "Port MIDI virtuel actif");
    EXPECT_EQ (dialogs->messages[0].text,
               juce::String ("Lumvo Studio envoie maintenant ses notes vers \"Lumvo Studio\"") + SystemTexts::portInDawHint);
    EXPECT_EQ (savedPortSpec(), "auto");

    // The open port heads the next menu; nothing is ticked. Connect to the existing port.
    const auto lines = menuLines (clickMidiButton().menu);
    EXPECT_EQ (lines[0], "[header] Actif : Lumvo Studio");
    EXPECT_EQ (lines[1], "1 Desactiver");
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [] (const std::string& l) { return l.find ("(ticked)") != std::string::npos; }), 0);
    dialogs->menus->back().answer (100);
    // Id 100 is the first listed device. One open on top of the earlier creation makes two devices
    // made in total, of which one may remain alive.
    EXPECT_EQ (counters->opened, 1);
    EXPECT_EQ (counters->alive, 1) << "the virtual port was closed for the new one";
    EXPECT_EQ (processor->midiPort.getMidiOutputName(), "Virtual Raw MIDI 1-0");
    ASSERT_EQ (dialogs->messages.size(), 2u);
    EXPECT_TRUE (dialogs->messages[1].text.contains ("\"Virtual Raw MIDI 1-0\""));
    // "existing:" is followed by the identifier 20:0, not by the name shown in the menu.
    EXPECT_EQ (savedPortSpec(), "existing:20:0");

    // Dismissed: nothing at all.
    clickMidiButton().answer (0);
    EXPECT_EQ (dialogs->messages.size(), 2u);
    EXPECT_TRUE (processor->hasMidiOutput());

    // "Desactiver": the port goes, the button turns off silently, the state forgets it.
    clickMidiButton().answer (1);
    EXPECT_FALSE (processor->hasMidiOutput());
    EXPECT_EQ (counters->alive, 0);
    EXPECT_FALSE (editor->header.virtualMidiButton.getToggleState());
    // Still the two boxes from creating and connecting: closing adds none.
    EXPECT_EQ (dialogs->messages.size(), 2u);
    EXPECT_EQ (savedPortSpec(), "(none)");
}

TEST_F (MidiPortMenuTest, AFailedOpenKeepsTheOpenPortAndTheButtonShowsIt)
{
    openWithBackend();
    backend->devices.add (device ("Virtual Raw MIDI 1-0", "20:0"));
    clickMidiButton().answer (2);
    ASSERT_TRUE (editor->header.virtualMidiButton.getToggleState());

    // The device goes away between the menu and the choice.
    auto& menu = clickMidiButton();
    // The menu already offers id 100, so the choice is valid for the menu while the backend no
    // longer has the device.
    backend->devices.clear();
    menu.answer (100);
    // The first message is the success box of the creation above, so the warning is at index 1.
    ASSERT_EQ (dialogs->messages.size(), 2u);
    EXPECT_EQ (dialogs->messages[1].icon, EditorDialogs::Icon::warning);
    EXPECT_EQ (dialogs->messages[1].title, "Port MIDI virtuel indisponible");
    EXPECT_EQ (dialogs->messages[1].text, "Connexion impossible a ce port.");
    EXPECT_TRUE (processor->hasMidiOutput());
    EXPECT_EQ (processor->midiPort.getMidiOutputName(), "Lumvo Studio");
    EXPECT_TRUE (editor->header.virtualMidiButton.getToggleState()) << "the old port is still open";

    // Creating fails too: the same, with the creation's text.
    backend->canCreate = false;
    clickMidiButton().answer (2);
    ASSERT_EQ (dialogs->messages.size(), 3u);
    EXPECT_EQ (dialogs->messages[2].text, SystemTexts::portFailedMessage);
    EXPECT_TRUE (editor->header.virtualMidiButton.getToggleState());
    EXPECT_EQ (counters->alive, 1);

    // With no port open a failure leaves the button off.
    clickMidiButton().answer (1);
    // Answer 1 closes the port without a box; canCreate is still false, so the creation that
    // follows fails with nothing to fall back on.
    clickMidiButton().answer (2);
    EXPECT_FALSE (editor->header.virtualMidiButton.getToggleState());
}

TEST_F (MidiPortMenuTest, AChangeMessageSetsTheButtonFromThePortReallyOpen)
{
    openWithBackend();
    juce::String error;
    ASSERT_TRUE (processor->createVirtualMidiOutput ("Lumvo Studio", error));   // as a restored project reopens its port
    // The port was opened through the processor, not the menu, so the button keeps its old state
    // until the editor handles a change message.
    EXPECT_FALSE (editor->header.virtualMidiButton.getToggleState());
    TalvikEditorTestAccess::changeMessage (*editor);
    EXPECT_TRUE (editor->header.virtualMidiButton.getToggleState());

    processor->midiPort.closeMidiOutput();
    TalvikEditorTestAccess::changeMessage (*editor);
    EXPECT_FALSE (editor->header.virtualMidiButton.getToggleState());
}

TEST_F (MidiPortMenuTest, AMenuAnsweredAfterTheWindowClosedDoesNothing)
{
    openWithBackend();
    // Copied first because the editor owns the dialogs: after the reset below `dialogs` dangles,
    // while this handle keeps the pending request alive.
    auto menus = dialogs->menus;
    editor->header.virtualMidiButton.onClick();
    ASSERT_EQ (menus->size(), 1u);
    editor.reset();
    menus->back().answer (2);
    // The processor and its backend outlive the window and could still create a port, so a zero
    // count shows that the answer itself was ignored.
    EXPECT_EQ (counters->created, 0) << "the closed window's menu created a port";
    EXPECT_FALSE (processor->hasMidiOutput());
}

TEST_F (MidiPortMenuTest, OnThisMachinesMidiSystemTheChoiceIsRefusedInFrenchAndNothingElseChanges)
{
    // No recording backend here: `backend` and `counters` stay null and must not be used in this
    // test.
    processor = std::make_unique<TalvikProcessor>(); // the framework's MIDI devices
    editor = std::make_unique<TalvikEditor> (*processor);
    auto fake = std::make_unique<RecordingDialogs>();
    dialogs = fake.get();
    editor->setDialogs (std::move (fake));
    const auto devices = juce::MidiOutput::getAvailableDevices();
    if (! devices.isEmpty())
        GTEST_SKIP() << "this machine has MIDI output devices";

    clickMidiButton().answer (2);
    // An empty device list doesn't rule out a sequencer, and only trying to create a port tells,
    // hence this second skip after the choice.
    if (processor->hasMidiOutput())
        GTEST_SKIP() << "this machine has a MIDI sequencer";
    ASSERT_EQ (dialogs->messages.size(), 1u);
    EXPECT_EQ (dialogs->messages[0].title, "Port MIDI virtuel indisponible");
    EXPECT_EQ (dialogs->messages[0].text, SystemTexts::portFailedMessage);
    EXPECT_FALSE (editor->header.virtualMidiButton.getToggleState());
    EXPECT_EQ (savedPortSpec(), "(none)");
}
