// The host state called from the host's own threads, as the framework's Linux VST3 wrapper
// does (its message thread is the plug-in's own): a restore reaches the take and the beatbox
// slots on the message thread, under the open window, and a save made meanwhile keeps the
// project without reading what the message thread edits.

#include "tests/unit/EditorFixture.h"
#include "tests/unit/HangWatchdog.h"
#include "tests/unit/ProcessorTestAccess.h"
#include "tests/support/HostStateRoundTrip.h"
#include "engine/TalvikProcessor.h"
#include "engine/state/HostState.h"
#include "ui/EditorActions.h"
#include "ui/timeline/TakeView.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace
{
    /** A sample file the project names on a drive that is not there: kept while it is missing. */
    juce::String missingSamplePath (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("lumvo-drive-not-mounted").getChildFile (name + ".wav").getFullPathName();
    }

    /** A project of `count` events (beatbox hits when `beatbox`), its slots renamed with `prefix`. */
    juce::MemoryBlock project (int count, bool beatbox, const juce::String& prefix)
    {
        TalvikProcessor author;
        for (int i = 0; i < count; ++i)
        {
            NoteEvent event;
            event.startSec = 0.25 * i;
            event.endSec = 0.25 * i + 0.2;
            event.note = beatbox ? 36 + i % 6 : 55 + i % 12;
            event.slot = beatbox ? i % 6 : -1;
            author.takeEvents.push_back (event);
        }
        author.takeBpm = beatbox ? 96.0 : 120.0;
        author.takeLength = 0.25 * count;
        author.addTake (beatbox);
        for (int slot = 0; slot < 6; ++slot)
            author.setSlotName (slot, prefix + juce::String (slot + 1));
        author.slotSamplePaths.set (2, missingSamplePath (prefix)); // kept while missing
        return saveOf (author);
    }

    /** Runs `work` on a thread of the host's, this (message) thread waiting for it without running any message. */
    void onHostThread (const std::function<void()>& work)
    {
        std::thread host (work);
        host.join();
    }

    std::optional<HostState> read (const juce::MemoryBlock& bytes) { return HostStateFormat::read (bytes.getData(), (int) bytes.getSize()); }
}

TEST (HostThreadState, RestoresAndSavesOnTheHostsThreadLeaveTheMessageThreadsTakeAlone)
{
    // A host reverts the project again and again and autosaves between, on its own thread,
    // while the message thread edits the take, paints it and reads the slot names.
    const auto few = project (3, false, "A"), many = project (60, true, "B");
    TalvikProcessor processor;
    processor.setStateInformation (few.getData(), (int) few.getSize());
    TakeView view (processor);
    view.setSize (400, 120);
    view.loadTake();

    const HangWatchdog watchdog ("restores and saves on the host's thread", std::chrono::seconds (300));
    std::atomic<bool> hostRunning { true };
    std::atomic<int> emptySaves { 0 };
    std::thread host ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            const auto& state = i % 2 == 0 ? many : few;
            processor.setStateInformation (state.getData(), (int) state.getSize());
            const auto saved = read (saveOf (processor));
            if (! saved || ! saved->take || ! saved->beatbox)
                emptySaves.fetch_add (1);
        }
        hostRunning.store (false);
    });

    juce::Image image (juce::Image::ARGB, 400, 120, true);
    int turns = 0;
    for (; hostRunning.load(); ++turns)
    {
        TalvikProcessorTestAccess::handleUpdateNowIfNeeded (processor);
        view.loadTake();
        processor.pushUndo();
        processor.addNote (0.1 * (turns % 20), 0.1 * (turns % 20) + 0.05, 60 + turns % 5);
        processor.takeEdited();
        if (turns % 3 == 0)
            processor.undoEdit();
        processor.setSlotName (turns % 6, "S" + juce::String (turns));
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
        EXPECT_EQ (processor.slotNames.size(), 6);
    }
    host.join();
    EXPECT_GT (turns, 0);
    EXPECT_EQ (emptySaves.load(), 0) << "a save from the host's thread lost the take or the slots";
}

/** The window open over the processor, as the host shows it. */
class HostThreadStateWindow : public EditorFixture {};

TEST_F (HostThreadStateWindow, ARestoreFromTheHostsThreadReachesTheWindowOnTheMessageThread)
{
    open();
    const auto melody = project (3, false, "A"), drums = project (12, true, "B");
    processor->setStateInformation (melody.getData(), (int) melody.getSize());
    editor->commands.refreshTakeList();
    ASSERT_EQ (editor->toolbar.takeList.getItemText (0), "Prise 1 (melodie)");

    onHostThread ([&] { processor->setStateInformation (drums.getData(), (int) drums.getSize()); });

    // The host's thread left the window's take alone: the message thread takes the project in.
    EXPECT_EQ (processor->takeEvents.size(), 3u);
    EXPECT_EQ (processor->slotNames[0], "A1");

    const HangWatchdog watchdog ("the restored take reaching the window", std::chrono::seconds (60));
    while (editor->toolbar.takeList.getItemText (0) != "Prise 1 (beatbox)")
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    EXPECT_EQ (processor->takeEvents.size(), 12u);
    EXPECT_EQ (processor->takes.size(), 1u);
    EXPECT_DOUBLE_EQ (processor->takeBpm, 96.0);
    EXPECT_EQ (processor->slotNames.joinIntoString (" "), "B1 B2 B3 B4 B5 B6");
    EXPECT_EQ (processor->slotSamplePaths[2], missingSamplePath ("B"));
    EXPECT_TRUE (processor->isSlotSampleMissing (2));
}

TEST (HostThreadState, ASaveOnTheHostsThreadKeepsTheRestoredProjectAndTheEditsMadeSince)
{
    const auto melody = project (3, false, "A"), drums = project (12, true, "B");
    TalvikProcessor processor;
    processor.setStateInformation (melody.getData(), (int) melody.getSize());

    // A host that saves right after restoring, before the message thread ran, saves the
    // project it restored: the same bytes as a save once the message thread took it in.
    juce::MemoryBlock early;
    onHostThread ([&]
    {
        processor.setStateInformation (drums.getData(), (int) drums.getSize());
        early = saveOf (processor);
    });
    TalvikProcessorTestAccess::handleUpdateNowIfNeeded (processor);
    ASSERT_EQ (processor.takeEvents.size(), 12u);
    EXPECT_TRUE (early == saveOf (processor)) << "the save before the message thread ran is not the restored project";
    const auto earlyState = read (early);
    ASSERT_TRUE (earlyState && earlyState->take && earlyState->beatbox && earlyState->beatbox->names);
    EXPECT_EQ (earlyState->take->events.size(), 12u);
    EXPECT_EQ (earlyState->beatbox->names->joinIntoString (" "), "B1 B2 B3 B4 B5 B6");

    // Edits made on the message thread since are in the host's next save, as a save on the
    // message thread has them.
    processor.setSlotName (1, "CAISSE");
    processor.pushUndo();
    processor.addHit (5.0, 4);
    processor.takeEdited();
    juce::MemoryBlock later;
    onHostThread ([&] { later = saveOf (processor); });
    EXPECT_TRUE (later == saveOf (processor)) << "the host's save missed the message thread's edits";
    const auto laterState = read (later);
    ASSERT_TRUE (laterState && laterState->take && laterState->beatbox && laterState->beatbox->names);
    EXPECT_EQ (laterState->take->events.size(), 13u);
    EXPECT_EQ ((*laterState->beatbox->names)[1], "CAISSE");

    // So is the take the window switches back to.
    processor.addTake (true);
    connectEditorActions (processor).selectTake (0);
    ASSERT_EQ (processor.takeEvents.size(), 12u);
    juce::MemoryBlock switched;
    onHostThread ([&] { switched = saveOf (processor); });
    EXPECT_TRUE (switched == saveOf (processor)) << "the host's save missed the take switch";
}
