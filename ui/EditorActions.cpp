#include "EditorActions.h"
#include "engine/TalvikProcessor.h"

EditorActions connectEditorActions (TalvikProcessor& processor)
{
    EditorActions actions;

    actions.startRecording = [&processor]
    {
        if (processor.loopPlaying.exchange (false))
            processor.allNotesOffRequest.exchange (true);
        processor.drainHits();
        processor.recordedHits.clear();
        processor.stampTakeStart.exchange (true);
        processor.frameRecorder.startCapture();
    };

    // The take engine connects its recording finish here; until then a recording ends its
    // capture and yields nothing.
    actions.finishRecording = [&processor] (juce::String&)
    {
        processor.frameRecorder.capturing.exchange (false);
        processor.frameRecorder.drain();
        processor.drainHits();
        return juce::File();
    };
    actions.exportSelectionMidi = [] (double, double) { return juce::File(); };
    actions.exportWav = [] (double, double) { return juce::File(); };
    actions.importMidi = [] (const juce::File&, bool) { return 0; };
    actions.keptEvents = [] { return std::vector<NoteEvent>(); };
    actions.storeCurrentTake = [] {};
    actions.selectTake = [&processor] (int index)
    {
        if (index < 0 || index >= (int) processor.takes.size())
            return;
        const auto& take = processor.takes[(size_t) index];
        processor.takeEvents = take.events;
        processor.takeBpm = take.bpm;
        processor.takeLength = take.length;
        processor.barOffset = take.barOffset;
        processor.takeMidiFile = take.midiFile;
        processor.currentTakeIndex = index;
        processor.undoStack.clear();
        processor.redoStack.clear();
    };
    actions.setLoopRegion = [] (double, double) {};
    actions.writeTakeMidi = [&processor] { return processor.takeMidiFile; };
    actions.rebuildLoopEvents = [] {};
    actions.toggleAutoCalibration = [] {};
    return actions;
}
