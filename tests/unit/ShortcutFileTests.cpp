#include "TestHelpers.h"
#include "engine/ShortcutSettings.h"
#include "engine/TalvikProcessor.h"
#include "engine/UserFolders.h"

#include <gtest/gtest.h>


namespace
{
    struct ShortcutFile : testing::Test
    {
        juce::File file = getShortcutsFile();
        void SetUp() override    { file.getParentDirectory().deleteRecursively(); }
        void TearDown() override { file.getParentDirectory().deleteRecursively(); }

        void write (const juce::String& text)
        {
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithText (text));
        }
    };

    juce::String describe (const ShortcutSettings& s)
    {
        return s.undoKey.getTextDescription() + "|" + s.redoKey.getTextDescription() + "|" + s.playKey.getTextDescription()
             + "|" + juce::String (s.freePlacementModifier) + "|" + juce::String (s.zoomModifier);
    }
}

TEST_F (ShortcutFile, FoldersLieUnderTheProductNameInTheUsersFolders)
{
    const auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    EXPECT_EQ (getSettingsFolder(), home.getChildFile (".config/Lumvo Studio"));
    EXPECT_EQ (getDocumentsFolder().getFileName(), "Lumvo Studio");
    EXPECT_TRUE (getDocumentsFolder().isAChildOf (home));
    EXPECT_EQ (file, getSettingsFolder().getChildFile ("raccourcis.xml"));
    EXPECT_FALSE (getSettingsFolder().exists()); // the getters create nothing
}

TEST_F (ShortcutFile, WithoutAFileTheDefaultsStand)
{
    TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
    EXPECT_EQ (describe (processor.shortcuts), "ctrl + Z|ctrl + Y|ctrl + L|0|1");
}

TEST_F (ShortcutFile, SavingWritesTheFileInItsFormatAndLoadingGivesItBack)
{
    ShortcutSettings saved;
    saved.saveTo (file); // creates the missing folder first
    ASSERT_TRUE (file.existsAsFile());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE (text.contains ("<RACCOURCIS undo=\"ctrl + Z\" redo=\"ctrl + Y\" play=\"ctrl + L\" free=\"0\" zoom=\"1\"/>")) << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    saved.undoKey = juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier, 0);
    saved.redoKey = juce::KeyPress (juce::KeyPress::F5Key);
    saved.playKey = juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0);
    saved.freePlacementModifier = 2;
    saved.zoomModifier = 0;
    saved.saveTo (file);

    TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
    EXPECT_EQ (describe (processor.shortcuts), describe (saved));
    EXPECT_TRUE (processor.shortcuts.undoKey == saved.undoKey);

    processor.shortcuts.zoomModifier = 2;
    processor.saveShortcuts();
    ShortcutSettings reloaded;
    reloaded.loadFrom (file);
    EXPECT_EQ (reloaded.zoomModifier, 2);
}

TEST_F (ShortcutFile, BadFilesLeaveTheDefaultsOrAreClamped)
{
    struct Case { const char* content; const char* expected; };
    const Case cases[] = {
        { "", "ctrl + Z|ctrl + Y|ctrl + L|0|1" },
        { "garbage, not xml at all <<<", "ctrl + Z|ctrl + Y|ctrl + L|0|1" },
        { "<<<>>>", "ctrl + Z|ctrl + Y|ctrl + L|0|1" },
        { "\x01\x02\x03 binary", "ctrl + Z|ctrl + Y|ctrl + L|0|1" },
        { "<OTHER undo=\"ctrl + Q\" redo=\"ctrl + W\" play=\"ctrl + E\" free=\"1\" zoom=\"2\"/>", "ctrl + Q|ctrl + W|ctrl + E|1|2" },
        { "<RACCOURCIS undo=\"\" free=\"7\" zoom=\"2abc\"/>", "ctrl + Z|ctrl + Y|ctrl + L|2|2" },
        { "<RACCOURCIS free=\"-3\" zoom=\"abc\"/>", "ctrl + Z|ctrl + Y|ctrl + L|0|0" },
        { "<RACCOURCIS free=\"  +1x\"/>", "ctrl + Z|ctrl + Y|ctrl + L|1|1" },
        { "<RACCOURCIS free=\"99999999999999999999\" zoom=\"-99999999999999\"/>", "ctrl + Z|ctrl + Y|ctrl + L|2|0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content);
        write (c.content);
        TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
        EXPECT_EQ (describe (processor.shortcuts), c.expected);
    }
}

TEST_F (ShortcutFile, MissingModifiersTakeTheirOwnDefaultsWhateverTheyWereBefore)
{
    write ("<RACCOURCIS undo=\"ctrl + U\"/>");
    ShortcutSettings settings;
    settings.freePlacementModifier = 2;
    settings.zoomModifier = 2;
    settings.loadFrom (file);
    EXPECT_EQ (describe (settings), "ctrl + U|ctrl + Y|ctrl + L|0|1");
}

TEST_F (ShortcutFile, UnreadableOrOversizedFilesAreIgnored)
{
    // A folder where the file should be, and a file far too large to be ours.
    file.createDirectory();
    {
        TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
        EXPECT_EQ (describe (processor.shortcuts), "ctrl + Z|ctrl + Y|ctrl + L|0|1");
    }
    file.deleteRecursively();

    juce::String big ("<RACCOURCIS undo=\"ctrl + Q\" pad=\"");
    big << juce::String::repeatedString ("x", 200000) << "\"/>";
    write (big);
    TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
    EXPECT_EQ (describe (processor.shortcuts), "ctrl + Z|ctrl + Y|ctrl + L|0|1");
}

TEST_F (ShortcutFile, WithoutAHomeNothingLandsAtTheRootOfTheDisk)
{
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", "", 1);
    const auto settings = getSettingsFolder();
    const auto documents = getDocumentsFolder();
    setenv ("HOME", home.toRawUTF8(), 1);

    EXPECT_NE (settings.getFullPathName(), "/Lumvo Studio");
    EXPECT_NE (documents.getFullPathName(), "/Lumvo Studio");
    EXPECT_FALSE (juce::File ("/Lumvo Studio").exists());
}
