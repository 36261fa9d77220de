#pragma once

#include "engine/NoteEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>
#include <memory>
#include <vector>

/**
    Writes takes as standard MIDI files: format 1, one track, 960 ticks per quarter note, one
    tempo event at tick 0, notes on channel 1. A file is first written next to its target under
    a temporary name and moved into place only when every byte reached the disk, so a failed
    write never replaces a good file.
*/
namespace midiwriter
{
    constexpr int ticksPerQuarter = 960;

    /** The take's single track: tempo at tick 0, each event's note-on and note-off, with
        overlapping same-note pairs closed. A negative origin means the first event's start.
        An event before the origin moves every event by as much, so the file starts with it. */
    juce::MidiFile buildMidiFile (const std::vector<NoteEvent>& events, double bpm, double originSec);

    /** The bytes of the file that buildMidiFile gives. */
    juce::MemoryBlock toBytes (const juce::MidiFile& file);

    /** Writes the bytes to a temporary sibling and moves it onto `target` on success. On failure
        the old target is untouched and `error` holds a French message. */
    bool writeFileSafely (const juce::MemoryBlock& bytes, const juce::File& target, juce::String& error);

    /** Opens the stream a file is written through; tests replace it to simulate a full disk. */
    using StreamOpener = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;
    bool writeFileSafely (const juce::MemoryBlock& bytes, const juce::File& target, juce::String& error, const StreamOpener& open);

    /** prefix + the local date and time `when` + extension, with "_n" while a file of that
        name exists in the folder; the first form uses the current time. */
    juce::File uniqueDatedFile (const juce::File& folder, const juce::String& prefix, const juce::String& extension);
    juce::File uniqueDatedFile (const juce::File& folder, const juce::String& prefix, const juce::String& extension,
                                juce::Time when);
}

/** Writes the events as a new dated .mid file in the documents folder; an empty File when the
    list is empty or the file cannot be written (then `error`, when given, says why). */
juce::File exportMidiFile (const std::vector<NoteEvent>& events, double bpm, double originSec, juce::String* error = nullptr);
