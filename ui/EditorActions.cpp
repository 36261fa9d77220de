/*
 * Fills an EditorActions set with lambdas that forward to the processor. They hold it by
 * reference, so it must outlive the set and its copies. Where an operation can come back empty,
 * processor.lastTakeError separates a real failure from having nothing to do, and errorMessage is
 * written only for the former; otherwise it keeps what the caller put in it.
 */
#include "ui/EditorActions.h"
#include "engine/TalvikProcessor.h"
#include "engine/take/MidiFileReader.h"
#include "engine/take/WavRenderer.h"

EditorActions connectEditorActions (TalvikProcessor& processor)
{
    EditorActions actions;

    actions.startRecording = [&processor] { processor.startRecording(); };

    actions.finishRecording = [&processor] (juce::String& errorMessage)
    {
        // Cleared first because the test below takes a non-empty text as this call's failure; an
        // older error would otherwise be reported for a take without notes.
        processor.lastTakeError.clear();
        const auto file = processor.finishRecording();
        if (file == juce::File() && processor.lastTakeError.isNotEmpty())
            errorMessage = processor.lastTakeError; // a take with notes whose .mid could not be written
        return file;
    };
    actions.exportSelectionMidi = [&processor] (double start, double end) { return processor.exportSelectionMidi (start, end); };
    actions.exportWav = [&processor] (double start, double end, juce::String& errorMessage)
    {
        const auto file = processor.exportWav (start, end);
        if (file == juce::File() && processor.lastTakeError != wavrender::nothingToExport)
            errorMessage = processor.lastTakeError; // there was something to render, but it failed
        return file;
    };
    actions.wavRenderNotice = [&processor] { return processor.wavRenderNotice; };
    actions.importMidi = [&processor] (const juce::File& file, bool asBeatbox, juce::String& errorMessage)
    {
        const int imported = processor.importMidi (file, asBeatbox);
        // A count of 0 with the unreadable message leaves errorMessage untouched, so the caller
        // can choose its own wording for that case.
        if (imported == 0 && processor.lastTakeError != midireader::unreadableMessage)
            errorMessage = processor.lastTakeError;
        return imported;
    };
    // The loop region comes from these: a note the grid moves before its sung start must lie in it.
    actions.keptEvents = [&processor] { return processor.quantizedKeptEvents(); };
    actions.storeCurrentTake = [&processor] { processor.storeCurrentTake(); };
    actions.selectTake = [&processor] (int index)
    {
        // An index outside the list, such as -1 for no selection, leaves the current take as it
        // is.
        if (index < 0 || index >= (int) processor.takes.size())
            return;
        const auto& take = processor.takes[(size_t) index];
        // Overwrites the working take, so edits meant to last must have gone through
        // storeCurrentTake() before this.
        processor.takeEvents = take.events;
        processor.takeBpm = take.bpm;
        processor.takeLength = take.length;
        processor.barOffset = take.barOffset;
        processor.takeMidiFile = take.midiFile;
        processor.currentTakeIndex = index;
        // The undo steps belong to the take just left; undoing one here would put that take's
        // notes into this one.
        processor.undoStack.clear();
        processor.redoStack.clear();
        processor.publishProjectCopy();
    };
    actions.setLoopRegion = [&processor] (double start, double end) { processor.setLoopRegion (start, end); };
    actions.writeTakeMidi = [&processor]
    {
        const auto file = processor.writeTakeMidi(); // nothing left to write: the file is gone
        // Tests the disk, not the path, so the path of a removed file is returned as an empty
        // File.
        return file.existsAsFile() ? file : juce::File();
    };
    actions.rebuildLoopEvents = [&processor] { processor.rebuildLoopEvents(); };
    actions.toggleAutoCalibration = [] {}; // the window's calibration procedure takes its place
    return actions;
}
