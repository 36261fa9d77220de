/*
 * Checks how the shortcut keys and two modifier choices travel between memory and an XML file
 * under the user's home, and what remains when that file or the home is unusable. A test puts some
 * file in place, or none, then builds a processor, whose construction loads the shortcuts, and
 * compares the result as one summary string. Saves are checked by loading the file into fresh
 * settings. Paths derive from HOME, which is shared by the whole process, so a test that changes
 * it must put it back.
 */
#include "tests/support/TestSystem.h"
#include "tests/unit/HangWatchdog.h"
#include "tests/unit/TestHelpers.h"
#include "engine/state/ShortcutSettings.h"
#include "engine/TalvikProcessor.h"
#include "engine/state/UserFolders.h"

#include <gtest/gtest.h>


namespace
{
    // Deletes the whole settings folder before and after each test, not just the file, so HOME has
    // to point at a disposable directory when these tests run.
    struct ShortcutFile : testing::Test
    {
        // Resolved while the fixture is built, so it keeps pointing at the test home even while a
        // test changes HOME.
        juce::File file = getShortcutsFile();
        void SetUp() override    { file.getParentDirectory().deleteRecursively(); }
        void TearDown() override { file.getParentDirectory().deleteRecursively(); }

        // A failed ASSERT in here returns from this helper only; the calling test carries on.
        void write (const juce::String& text)
        {
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithText (text));
        }
    };

    // Order: undo, redo, play, free placement, zoom. The defaults give "ctrl + Z|ctrl + Y|ctrl +
    // L|0|1", so free placement defaults to 0 and zoom to 1.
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
    // SetUp has just deleted the folder, so only the calls above could have brought it back.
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
    // With the CRLF pairs removed, a newline still present would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    saved.undoKey = juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier, 0);
    saved.redoKey = juce::KeyPress (juce::KeyPress::F5Key);
    saved.playKey = juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0);
    saved.freePlacementModifier = 2;
    saved.zoomModifier = 0;
    saved.saveTo (file);

    TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
    EXPECT_EQ (describe (processor.shortcuts), describe (saved));
    // The summary compares descriptions only; this compares the key itself after its trip through
    // text.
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
    // The root element's name is not checked, and an empty key keeps its default. Numbers are read
    // from their leading part, then clamped to 0..2: "2abc" gives 2, "abc" gives 0, "7" becomes 2
    // and "-3" becomes 0. A missing zoom gives 1.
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
    // Both start at 2, which is neither default, so the 0 and 1 expected below can only come from
    // loadFrom resetting them.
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

    // Well formed and with a valid undo key, so seeing the default undo shows that the file was
    // refused for its size and not for its syntax.
    juce::String big ("<RACCOURCIS undo=\"ctrl + Q\" pad=\"");
    big << juce::String::repeatedString ("x", 200000) << "\"/>";
    write (big);
    TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
    EXPECT_EQ (describe (processor.shortcuts), "ctrl + Z|ctrl + Y|ctrl + L|0|1");
}

TEST_F (ShortcutFile, TextTheParserCannotSurviveLeavesTheDefaultsAndAnEditWritesAWholeFile)
{
    const auto deep = "<RACCOURCIS undo=\"ctrl + Q\">" + juce::String::repeatedString ("<a>", 100000);
    struct Case { const char* name; juce::String content; const char* expected; };
    // Where a refused text holds "ctrl + Q", the expected default shows that nothing is taken from
    // it, not even attributes that precede the trouble.
    const Case cases[] = {
        // The framework's parser loops for ever on an instruction followed by text in an element.
        { "an instruction, then text", "<RACCOURCIS><x><?pi data?>text</x></RACCOURCIS>", "ctrl + Z|ctrl + Y|ctrl + L|0|1" },
        { "a comment", "<RACCOURCIS undo=\"ctrl + Q\"><!-- x -->text</RACCOURCIS>", "ctrl + Z|ctrl + Y|ctrl + L|0|1" },
        { "100000 nested elements", deep, "ctrl + Z|ctrl + Y|ctrl + L|0|1" },
        // What a text editor may add to a file it saves is still read.
        { "a byte order mark", juce::String::fromUTF8 ("\xef\xbb\xbf") + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                                    "<RACCOURCIS undo=\"ctrl + Q\" zoom=\"2\"/>\r\n",
          "ctrl + Q|ctrl + Y|ctrl + L|0|2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file.deleteFile();
        file.getParentDirectory().createDirectory();
        // The null line ending keeps the text as given; the default argument would rewrite its
        // line breaks.
        ASSERT_TRUE (file.replaceWithText (c.content, false, false, nullptr));
        {
            // Declared before the processor, so it is destroyed after it and covers loading,
            // saving and destruction.
            const HangWatchdog watchdog ("reading the shortcut file", std::chrono::seconds (30));
            TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
            EXPECT_EQ (describe (processor.shortcuts), juce::String (c.expected));

            // An edit writes the whole file anew: the value edited and the others as they are.
            processor.shortcuts.freePlacementModifier = 2;
            processor.saveShortcut (ShortcutSettings::Field::freePlacement);
        }
        const auto written = juce::XmlDocument::parse (file.loadFileAsString());
        ASSERT_NE (written, nullptr);
        // No child elements: nothing of the refused content was carried into the new file.
        EXPECT_EQ (written->getNumChildElements(), 0);
        ShortcutSettings reloaded;
        reloaded.loadFrom (file);
        // Only the free placement value changes: "ctrl + L|0|1" becomes "ctrl + L|2|1".
        EXPECT_EQ (describe (reloaded), juce::String (c.expected).replace ("|0|", "|2|"));
    }
}

namespace
{
    /** Sets HOME for one scope and puts it back. */
    struct ScopedHome
    {
        explicit ScopedHome (const char* value) : saved (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
        {
            TestSystem::setEnvironment ("HOME", value);
        }
        // Runs on early exits too, so a failed ASSERT cannot leave the changed HOME to later
        // tests.
        ~ScopedHome() { TestSystem::setEnvironment ("HOME", saved.toRawUTF8()); }
        juce::String saved;
    };
}

TEST_F (ShortcutFile, WithoutAUsableHomeThereAreNoUserFolders)
{
    // Judged on the home itself: an empty HOME expands "~/.config" into "/.config", which is
    // no root, but no user's folder either.
    const auto testHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    const juce::File atTheRoot[] = { juce::File ("/.config/Lumvo Studio"), juce::File ("/Documents/Lumvo Studio"),
                                     juce::File ("/Lumvo Studio") };
    std::vector<juce::File> parentsToTidy; // what a failure would leave at the root
    for (const auto& f : atTheRoot)
    {
        // The loop below deletes these paths recursively, so the test must stop here if one
        // already exists.
        ASSERT_FALSE (f.exists()) << f.getFullPathName() << " exists before the test";
        // Only parents absent beforehand are noted, so an existing folder is not tidied away.
        if (! f.getParentDirectory().exists())
            parentsToTidy.push_back (f.getParentDirectory());
    }

    // An empty home, three spellings of the root ("/tmp/.." resolves to it) and a relative path.
    for (const char* home : { "", "/", "//", "/tmp/..", "relative/home" })
    {
        SCOPED_TRACE (std::string ("HOME=\"") + home + "\"");
        ScopedHome scoped (home);
        EXPECT_EQ (getSettingsFolder(), juce::File());
        EXPECT_EQ (getDocumentsFolder(), juce::File());
        EXPECT_EQ (getShortcutsFile(), juce::File());

        // The shortcut file is then neither read nor written.
        TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
        EXPECT_EQ (describe (processor.shortcuts), "ctrl + Z|ctrl + Y|ctrl + L|0|1");
        processor.shortcuts.zoomModifier = 2;
        processor.saveShortcuts();

        // Exports have no folder, and say so.
        juce::String error;
        EXPECT_EQ (prepareExportFolder (error), juce::File());
        EXPECT_EQ (error, noExportFolderMessage);

        for (const auto& f : atTheRoot)
        {
            EXPECT_FALSE (f.exists()) << f.getFullPathName();
            // Clears up after a failure, so that one home's result does not spill into the next.
            f.deleteRecursively();
        }
        for (const auto& parent : parentsToTidy)
            if (parent.isDirectory() && ! parent.isRoot() && parent.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
                parent.deleteFile();
    }
    EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("HOME", {}), testHome);
}

TEST_F (ShortcutFile, TheExportFolderIsCreatedForTheWriters)
{
    const auto documents = getDocumentsFolder();
    // Stops before the recursive delete below could be handed an empty path.
    ASSERT_NE (documents, juce::File());
    documents.deleteRecursively();

    juce::String error;
    EXPECT_EQ (prepareExportFolder (error), documents);
    EXPECT_TRUE (error.isEmpty());
    EXPECT_TRUE (documents.isDirectory());

    // A file in its place cannot become the folder: an empty File and the reason.
    documents.deleteRecursively();
    ASSERT_TRUE (documents.replaceWithText ("not a folder"));
    EXPECT_EQ (prepareExportFolder (error), juce::File());
    EXPECT_TRUE (error.startsWith (exportFolderNotCreatedMessage)) << error;
    // TearDown removes only the settings folder, so this file has to be deleted here.
    documents.deleteFile();
}
