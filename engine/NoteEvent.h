#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** One note or drum hit of a take, in seconds from the take's start. */
struct NoteEvent
{
    double startSec = 0.0;
    double endSec = 0.0;
    int note = 60;
    int velocity = 100;
    int slot = -1;        // -1 for a melody note, 0..5 for a beatbox slot
    bool muted = false;   // excluded from export and playback
};

/** One entry of the take list. */
struct Take
{
    std::vector<NoteEvent> events;
    double bpm = 120.0;
    double length = 0.0;        // seconds
    double barOffset = 0.0;
    juce::File midiFile;
    bool isBeatbox = false;
};
