#pragma once

#include "engine/NoteEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <vector>

/** What a .mid file gives: its notes in seconds from the file's start, and the tempo they are
    counted in (the earliest tempo event, or the 120 BPM the standard assumes without one). */
struct MidiImportResult
{
    bool ok = false;
    std::vector<NoteEvent> events;   // in file order, not yet sorted
    double bpm = 120.0;
    juce::String error;              // French, when not ok
};

/**
    Reads standard MIDI files (format 0, 1 or 2, ticks per quarter note or SMPTE) as a take's
    events. A .mid file is outside input: files over 4 MB, broken headers, a division of 0,
    SMPTE without ticks per frame, tempo events that are truncated or zero, times that are not
    finite or lie beyond one hour, and more notes than a take holds are refused with a French
    message, never read half-way; so is anything but a regular file (a FIFO, a device). Bytes
    after the last track are ignored, as most readers do.
*/
namespace midireader
{
    constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;
    constexpr double maxEventTimeSec = 3600.0;
    constexpr size_t maxNotes = 100000;

    /** The refusal of a file that is not MIDI or holds no usable note; the window says it in
        the words of the page. The others name their own reason. */
    constexpr const char* unreadableMessage = "Ce fichier ne contient aucune note lisible.";
    constexpr const char* tooLargeMessage = "Ce fichier .mid est trop grand pour etre importe (plus de 4 Mo).";
    constexpr const char* tooManyNotesMessage = "Ce fichier contient trop de notes pour une prise (plus de 100000).";

    /** Melody import when `slotNotes` is null; beatbox import maps each note to the first slot
        whose note it is and skips the others. */
    MidiImportResult readBytes (const void* data, size_t size, const std::array<int, 6>* slotNotes);
    MidiImportResult readFile (const juce::File& file, const std::array<int, 6>* slotNotes);
}
