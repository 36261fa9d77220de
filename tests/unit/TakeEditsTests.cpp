// The take list, keep-one-in-N, normalisation, single edits and the undo/redo history.

#include "engine/take/TakeEdits.h"

#include <gtest/gtest.h>

using namespace takeedits;

namespace
{
    // A drum hit lasting 100 ms. The slot number is what makes it a hit, and the velocity keeps
    // the default of NoteEvent.
    NoteEvent hit (double start, int slot, int note = 36, bool muted = false)
    {
        NoteEvent e;
        e.startSec = start;
        e.endSec = start + 0.1;
        e.slot = slot;
        e.note = note;
        e.muted = muted;
        return e;
    }

    // Leaves the slot at its default, which must mark a melody note: the tests below rely on
    // editNote accepting this event and on the keep rules passing it through.
    NoteEvent melody (double start, double end, int note = 60)
    {
        NoteEvent e;
        e.startSec = start;
        e.endSec = end;
        e.note = note;
        return e;
    }

    // Takes isEventKept, asked one index at a time, as the reference and checks the bulk functions
    // against it, so every row of the keep table also tests their agreement.
    std::vector<bool> checkedKeptFlags (const std::vector<NoteEvent>& events, const KeepChoices& keep)
    {
        std::vector<bool> flags;
        for (int i = 0; i < (int) events.size(); ++i)
            flags.push_back (isEventKept (events, i, keep));
        // Compares the number of kept events, not which ones they are; the next check compares the
        // flags position by position.
        EXPECT_EQ (keptEvents (events, keep).size(), (size_t) std::count (flags.begin(), flags.end(), true));
        EXPECT_EQ (keptFlags (events, keep), flags);   // the one pass of the drum grid's paint

        // The one-pass count of the slot panels agrees with the rule, slot by slot.
        for (int slot = 0; slot < 6; ++slot)
        {
            int total = 0, kept = 0;
            for (size_t i = 0; i < events.size(); ++i)
                if (events[i].slot == slot)
                {
                    ++total;
                    kept += flags[i] ? 1 : 0;
                }
            const auto counted = countSlotHits (events, slot, keep);
            EXPECT_EQ (counted.events, total) << "slot " << slot;
            EXPECT_EQ (counted.kept, kept) << "slot " << slot;
        }
        return flags;
    }
}

struct KeepCase
{
    const char* name;
    int choice;
    std::vector<bool> kept;
};

// Test names and failure messages show the case by its name.
void PrintTo (const KeepCase& c, std::ostream* os) { *os << c.name; }

class KeepRules : public ::testing::TestWithParam<KeepCase> {};

// Slot 1 has five unmuted hits, at positions 0, 2, 4, 6 and 7. One in two keeps the first, third
// and fifth of them, so 0, 4 and 7; the shifted form keeps 2 and 6. The muted hit at 3 does not
// advance the count, or position 4 would be dropped instead.
TEST_P (KeepRules, CountOnlyUnmutedHitsOfTheSlot)
{
    // Slot 1 at positions 0, 2, 3 (muted), 4, 6, 7; slot 0 at 1; a melody note at 5.
    const std::vector<NoteEvent> events { hit (0.0, 1), hit (0.1, 0), hit (0.2, 1), hit (0.3, 1, 38, true),
                                          hit (0.4, 1), melody (0.5, 0.6), hit (0.6, 1), hit (0.7, 1) };
    // The empty braces zero the other slots, and 0 means keep everything, so the slot 0 hit at
    // position 1 stays true in each row.
    KeepChoices keep {};
    keep[1] = GetParam().choice;
    EXPECT_EQ (checkedKeptFlags (events, keep), GetParam().kept);
}

// The second value is the stored choice, 0 to 5. Even "all" gives false at position 3, since a
// muted hit is not kept under any choice.
INSTANTIATE_TEST_SUITE_P (TakeEdits, KeepRules, ::testing::Values (
    KeepCase { "all", 0, { true, true, true, false, true, true, true, true } },
    KeepCase { "one_in_two", 1, { true, true, false, false, true, true, false, true } },
    KeepCase { "one_in_two_shifted", 2, { false, true, true, false, false, true, true, false } },
    KeepCase { "one_in_three", 3, { true, true, false, false, false, true, true, false } },
    KeepCase { "one_in_four", 4, { true, true, false, false, false, true, false, true } },
    KeepCase { "none", 5, { false, true, false, false, false, true, false, false } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (TakeEdits, NormaliseFixesNoteEnds)
{
    // Given out of order on purpose. Sorted, the starts are 0.0, 0.49 and 0.5: cutting the second
    // note at 0.5 would leave 10 ms, so the 30 ms minimum puts its end at 0.52.
    std::vector<NoteEvent> events { melody (0.5, 0.8, 62), melody (0.0, 0.6, 60), melody (0.49, 0.7, 64) };
    normalise (events);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].note, 60);
    EXPECT_DOUBLE_EQ (events[0].endSec, 0.49);      // cut at the next start
    EXPECT_NEAR (events[1].endSec, 0.52, 1e-12);     // never below 30 ms, so it still overlaps
    EXPECT_DOUBLE_EQ (events[2].endSec, 0.8);

    // Hits are shortened by note number, not by slot: the first two share note 36 across slots 0
    // and 1, so the first ends 1 ms before 0.05. The second keeps its 100 ms, because the next hit
    // plays another note.
    std::vector<NoteEvent> hits { hit (0.0, 0, 36), hit (0.05, 1, 36), hit (0.2, 2, 42) };
    normalise (hits);
    EXPECT_NEAR (hits[0].endSec, 0.049, 1e-12);
    EXPECT_NEAR (hits[1].endSec, 0.15, 1e-12);
    EXPECT_NEAR (hits[2].endSec, 0.3, 1e-12);
}

TEST (TakeEdits, TwoHitsOfOneNoteStartingTogetherKeepAPositiveLength)
{
    // Ending 1 ms before the next start would give 0.999 here, before the hit's own start, so
    // equal starts need their own handling.
    std::vector<NoteEvent> hits { hit (1.0, 0, 36), hit (1.0, 3, 36) };
    normalise (hits);
    for (const auto& e : hits)
        EXPECT_GT (e.endSec, e.startSec);
}

TEST (TakeEdits, SingleEdits)
{
    // Indexed by slot: a hit that is moved or added takes its note from this table.
    const std::array<int, 6> slotNotes { 36, 38, 42, 46, 39, 49 };
    std::vector<NoteEvent> events { melody (1.0, 2.0), hit (3.0, 0) };

    // Out-of-range values are clamped, not refused: the start goes to 0, the end to the 30 ms
    // minimum and note 200 to 127.
    EXPECT_TRUE (editNote (events, 0, -1.0, -0.5, 200));
    EXPECT_DOUBLE_EQ (events[0].startSec, 0.0);
    EXPECT_DOUBLE_EQ (events[0].endSec, 0.03);
    EXPECT_EQ (events[0].note, 127);
    EXPECT_FALSE (editNote (events, 1, 0.0, 1.0, 60)); // a hit is left alone
    EXPECT_FALSE (editNote (events, 7, 0.0, 1.0, 60));

    // Shortened to 5 ms so that the move shows its own minimum: slot 9 clamps to 5, which gives
    // note 49, and the length grows to 20 ms.
    events[1].endSec = events[1].startSec + 0.005;
    EXPECT_TRUE (moveHit (events, 1, 4.0, 9, slotNotes));
    EXPECT_EQ (events[1].slot, 5);
    EXPECT_EQ (events[1].note, 49);
    EXPECT_DOUBLE_EQ (events[1].endSec, 4.02);

    // The add functions return the index of the new event, which the lines below use to read it
    // back.
    EXPECT_EQ (addHit (events, 5.0, -3, slotNotes), 2);
    EXPECT_EQ (events[2].note, 36);
    EXPECT_EQ (addNote (events, 6.0, 6.01, -5), 3);
    EXPECT_EQ (events[3].note, 0);
    EXPECT_DOUBLE_EQ (events[3].endSec, 6.03);
    EXPECT_TRUE (toggleMute (events, 3));
    EXPECT_TRUE (events[3].muted);
    EXPECT_TRUE (removeEvent (events, 0));
    EXPECT_EQ (events.size(), 3u);
    EXPECT_FALSE (removeEvent (events, -1));
}

TEST (TakeEdits, UndoAndRedoHistory)
{
    History undo, redo;
    std::vector<NoteEvent> events;
    for (int i = 0; i < 101; ++i)
    {
        // The snapshot is taken before the edit, so the list sizes stored run from 0 to 100. The
        // limit of 100 drops the empty one, which is why undoing everything stops at one event.
        pushUndo (undo, redo, events);
        addNote (events, i, i + 0.5, 60);
    }
    EXPECT_EQ (undo.size(), 100u); // the oldest snapshot dropped
    int undone = 0;
    while (undoEdit (undo, redo, events))
        ++undone;
    EXPECT_EQ (undone, 100);
    EXPECT_EQ (events.size(), 1u);
    EXPECT_FALSE (undoEdit (undo, redo, events));

    while (redoEdit (undo, redo, events)) {}
    EXPECT_EQ (events.size(), 101u);

    // Puts one state on the redo side first; without it the last check would pass on an empty
    // history.
    undoEdit (undo, redo, events);
    pushUndo (undo, redo, events); // a new edit ends the redo history
    EXPECT_FALSE (redoEdit (undo, redo, events));
}

TEST (TakeEdits, TheListKeepsThirtyTakes)
{
    std::vector<Take> takes;
    int index = -1;
    for (int i = 0; i < 31; ++i)
    {
        Take take;
        take.bpm = 100 + i;
        index = addTake (takes, take);
    }
    EXPECT_EQ (takes.size(), 30u);
    // The returned index is the take's place after the oldest was dropped, so it stays valid for
    // the shortened list: 29, not 30.
    EXPECT_EQ (index, 29);
    EXPECT_DOUBLE_EQ (takes.front().bpm, 101.0);
}
