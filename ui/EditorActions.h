#pragma once

#include "engine/NoteEvent.h"
#include <functional>
#include <vector>

class TalvikProcessor;

/**
    The processor's take and calibration operations that the window's commands call. The
    window reaches them only through this set, so that each is connected in one place
    (connectEditorActions) and tests can put recording stand-ins in their place.
*/
struct EditorActions
{
    /** Starts capturing a take: stops loop playback, drops old hits, asks for the start stamp. */
    std::function<void()> startRecording;

    /** Ends the take being recorded: analyses it, writes its .mid and appends it to the take
        list. Returns the .mid, or an empty File when nothing was recorded; when the take had
        notes but could not be written, the French reason goes into the error text. */
    std::function<juce::File (juce::String& errorMessage)> finishRecording;

    /** Writes the part between two times (seconds) as a new .mid; an empty File when it holds no note. */
    std::function<juce::File (double start, double end)> exportSelectionMidi;

    /** Renders the take (end < 0: all of it) or a part of it as a .wav; an empty File when there
        is nothing to render or on failure, when the French reason goes into the error text. */
    std::function<juce::File (double start, double end, juce::String& errorMessage)> exportWav;
    std::function<juce::String()> wavRenderNotice; // French; empty when the last render used the chosen sound

    /** Imports a .mid file as a new current take; the number of events imported, 0 on failure.
        When the file was refused for a reason of its own (too large, not a regular file) rather
        than for holding no usable note, the French reason goes into the error text. */
    std::function<int (const juce::File& file, bool asBeatbox, juce::String& errorMessage)> importMidi;

    /** The current take's events as they are played and written: keep rules applied, quantized
        on the take's grid. */
    std::function<std::vector<NoteEvent>()> keptEvents;

    /** Keeps the current take's edits in its take-list entry. */
    std::function<void()> storeCurrentTake;

    /** Makes an entry of the take list the current take: its events, tempo, length, bar offset
        and file, with an empty edit history. */
    std::function<void (int index)> selectTake;

    /** Sets the loop region and its events and starts loop playback when there is something to play. */
    std::function<void (double start, double end)> setLoopRegion;

    /** Rewrites the current take's .mid after an edit; the file, or an empty File when nothing is left. */
    std::function<juce::File()> writeTakeMidi;

    /** Rebuilds the loop player's events after an edit, so that it is heard at once. */
    std::function<void()> rebuildLoopEvents;

    /** Starts or stops the auto-calibration (the AUTO-REGLAGE button and its 10-second end). The
        window connects it to its own calibration procedure, which shows the countdown and the result. */
    std::function<void()> toggleAutoCalibration;
};

/** Connects every action to the processor. */
EditorActions connectEditorActions (TalvikProcessor& processor);
