// Paths the user names (the shortcut file in the settings folder, a .mid to import, a slot's
// sample) that are a FIFO or a link to a device: none is opened. The shortcut file keeps its
// defaults and is replaced whole by the next edit; the .mid and the sample are refused with a
// French message naming the file. Without the check, the FIFO blocks the reader for ever and
// /dev/zero is read until memory runs out.

#include "engine/TalvikProcessor.h"
#include "engine/state/UserFolders.h"
#include "platform/FileKinds.h"
#include "tests/support/TestSystem.h"
#include "ui/EditorActions.h"
#include "tests/unit/HangWatchdog.h"
#include "tests/unit/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    enum class Kind { fifo, linkToDevice };

    struct Place
    {
        const char* name;
        Kind kind;
    };

    void PrintTo (const Place& p, std::ostream* os) { *os << p.name; }

    /** Makes `file` a FIFO or a symbolic link to /dev/zero. */
    ::testing::AssertionResult makeSpecial (const juce::File& file, Kind kind)
    {
        file.deleteFile();
        file.getParentDirectory().createDirectory();
        const bool made = kind == Kind::fifo ? TestSystem::makeFifo (file) : juce::File ("/dev/zero").createSymbolicLink (file, true);
        if (! made || FileKinds::isRegularFile (file) || ! file.exists())
            return ::testing::AssertionFailure() << "could not make " << file.getFullPathName();
        return ::testing::AssertionSuccess();
    }

    class DevicesAndPipes : public ::testing::TestWithParam<Place> {};
}

TEST_P (DevicesAndPipes, AreNeverOpenedWhereTheUserNamesAFile)
{
    const auto kind = GetParam().kind;
    const auto shortcuts = getShortcutsFile();
    const auto folder = getDocumentsFolder().getSiblingFile ("special-files");
    folder.deleteRecursively();
    const auto mid = folder.getChildFile ("take.mid");
    const auto wav = folder.getChildFile ("kick.wav");
    ASSERT_TRUE (makeSpecial (shortcuts, kind));
    ASSERT_TRUE (makeSpecial (mid, kind));
    ASSERT_TRUE (makeSpecial (wav, kind));

    {
        const HangWatchdog watchdog ("reading a FIFO or a device", std::chrono::seconds (30));

        // The shortcut file: defaults, and an edit writes a regular file in its place.
        TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
        EXPECT_EQ (processor.shortcuts.undoKey, juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0));
        EXPECT_EQ (processor.shortcuts.zoomModifier, 1);
        processor.shortcuts.zoomModifier = 2;
        processor.saveShortcut (ShortcutSettings::Field::zoom);
        EXPECT_TRUE (FileKinds::isRegularFile (shortcuts) && ! FileKinds::isSymbolicLink (shortcuts));
        ShortcutSettings reloaded;
        reloaded.loadFrom (shortcuts);
        EXPECT_EQ (reloaded.zoomModifier, 2);
        EXPECT_EQ (reloaded.undoKey, juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0));

        // The .mid import, as the take list's dialog and a file drop reach it.
        auto actions = connectEditorActions (processor);
        for (const bool asBeatbox : { false, true })
        {
            juce::String error;
            EXPECT_EQ (actions.importMidi (mid, asBeatbox, error), 0);
            EXPECT_EQ (error, juce::String ("Ce n'est pas un fichier .mid ordinaire (dossier, peripherique ou tube) : take.mid"));
        }
        EXPECT_TRUE (processor.takes.empty());

        // The slot's sample.
        juce::String error;
        EXPECT_FALSE (processor.loadSlotSample (2, wav, error));
        EXPECT_EQ (error, juce::String ("Ce n'est pas un fichier audio ordinaire (dossier, peripherique ou tube) : kick.wav"));
        EXPECT_EQ (processor.slotSamplePaths[2], juce::String());
        EXPECT_EQ (processor.drumMachine.getSlotSample (2), nullptr);
    }

    shortcuts.deleteFile();
    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (UserFiles, DevicesAndPipes,
                          ::testing::Values (Place { "fifo", Kind::fifo }, Place { "link_to_dev_zero", Kind::linkToDevice }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
