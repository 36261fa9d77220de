// Two instances editing the shared shortcut file on their INFO pages: each edit changes only
// the value edited, so neither loses what the other wrote; Escape writes nothing.

#include "tests/unit/EditorFixture.h"
#include "engine/state/UserFolders.h"

namespace
{
    struct Instance
    {
        Instance()
            : processor (std::make_unique<RecordingMidiBackend>()), editor (processor)
        {
            editor.setDialogs (std::make_unique<RecordingDialogs>());
            editor.setPage (2);
        }

        void capture (KeyButton& button, const juce::KeyPress& key)
        {
            clickButton (button);
            ASSERT_TRUE (button.listening);
            ASSERT_TRUE (button.keyPressed (key));
        }

        TalvikProcessor processor;
        TalvikEditor editor;
    };

    juce::String fileAttribute (const char* name)
    {
        auto xml = juce::XmlDocument::parse (getShortcutsFile());
        return xml == nullptr ? juce::String ("(no file)") : xml->getStringAttribute (name, "(none)");
    }
}

TEST (ShortcutSharing, TwoInstancesKeepEachOthersEditsInTheSharedFile)
{
    getShortcutsFile().deleteFile();
    Instance first, second;

    const juce::KeyPress ctrlU ('u', juce::ModifierKeys::ctrlModifier, 0);
    first.capture (first.editor.infoPage.shortcuts.undoKeyButton, ctrlU);
    EXPECT_EQ (fileAttribute ("undo"), "ctrl + U");

    second.editor.infoPage.shortcuts.zoomModifierBox.setSelectedItemIndex (2, juce::sendNotificationSync); // "Maj", saved by its change action
    EXPECT_EQ (fileAttribute ("zoom"), "2");
    EXPECT_EQ (fileAttribute ("undo"), "ctrl + U") << "the second instance wrote its own copy of undo";

    const juce::KeyPress ctrlR ('r', juce::ModifierKeys::ctrlModifier, 0);
    first.capture (first.editor.infoPage.shortcuts.redoKeyButton, ctrlR);
    EXPECT_EQ (fileAttribute ("zoom"), "2") << "the first instance wrote its own copy of zoom";
    EXPECT_EQ (fileAttribute ("redo"), "ctrl + R");
    EXPECT_EQ (first.processor.shortcuts.zoomModifier, 2) << "the saving instance takes the file's other values";
    EXPECT_EQ (first.editor.infoPage.shortcuts.zoomModifierBox.getText(), "Maj");

    // Escape on the second instance's redo button keeps the first one's redo in the file.
    second.capture (second.editor.infoPage.shortcuts.redoKeyButton, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (second.editor.infoPage.shortcuts.redoKeyButton.getButtonText(), "ctrl + Y");
    EXPECT_EQ (fileAttribute ("redo"), "ctrl + R");
    EXPECT_EQ (fileAttribute ("undo"), "ctrl + U");

    // A third instance starts with all of it.
    TalvikProcessor third (std::make_unique<RecordingMidiBackend>());
    EXPECT_EQ (third.shortcuts.undoKey, ctrlU);
    EXPECT_EQ (third.shortcuts.redoKey, ctrlR);
    EXPECT_EQ (third.shortcuts.zoomModifier, 2);
    getShortcutsFile().deleteFile();
}
