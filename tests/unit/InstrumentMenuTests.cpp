// The instrument menu and the hosted instrument's window: the menu built from a list, the
// project's VST3 test instrument and Debian's VST2 instruments chosen from it, the file
// chooser, the instrument's editor below the window through loads, swaps and unloads.

#include "tests/unit/EditorFixture.h"
#include "tests/unit/MenuLines.h"
#include "tests/unit/SystemTexts.h"
#include "tests/unit/WindowedInstruments.h"
#include "engine/state/UserFolders.h"
#include "platform/PluginFolders.h"
#include "ui/menus/HostedEditorFit.h"

#include <algorithm>
#include <filesystem>

namespace
{
    using Lines = std::vector<std::string>;

    // The leading -1 and trailing "(off)" follow the form in which menuLines prints an entry that
    // can't be chosen. The wording is taken from SystemTexts, so the expected menus below stay
    // right where that text differs between systems.
    const std::string unloadableLine = std::string ("-1 ") + SystemTexts::unloadableSynthsItem + " (off)";

    // Turns a bundle path handed in by the build into a juce::File. Normalising first resolves any
    // ".." steps: "a/../b/Synth.vst3/" becomes "b/Synth.vst3/".
    juce::File builtBundle (const char* builtPath)
    {
        auto path = std::filesystem::path (builtPath).lexically_normal();
        // A path that ends in a slash has an empty filename in std::filesystem, so "b/Synth.vst3/"
        // is replaced by its parent, "b/Synth.vst3". Paths without the trailing slash pass through
        // unchanged.
        if (! path.has_filename() && path.has_parent_path())
            path = path.parent_path();
        return juce::File (juce::String (path.string()));
    }

    // Fills in what the menu text is made from and leaves the file and identifier empty, so the
    // result serves for building a menu, not for loading. An empty maker is allowed and has its
    // own expected line below.
    juce::PluginDescription listed (const char* name, const char* format, const char* maker)
    {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = format;
        d.manufacturerName = maker;
        d.isInstrument = true;
        return d;
    }

    // Isolates the instrument scan from the machine: the VST3 search path points at a fresh folder
    // inside the fixture's own, and the VST2 path is empty. What a test wants listed it has to put
    // there, or override again, before it opens the editor.
    class InstrumentMenuTest : public EditorFixture
    {
    protected:
        void SetUp() override
        {
            // The base set-up runs first because the folder used below comes from it.
            EditorFixture::SetUp();
            getSettingsFolder().getChildFile ("plugin_cache.xml").deleteFile(); // what earlier scans learned
            vst3Folder = folder.getChildFile ("vst3");
            vst3Folder.createDirectory();
            PluginFolders::overrideVst3Folders (juce::FileSearchPath (vst3Folder.getFullPathName()));
            // An empty search path is still an override: no VST2 folder is searched, so
            // instruments installed on the machine can't slip into the expected menus.
            PluginFolders::overrideVst2Folders (juce::FileSearchPath());
        }

        void TearDown() override
        {
            // The base tear-down runs while the overrides still hold; they are lifted afterwards.
            // Passing nullopt removes an override, whereas an empty FileSearchPath would keep one
            // that finds nothing and carry it into later tests.
            EditorFixture::TearDown();
            PluginFolders::overrideVst3Folders (std::nullopt);
            PluginFolders::overrideVst2Folders (std::nullopt);
        }

        // Links the built bundle into the scanned folder instead of copying it. The ASSERTs leave
        // only this helper, so after a failure here the calling test carries on and fails again
        // further down.
        void installTestSynth()
        {
            const auto bundle = builtBundle (LUMVO_TEST_SYNTH_BUNDLE);
            ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
            ASSERT_TRUE (bundle.createSymbolicLink (vst3Folder.getChildFile (bundle.getFileName()), true));
        }

        void openWithWindowedFormat()
        {
            open();
            // The format manager takes ownership of the format. The log is shared with it, so the
            // test can still read the events after the instruments that wrote them are gone.
            processor->formatManager.addFormat (new WindowedFormat (windowLog));
        }

        /** Clicks the load button and returns the menu it opened. */
        RecordingDialogs::MenuRequest& clickLoadButton()
        {
            // Comparing with the count from before the click proves that this click opened exactly
            // one menu. The returned reference points into the list that the next click adds to,
            // so finish with one menu before opening another.
            const auto before = dialogs->menus->size();
            editor->melodyPage.loadPluginButton.onClick();
            EXPECT_EQ (dialogs->menus->size(), before + 1);
            return dialogs->menus->back();
        }

        // Skips the popup and hands the result straight to the menu's handler. Instrument ids
        // count up from firstInstrumentId in list order, so that id with a one-element list
        // selects the given description.
        void loadFromMenu (const juce::PluginDescription& description)
        {
            editor->melodyPage.instrumentMenu.handleResult (InstrumentMenu::firstInstrumentId, { description });
            finishMenuLoad();
        }

        /** Runs the message loop until the instrument chosen in the menu has loaded (or failed to). */
        void finishMenuLoad()
        {
            const auto& menu = editor->melodyPage.instrumentMenu;
            // The load runs from the message loop, so it has to be pumped here. The 20-second
            // limit makes a load that never ends fail the expectation below instead of hanging the
            // whole run.
            const auto end = juce::Time::getMillisecondCounter() + 20000;
            while (menu.isLoadPending() && juce::Time::getMillisecondCounter() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
            EXPECT_FALSE (menu.isLoadPending());
        }

        juce::Point<int> windowSize() const { return { editor->getWidth(), editor->getHeight() }; }

        juce::File vst3Folder;
        // Created with the fixture, before any format exists, and shared by the instruments of one
        // test. A test clears its events to look at a single swap or unload.
        std::shared_ptr<WindowedLog> windowLog = std::make_shared<WindowedLog>();
    };
}

TEST_F (InstrumentMenuTest, TheMenuListsEachInstrumentWithItsFormatAndMakerThenBrowseAndRemove)
{
    // Ids follow the position in the list: Arp is 100, bass 101 and Zeta 102. The empty maker of
    // "bass" must drop the parentheses altogether, giving "101 bass  [VST2]".
    const juce::Array<juce::PluginDescription> three {
        listed ("Arp", "VST3", "Lumvo Tests"), listed ("bass", "VST2", ""), listed ("Zeta", "VST2", "Z Audio") };

    // The loaded flag decides whether the removal entry with id 2 is appended. The second case
    // shows that it doesn't depend on the list: a loaded instrument can be removed even when the
    // scan found nothing.
    struct Case { const char* name; juce::Array<juce::PluginDescription> list; bool loaded; Lines expected; };
    const Case cases[] = {
        { "nothing installed", {}, false,
          { "[header] Synthes installes (VST3 / VST2)", "-1 Aucun synthe VST3 / VST2 trouve sur ce PC (off)",
            unloadableLine, "---", "1 Parcourir..." } },
        { "nothing installed, one loaded", {}, true,
          { "[header] Synthes installes (VST3 / VST2)", "-1 Aucun synthe VST3 / VST2 trouve sur ce PC (off)",
            unloadableLine, "---", "1 Parcourir...",
            "2 Retirer le plugin (revenir au synthe integre)" } },
        { "three found", three, false,
          { "[header] Synthes installes (VST3 / VST2)", "100 Arp  [VST3]  (Lumvo Tests)", "101 bass  [VST2]",
            "102 Zeta  [VST2]  (Z Audio)",
            unloadableLine, "---", "1 Parcourir..." } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (menuLines (InstrumentMenu::build (c.list, c.loaded)), c.expected);
    }
}

TEST_F (InstrumentMenuTest, TheTestSynthIsChosenFromTheScannedMenuAndRemovedAgain)
{
    // The bundle has to be in the folder before the menu is built, or the scan would have nothing
    // to list.
    installTestSynth();
    open();
    EXPECT_EQ (editor->melodyPage.pluginLabel.getText(), "Aucun plugin charge (synthe integre)");
    EXPECT_FALSE (editor->melodyPage.showPluginButton.isEnabled());
    EXPECT_FALSE (editor->melodyPage.removePluginButton.isEnabled());

    auto& menu = clickLoadButton();
    EXPECT_EQ (menu.target, &editor->melodyPage.loadPluginButton);
    EXPECT_EQ (menuLines (menu.menu), (Lines {
        "[header] Synthes installes (VST3 / VST2)", "100 Lumvo Test Synth  [VST3]  (Lumvo Tests)",
        unloadableLine, "---", "1 Parcourir..." }));

    // Answering only queues the load. The two checks that follow run before any message is
    // dispatched and pin that delay; finishMenuLoad then lets the load happen.
    menu.answer (100);
    EXPECT_EQ (processor->hostedInstrument, nullptr) << "loaded before the menu had gone";
    EXPECT_TRUE (editor->melodyPage.instrumentMenu.isLoadPending());
    finishMenuLoad();
    ASSERT_NE (processor->hostedInstrument, nullptr) << (dialogs->messages.empty() ? "" : dialogs->messages[0].text);
    EXPECT_EQ (processor->hostedInstrument->getName(), "Lumvo Test Synth");
    // The "source" parameter follows the instrument: 1 while a hosted one plays, and back to 0 for
    // the built-in synth after the removal below.
    EXPECT_FLOAT_EQ (parameterValue ("source"), 1.0f);
    EXPECT_EQ (editor->melodyPage.pluginLabel.getText(), "Charge : Lumvo Test Synth");
    EXPECT_TRUE (editor->melodyPage.showPluginButton.getToggleState());
    EXPECT_TRUE (editor->melodyPage.showPluginButton.isEnabled());
    EXPECT_TRUE (editor->melodyPage.removePluginButton.isEnabled());
    EXPECT_EQ (editor->hostedEditor, nullptr) << "the test synth has no editor of its own";
    // 1300 x 672 is the window without a hosted editor. The toggle is on, yet an instrument with
    // no editor adds nothing to the height.
    EXPECT_EQ (windowSize(), juce::Point<int> (1300, 672));
    EXPECT_TRUE (dialogs->messages.empty());

    // The next menu offers the way back; the window follows the change messages.
    auto& second = clickLoadButton();
    EXPECT_EQ (menuLines (second.menu).back(), "2 Retirer le plugin (revenir au synthe integre)");
    second.answer (2);
    // Delivers the change message directly, so the label and buttons are brought up to date
    // without running the message loop.
    TalvikEditorTestAccess::changeMessage (*editor);
    EXPECT_EQ (processor->hostedInstrument, nullptr);
    EXPECT_FLOAT_EQ (parameterValue ("source"), 0.0f);
    EXPECT_EQ (editor->melodyPage.pluginLabel.getText(), "Aucun plugin charge (synthe integre)");
    EXPECT_FALSE (editor->melodyPage.showPluginButton.isEnabled());
    EXPECT_FALSE (editor->melodyPage.removePluginButton.isEnabled());

    // A dismissed menu does nothing.
    clickLoadButton().answer (0);
    EXPECT_EQ (processor->hostedInstrument, nullptr);
    EXPECT_TRUE (dialogs->messages.empty());
}

TEST_F (InstrumentMenuTest, TheDebianVst2InstrumentsAreListedAndLoadedFromTheMenu)
{
    const juce::File folderOfVst2 ("/usr/lib/vst");
    if (! folderOfVst2.getChildFile ("amsynth_vst.so").existsAsFile())
        GTEST_SKIP() << "amsynth is not installed";
    // Replaces the empty VST2 path from SetUp, and must come before the menu is opened and its
    // folders scanned.
    PluginFolders::overrideVst2Folders (juce::FileSearchPath (folderOfVst2.getFullPathName()));
    open();

    int loads = 0;
    editor->melodyPage.instrumentMenu.onLoaded = [&loads] { ++loads; }; // their editors need a display
    // This one menu is answered once per instrument. The ids are read from its own lines, so they
    // keep matching the list it was built from while the loaded instrument changes.
    auto& menu = clickLoadButton();
    const auto lines = menuLines (menu.menu);
    for (const char* name : { "amsynth", "Kars", "Nekobi", "ZynAddSubFX" })
    {
        SCOPED_TRACE (name);
        const auto item = std::find_if (lines.begin(), lines.end(), [name] (const std::string& line)
        {
            // The space before the name and the format tag after it force a whole-name match:
            // "Kars" is found in "101 Kars  [VST2]" but not inside a longer name.
            return line.find (std::string (" ") + name + "  [VST2]") != std::string::npos;
        });
        // A name that isn't listed counts as a failure only if a file starting with that name lies
        // in the folder. Instruments that aren't installed are passed over by the next check.
        if (item == lines.end() && ! folderOfVst2.findChildFiles (juce::File::findFiles, false, juce::String (name) + "*").isEmpty())
            ADD_FAILURE() << "not listed";
        if (item == lines.end())
            continue;

        // std::stoi reads the leading digits and stops at the space, so "101 Kars  [VST2]" yields
        // 101.
        const int id = std::stoi (*item);
        menu.answer (id);
        finishMenuLoad();
        ASSERT_NE (processor->hostedInstrument, nullptr) << (dialogs->messages.empty() ? "" : dialogs->messages.back().text);
        EXPECT_EQ (processor->hostedInstrument->getName(), name);
        TalvikEditorTestAccess::changeMessage (*editor);
        EXPECT_EQ (editor->melodyPage.pluginLabel.getText(), juce::String ("Charge : ") + name);
    }
    EXPECT_GE (loads, 1);
    EXPECT_TRUE (dialogs->messages.empty());
}

TEST_F (InstrumentMenuTest, BrowseLooksForThisSystemsPluginFilesInItsVst3Folder)
{
    open();
    dialogs->chooserAnswer = juce::File(); // cancelled
    editor->melodyPage.instrumentMenu.handleResult (InstrumentMenu::browseId, {});
    ASSERT_EQ (dialogs->choosers.size(), 1u);
    EXPECT_EQ (dialogs->choosers[0].patterns, SystemTexts::pluginFilePatterns);
#if JUCE_WINDOWS
    EXPECT_EQ (dialogs->choosers[0].initial.getFullPathName(), "C:\\Program Files\\Common Files\\VST3");
#else
    EXPECT_EQ (dialogs->choosers[0].initial, vst3Folder);
#endif
}

TEST_F (InstrumentMenuTest, BrowseOpensTheChooserOnTheVst3FolderAndTakesBundlesAndReportsFailures)
{
    installTestSynth();
    open();
    dialogs->chooserAnswer = juce::File(); // cancelled
    editor->melodyPage.instrumentMenu.handleResult (InstrumentMenu::browseId, {});
    ASSERT_EQ (dialogs->choosers.size(), 1u);
    // Later browses add to the chooser list, so this reference is read in full before the loop
    // below opens another one.
    const auto& request = dialogs->choosers[0];
    EXPECT_EQ (request.kind, EditorDialogs::Chooser::plugin);
    EXPECT_EQ (request.title, "Choisir un synthe VST3 ou VST2");
    EXPECT_EQ (request.initial, vst3Folder);
    EXPECT_EQ (request.patterns, SystemTexts::pluginFilePatterns);
    EXPECT_NE (request.flags & juce::FileBrowserComponent::openMode, 0);
    EXPECT_NE (request.flags & juce::FileBrowserComponent::canSelectFiles, 0);
    EXPECT_NE (request.flags & juce::FileBrowserComponent::canSelectDirectories, 0) << "a VST3 bundle is a folder";
    EXPECT_EQ (processor->hostedInstrument, nullptr);
    EXPECT_TRUE (dialogs->messages.empty());

    struct Case { juce::File chosen; juce::String error; };
    const auto notAPlugin = makeFile ("notes.txt", "not a plug-in");
    // Two different refusals: a readable plug-in that is an effect rather than an instrument, and
    // a file in which no plug-in can be read. Each has its own message, and both must leave the
    // built-in synth in place.
    const Case failures[] = {
        { builtBundle (LUMVO_VST3_BUNDLE),
          "Lumvo Studio est un effet, pas un synthe : Lumvo Studio ne peut charger que des instruments." },
        { notAPlugin, "Aucun plugin lisible dans notes.txt" } };
    for (const auto& c : failures)
    {
        SCOPED_TRACE (c.chosen.getFullPathName());
        // Cleared for each case so that the size check counts only the warning raised by this
        // choice.
        dialogs->messages.clear();
        dialogs->chooserAnswer = c.chosen;
        editor->melodyPage.instrumentMenu.handleResult (InstrumentMenu::browseId, {});
        ASSERT_EQ (dialogs->messages.size(), 1u);
        EXPECT_EQ (dialogs->messages[0].icon, EditorDialogs::Icon::warning);
        EXPECT_EQ (dialogs->messages[0].title, "Chargement impossible");
        EXPECT_EQ (dialogs->messages[0].text, c.error);
        EXPECT_EQ (processor->hostedInstrument, nullptr);
        EXPECT_EQ (editor->melodyPage.pluginLabel.getText(), "Aucun plugin charge (synthe integre)");
    }

    dialogs->messages.clear();
    // Chooses the bundle through its link in the scanned folder. Unlike an instrument picked from
    // the menu, a browsed one is loaded by the time handleResult returns, so no message loop is
    // run before the checks.
    dialogs->chooserAnswer = vst3Folder.getChildFile (builtBundle (LUMVO_TEST_SYNTH_BUNDLE).getFileName());
    editor->melodyPage.instrumentMenu.handleResult (InstrumentMenu::browseId, {});
    ASSERT_NE (processor->hostedInstrument, nullptr) << (dialogs->messages.empty() ? "" : dialogs->messages[0].text);
    EXPECT_EQ (editor->melodyPage.pluginLabel.getText(), "Charge : Lumvo Test Synth");
    EXPECT_TRUE (editor->melodyPage.showPluginButton.getToggleState());
    EXPECT_TRUE (dialogs->messages.empty());
}

TEST_F (InstrumentMenuTest, AFailedLoadLeavesTheInstrumentItsWindowAndTheLabel)
{
    openWithWindowedFormat();
    // A working instrument with a visible editor comes first, so that the failed load has
    // something it could damage.
    loadFromMenu (WindowedFormat::describe ("Big Synth", 1600, 400));
    ASSERT_NE (editor->hostedEditor, nullptr);

    auto missing = WindowedFormat::describe ("Gone", 100, 100);
    // Relabelled as VST3 and pointed at a file that was not created, the description no longer
    // belongs to the windowed format and its load has to fail.
    missing.pluginFormatName = "VST3";
    missing.fileOrIdentifier = folder.getChildFile ("Gone.vst3").getFullPathName();
    loadFromMenu (missing);

    ASSERT_EQ (dialogs->messages.size(), 1u);
    EXPECT_EQ (dialogs->messages[0].title, "Chargement impossible");
    EXPECT_FALSE (dialogs->messages[0].text.isEmpty());
    EXPECT_EQ (processor->hostedInstrument->getName(), "Big Synth");
    ASSERT_NE (editor->hostedEditor, nullptr);
    // Comparing processors, not just names, shows that the editor still belongs to the instance
    // that is loaded.
    EXPECT_EQ (editor->hostedEditor->getAudioProcessor(), processor->hostedInstrument.get());
    EXPECT_EQ (editor->melodyPage.pluginLabel.getText(), "Charge : Big Synth");
    EXPECT_EQ (windowSize(), juce::Point<int> (1600, 1072));
}

TEST_F (InstrumentMenuTest, TheHostedEditorGrowsTheWindowAndGoesBeforeItsInstanceInASwap)
{
    openWithWindowedFormat();
    loadFromMenu (WindowedFormat::describe ("Big Synth", 1600, 400));
    ASSERT_NE (editor->hostedEditor, nullptr);
    EXPECT_TRUE (editor->hostedEditor->isVisible());
    EXPECT_EQ (editor->hostedEditor->getParentComponent(), editor.get());
    // The hosted editor sits below the 672-pixel main area: 672 + 400 = 1072 high, and 1600 wide
    // because the editor is wider than 1300.
    EXPECT_EQ (windowSize(), juce::Point<int> (1600, 1072));
    EXPECT_EQ (editor->hostedEditor->getPosition(), juce::Point<int> (0, 672));
    EXPECT_EQ (editor->melodyPage.pluginLabel.getText(), "Charge : Big Synth");

    // "Afficher le synthe" off and on again.
    editor->melodyPage.showPluginButton.setToggleState (false, juce::dontSendNotification);
    editor->melodyPage.showPluginButton.onClick();
    EXPECT_EQ (editor->hostedEditor, nullptr);
    EXPECT_EQ (windowSize(), juce::Point<int> (1300, 672));
    editor->melodyPage.showPluginButton.setToggleState (true, juce::dontSendNotification);
    editor->melodyPage.showPluginButton.onClick();
    ASSERT_NE (editor->hostedEditor, nullptr);
    EXPECT_EQ (windowSize(), juce::Point<int> (1600, 1072));

    // The plug-in resizes its own editor: the window follows.
    editor->hostedEditor->setSize (1700, 500);
    // 672 + 500 = 1172, and the width follows from 1600 to 1700.
    EXPECT_EQ (windowSize(), juce::Point<int> (1700, 1172));

    // A second instrument while the first one's editor is shown.
    windowLog->events.clear();
    loadFromMenu (WindowedFormat::describe ("Small Synth", 800, 300));
    // Only the first two events are compared, since the new instrument may log more after them.
    // The jmin keeps the end iterator inside the list when fewer than two were logged, so that
    // case fails the comparison instead of reading past the end. The order matters because an
    // editor refers to its processor and must be gone before the processor is deleted.
    EXPECT_EQ ((Lines (windowLog->events.begin(), windowLog->events.begin() + juce::jmin<long> (2, (long) windowLog->events.size()))),
               (Lines { "editor closed Big Synth", "deleted Big Synth" }));
    EXPECT_EQ (windowLog->deletedWithEditorOpen, 0);
    ASSERT_NE (editor->hostedEditor, nullptr);
    EXPECT_EQ (editor->hostedEditor->getAudioProcessor(), processor->hostedInstrument.get());
    EXPECT_TRUE (editor->melodyPage.showPluginButton.getToggleState());
    EXPECT_EQ (editor->melodyPage.pluginLabel.getText(), "Charge : Small Synth");
    // An 800 x 300 editor is narrower than the main area, so the width falls back to 1300 and the
    // height is 672 + 300 = 972. The editor is centred at (1300 - 800) / 2 = 250.
    EXPECT_EQ (windowSize(), juce::Point<int> (1300, 972));
    EXPECT_EQ (editor->hostedEditor->getPosition(), juce::Point<int> (250, 672));

    // An instrument without an editor of its own is named and leaves the window as it is.
    loadFromMenu (WindowedFormat::describe ("Plain Synth", 0, 0));
    EXPECT_EQ (editor->hostedEditor, nullptr);
    EXPECT_EQ (editor->melodyPage.pluginLabel.getText(), "Charge : Plain Synth");
    EXPECT_EQ (windowSize(), juce::Point<int> (1300, 672));
    EXPECT_EQ (windowLog->deletedWithEditorOpen, 0);
}

TEST_F (InstrumentMenuTest, AfterAnUnloadTheNextRestoredInstrumentWaitsForTheUserToShowItsWindow)
{
    openWithWindowedFormat();
    loadFromMenu (WindowedFormat::describe ("Big Synth", 1600, 400));
    ASSERT_NE (editor->hostedEditor, nullptr);

    windowLog->events.clear();
    editor->melodyPage.instrumentMenu.handleResult (InstrumentMenu::unloadId, {});
    EXPECT_EQ (windowLog->deletedWithEditorOpen, 0);
    // The whole log is compared here, before the change message is delivered: the unload itself
    // closes the editor and then deletes the instrument, and nothing else is logged.
    EXPECT_EQ (windowLog->events, (Lines { "editor closed Big Synth", "deleted Big Synth" }));
    TalvikEditorTestAccess::changeMessage (*editor); // the asynchronous message after the swap
    EXPECT_EQ (editor->hostedEditor, nullptr);
    EXPECT_EQ (windowSize(), juce::Point<int> (1300, 672));
    EXPECT_EQ (editor->melodyPage.pluginLabel.getText(), "Aucun plugin charge (synthe integre)");
    EXPECT_FALSE (editor->melodyPage.showPluginButton.isEnabled());
    EXPECT_FALSE (editor->melodyPage.removePluginButton.isEnabled());
    EXPECT_FALSE (editor->melodyPage.showPluginButton.getToggleState());

    // A project restored now brings its instrument back through the change messages alone.
    juce::String error;
    // Loading through the processor goes round the menu and its handler, so the editor learns of
    // the instrument from the change message alone. The toggle was left off by the unload, and the
    // window must stay at its plain size.
    ASSERT_TRUE (processor->loadInstrument (WindowedFormat::describe ("Restored Synth", 900, 300), error)) << error;
    TalvikEditorTestAccess::changeMessage (*editor);
    EXPECT_EQ (editor->melodyPage.pluginLabel.getText(), "Charge : Restored Synth");
    EXPECT_EQ (editor->hostedEditor, nullptr) << "its window opens only when the user asks";
    EXPECT_EQ (windowSize(), juce::Point<int> (1300, 672));
}

TEST_F (InstrumentMenuTest, AMenuAnsweredAfterTheWindowClosedDoesNothing)
{
    installTestSynth();
    open();
    // Copies the pointer so that the recorded menu can still be reached and answered after the
    // editor has been destroyed.
    auto menus = dialogs->menus;
    editor->melodyPage.loadPluginButton.onClick();
    ASSERT_EQ (menus->size(), 1u);
    // Index 1 is the first entry after the header. Checking it makes sure that id 100 really
    // stands for an instrument; otherwise the test could pass because there was nothing to load.
    ASSERT_EQ (menuLines (menus->back().menu)[1], "100 Lumvo Test Synth  [VST3]  (Lumvo Tests)");

    editor.reset();
    menus->back().answer (100);
    // The menu object went with the editor, so there is no pending flag to poll. A fixed number of
    // passes gives any leftover message the chance to run.
    for (int i = 0; i < 100; ++i)   // what the answer left in the message queue
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
    EXPECT_EQ (processor->hostedInstrument, nullptr) << "the closed window's menu loaded an instrument";

    // Closed between the answer and its load.
    open();
    editor->melodyPage.loadPluginButton.onClick();
    // Here the answer arrives while the editor is alive, so a load is already queued when the
    // editor goes. The queued load must notice that and do nothing.
    dialogs->menus->back().answer (100);
    editor.reset();
    for (int i = 0; i < 100; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
    EXPECT_EQ (processor->hostedInstrument, nullptr) << "a closed window's load ran";
    EXPECT_FLOAT_EQ (parameterValue ("source"), 0.0f);
}

// Checks the size arithmetic without an instrument. The window is max(1300, width) wide and 672 +
// height high, and the editor is placed at x = (window width - editor width) / 2, y = 672.
TEST (HostedEditorFit, TheWindowTakesTheWiderWidthAndAddsTheEditorsHeight)
{
    struct Case { int width, height, windowWidth, windowHeight, x; };
    // The last two cases sit on the edge: at 1300 the width stays as it is and one pixel of height
    // gives 673, while 1301 widens the window by one pixel and a zero height adds nothing.
    const Case cases[] = { { 1600, 400, 1600, 1072, 0 }, { 800, 300, 1300, 972, 250 }, { 1300, 1, 1300, 673, 0 },
                           { 1301, 0, 1301, 672, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        // A plain component is enough, because only its size enters the calculation.
        juce::Component hosted;
        hosted.setSize (c.width, c.height);
        EXPECT_EQ (HostedEditorFit::windowSize (&hosted), juce::Point<int> (c.windowWidth, c.windowHeight));
        EXPECT_EQ (HostedEditorFit::editorPosition (c.windowWidth, hosted), juce::Point<int> (c.x, 672));
    }
    // With no hosted editor, a null pointer is a valid argument and yields the plain window size.
    EXPECT_EQ (HostedEditorFit::windowSize (nullptr), juce::Point<int> (1300, 672));
}
