#pragma once

#include "engine/NoteEvent.h"

#include <array>
#include <vector>

/**
    The edits every take tool relies on, as pure functions over a take's event list: the
    keep-one-in-N rules per beatbox slot, normalisation of note ends, the single-event edits of
    the take editors and the undo/redo history. Message thread only.
*/
namespace takeedits
{
    /** The six slots' keep choices: 0 "Tous", 1 "1 sur 2", 2 "1 sur 2 decale", 3 "1 sur 3", 4 "1 sur 4", 5 "Aucun". */
    using KeepChoices = std::array<int, 6>;

    constexpr size_t maxUndoSteps = 100;
    constexpr size_t maxTakes = 30;

    bool isEventKept (const std::vector<NoteEvent>& events, int index, const KeepChoices& keep);
    std::vector<NoteEvent> keptEvents (const std::vector<NoteEvent>& events, const KeepChoices& keep);
    /** isEventKept for every index, in one pass. */
    std::vector<bool> keptFlags (const std::vector<NoteEvent>& events, const KeepChoices& keep);

    /** How many events of a slot the take holds (muted ones included) and how many of them
        the keep rule keeps: one pass, the same answer as isEventKept for each of them. */
    struct SlotHitCount { int events = 0; int kept = 0; };
    SlotHitCount countSlotHits (const std::vector<NoteEvent>& events, int slot, const KeepChoices& keep);

    /** Sorts by start (stable) and fixes the ends: melody notes stop where the next one
        starts (at least 0.03 s long); hits last 0.1 s, cut 1 ms before the next event of their
        note, yet never shorter than 1 ms, even when that event starts at the same time. */
    void normalise (std::vector<NoteEvent>& events);

    /** Cuts each hit 1 ms before the next later event of its note (list order), at least 1 ms long. */
    void limitHitEndsByNextSameNote (std::vector<NoteEvent>& events);

    bool editNote (std::vector<NoteEvent>& events, int index, double start, double end, int note);
    int addNote (std::vector<NoteEvent>& events, double start, double end, int note);
    bool removeEvent (std::vector<NoteEvent>& events, int index);
    bool moveHit (std::vector<NoteEvent>& events, int index, double time, int slot, const std::array<int, 6>& slotNotes);
    int addHit (std::vector<NoteEvent>& events, double time, int slot, const std::array<int, 6>& slotNotes);
    bool toggleMute (std::vector<NoteEvent>& events, int index);

    using History = std::vector<std::vector<NoteEvent>>;
    void pushUndo (History& undoStack, History& redoStack, const std::vector<NoteEvent>& events);
    bool undoEdit (History& undoStack, History& redoStack, std::vector<NoteEvent>& events);
    bool redoEdit (History& undoStack, History& redoStack, std::vector<NoteEvent>& events);

    /** Appends a take and drops the oldest beyond 30; returns the new take's index. */
    int addTake (std::vector<Take>& takes, Take take);
}
