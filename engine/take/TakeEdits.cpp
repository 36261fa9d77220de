/*
 * Edits and filters a take held as a plain list of events, where a slot from 0 to 5 marks a
 * beatbox hit and any other slot a melody note. The single-event edits change or append in place
 * without sorting or trimming neighbours; normalise restores start order and fixes the ends. The
 * keep functions leave the list untouched and share keepsHit, so they agree on which hits sound.
 * Undo and redo work on whole copies of the list, and pushUndo has to receive the state from
 * before an edit.
 */
#include "engine/take/TakeEdits.h"

#include <algorithm>

namespace takeedits
{
    namespace
    {
        constexpr double shortestMelodyNote = 0.03;
        constexpr double hitLength = 0.1;
        constexpr double hitGapBeforeSameNote = 0.001;
        constexpr double shortestHit = 0.001;

        bool validIndex (const std::vector<NoteEvent>& events, int index) { return index >= 0 && index < (int) events.size(); }
        // The keep and count tables have six entries, so this test must come before a slot is used
        // as an index.
        bool isMelody (const NoteEvent& e) { return e.slot < 0 || e.slot > 5; }

        /** Whether a keep choice keeps a slot's hit that has n earlier unmuted hits of the slot. */
        bool keepsHit (int choice, int n)
        {
            switch (choice)
            {
                // The count n starts at 0, so choice 1 keeps the first, third and fifth hits,
                // while choice 2 keeps the second, fourth and sixth.
                case 1: return n % 2 == 0;
                case 2: return n % 2 == 1;
                case 3: return n % 3 == 0;
                case 4: return n % 4 == 0;
                case 5: return false;
                default: return true;
            }
        }
    }

    bool isEventKept (const std::vector<NoteEvent>& events, int index, const KeepChoices& keep)
    {
        if (! validIndex (events, index) || events[(size_t) index].muted)
            return false;

        const int slot = events[(size_t) index].slot;
        if (slot < 0 || slot > 5)
            return true;

        const int choice = keep[(size_t) slot];
        if (choice == 0)
            return true;
        if (choice == 5)
            return false;

        // Muted hits don't advance the count. With choice 3 and hits A, B (muted), C, D, E, the
        // counts are A 0, C 1, D 2 and E 3, so A and E are kept.
        int count = 0;
        for (int i = 0; i < index; ++i)
            if (events[(size_t) i].slot == slot && ! events[(size_t) i].muted)
                ++count;
        return keepsHit (choice, count);
    }

    std::vector<NoteEvent> keptEvents (const std::vector<NoteEvent>& events, const KeepChoices& keep)
    {
        // One pass with running counts per slot: the same answer as isEventKept for every index.
        std::array<int, 6> counts {};
        std::vector<NoteEvent> kept;
        kept.reserve (events.size());
        for (const auto& e : events)
        {
            if (e.muted)
                continue;
            if (isMelody (e))
            {
                kept.push_back (e);
                continue;
            }
            // The count advances even when the hit is then dropped; counting only kept hits would
            // stall the pattern at the first one refused.
            const int n = counts[(size_t) e.slot]++;
            if (keepsHit (keep[(size_t) e.slot], n))
                kept.push_back (e);
        }
        return kept;
    }

    std::vector<bool> keptFlags (const std::vector<NoteEvent>& events, const KeepChoices& keep)
    {
        std::array<int, 6> counts {};
        std::vector<bool> kept (events.size(), false);
        for (size_t i = 0; i < events.size(); ++i)
        {
            const auto& e = events[i];
            if (e.muted)
                continue;
            // The short circuit matters: for a melody note the right side is not evaluated, so its
            // slot never indexes the arrays.
            kept[i] = isMelody (e) || keepsHit (keep[(size_t) e.slot], counts[(size_t) e.slot]++);
        }
        return kept;
    }

    SlotHitCount countSlotHits (const std::vector<NoteEvent>& events, int slot, const KeepChoices& keep)
    {
        SlotHitCount count;
        if (slot < 0 || slot > 5)
            return count;

        const int choice = keep[(size_t) slot];
        int unmuted = 0; // the n of the keep rule: earlier unmuted events of the slot
        for (const auto& e : events)
        {
            if (e.slot != slot)
                continue;
            ++count.events;
            if (e.muted)
                continue;
            // Five unmuted hits and one muted under choice 4 give events 6 and kept 2, for the
            // counts 0 and 4.
            count.kept += keepsHit (choice, unmuted++) ? 1 : 0;
        }
        return count;
    }

    void limitHitEndsByNextSameNote (std::vector<NoteEvent>& events)
    {
        // The next event of each note, found from the back in one pass.
        std::array<int, 128> nextOfNote;
        nextOfNote.fill (-1);
        std::vector<int> next (events.size(), -1);
        for (int i = (int) events.size() - 1; i >= 0; --i)
        {
            // The mask keeps the index within the 128 entries for an out-of-range note. Muted
            // events and melody notes are recorded too, so they can also cut a hit.
            const int note = events[(size_t) i].note & 0x7f;
            next[(size_t) i] = nextOfNote[(size_t) note];
            nextOfNote[(size_t) note] = i;
        }

        for (size_t i = 0; i < events.size(); ++i)
        {
            auto& e = events[i];
            if (isMelody (e) || next[i] < 0)
                continue;
            // Masking can pair different notes, such as 130 and 2, so the full values are compared
            // before cutting.
            if (events[(size_t) next[i]].note != e.note)
                continue;
            // A hit from 1.0 to 1.1 s followed by its note at 1.05 ends at 1.049. If that note
            // also starts at 1.0, this gives 0.999 and the next line raises it to 1.001, so the
            // minimum has to be applied last.
            e.endSec = std::min (e.endSec, events[(size_t) next[i]].startSec - hitGapBeforeSameNote);
            e.endSec = std::max (e.endSec, e.startSec + shortestHit);
        }
    }

    void normalise (std::vector<NoteEvent>& events)
    {
        // Sorting moves events, so an index obtained earlier, for example from addNote, may point
        // to another event afterwards.
        std::stable_sort (events.begin(), events.end(), [] (const NoteEvent& a, const NoteEvent& b) { return a.startSec < b.startSec; });

        int nextMelody = -1;
        for (int i = (int) events.size() - 1; i >= 0; --i)
        {
            auto& e = events[(size_t) i];
            if (! isMelody (e) || e.muted)
                continue;
            // Only an overlap changes the end; a note that stops before the next one keeps its
            // gap. A note from 1.0 to 1.5 with the next at 1.2 ends at 1.2, but with the next at
            // 1.01 it ends at 1.03 and still overlaps. Muted notes are neither trimmed nor counted
            // as the next note.
            if (nextMelody >= 0 && events[(size_t) nextMelody].startSec < e.endSec)
                e.endSec = std::max (events[(size_t) nextMelody].startSec, e.startSec + shortestMelodyNote);
            nextMelody = i;
        }

        // Hit lengths are reset before the cut below, so a hit shortened earlier regains its full
        // length once its neighbour has moved away.
        for (auto& e : events)
            if (! isMelody (e))
                e.endSec = e.startSec + hitLength;
        limitHitEndsByNextSameNote (events);
    }

    bool editNote (std::vector<NoteEvent>& events, int index, double start, double end, int note)
    {
        if (! validIndex (events, index) || ! isMelody (events[(size_t) index]))
            return false;
        auto& e = events[(size_t) index];
        e.startSec = std::max (start, 0.0);
        // Uses the start already clamped: a request from -0.2 to 0.01 becomes 0 to 0.03.
        e.endSec = std::max (end, e.startSec + shortestMelodyNote);
        e.note = juce::jlimit (0, 127, note);
        return true;
    }

    int addNote (std::vector<NoteEvent>& events, double start, double end, int note)
    {
        NoteEvent e;
        e.startSec = std::max (start, 0.0);
        e.endSec = std::max (end, e.startSec + shortestMelodyNote);
        e.note = juce::jlimit (0, 127, note);
        e.velocity = 100;
        // A negative slot makes this a melody note, outside the keep rules. The returned index
        // holds until the list is sorted or an earlier event is removed.
        e.slot = -1;
        events.push_back (e);
        return (int) events.size() - 1;
    }

    bool removeEvent (std::vector<NoteEvent>& events, int index)
    {
        if (! validIndex (events, index))
            return false;
        events.erase (events.begin() + index);
        return true;
    }

    bool moveHit (std::vector<NoteEvent>& events, int index, double time, int slot, const std::array<int, 6>& slotNotes)
    {
        if (! validIndex (events, index))
            return false;
        auto& e = events[(size_t) index];
        slot = juce::jlimit (0, 5, slot);
        const double length = std::max (e.endSec - e.startSec, 0.02);
        e.startSec = time;
        e.endSec = time + length;
        // Slot and note change together, so the hit sounds the note assigned to its new slot.
        e.slot = slot;
        e.note = slotNotes[(size_t) slot];
        return true;
    }

    int addHit (std::vector<NoteEvent>& events, double time, int slot, const std::array<int, 6>& slotNotes)
    {
        slot = juce::jlimit (0, 5, slot);
        NoteEvent e;
        e.startSec = time;
        e.endSec = time + hitLength;
        e.note = slotNotes[(size_t) slot];
        e.velocity = 100;
        e.slot = slot;
        events.push_back (e);
        return (int) events.size() - 1;
    }

    bool toggleMute (std::vector<NoteEvent>& events, int index)
    {
        if (! validIndex (events, index))
            return false;
        // Toggling a hit also shifts the keep count of the later hits in its slot, which may
        // change which of them are kept.
        events[(size_t) index].muted = ! events[(size_t) index].muted;
        return true;
    }

    void pushUndo (History& undoStack, History& redoStack, const std::vector<NoteEvent>& events)
    {
        undoStack.push_back (events);
        if (undoStack.size() > maxUndoSteps)
            undoStack.erase (undoStack.begin());
        // A new edit starts another branch, so states undone before it can no longer be redone.
        redoStack.clear();
    }

    bool undoEdit (History& undoStack, History& redoStack, std::vector<NoteEvent>& events)
    {
        if (undoStack.empty())
            return false;
        // The current list must be saved before it is overwritten. One entry leaves a stack as one
        // enters the other, so undo and redo don't raise the total that pushUndo limits.
        redoStack.push_back (std::move (events));
        events = std::move (undoStack.back());
        undoStack.pop_back();
        return true;
    }

    bool redoEdit (History& undoStack, History& redoStack, std::vector<NoteEvent>& events)
    {
        if (redoStack.empty())
            return false;
        undoStack.push_back (std::move (events));
        events = std::move (redoStack.back());
        redoStack.pop_back();
        return true;
    }

    int addTake (std::vector<Take>& takes, Take take)
    {
        takes.push_back (std::move (take));
        // Dropping from the front shifts the remaining takes down: a 31st take removes the first
        // and returns index 29, and indices held from before are then one too high.
        if (takes.size() > maxTakes)
            takes.erase (takes.begin(), takes.begin() + (std::ptrdiff_t) (takes.size() - maxTakes));
        return (int) takes.size() - 1;
    }
}
