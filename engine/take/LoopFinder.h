#pragma once

#include "engine/NoteEvent.h"

#include <vector>

/** Result of the loop finder; every field 0 when no loop was found. */
struct LoopSuggestion
{
    bool found = false;
    double startSec = 0.0;
    double endSec = 0.0;
    int bars = 0;        // 1, 2, 4 or 8
    float score = 0.0f;  // mean similarity of the chosen repetition to the others
};

/** Looks for a pattern repeating on the sixteenth grid every 1, 2, 4 or 8 bars of 4/4 and
    proposes its most typical repetition. Pure; message thread. */
LoopSuggestion suggestLoop (const std::vector<NoteEvent>& events, double bpm, double offsetSec, double minimumLengthSec);
