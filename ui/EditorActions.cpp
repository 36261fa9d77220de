#include "EditorActions.h"
#include "engine/TalvikProcessor.h"

EditorActions connectEditorActions (TalvikProcessor& processor)
{
    EditorActions actions;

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
    actions.setLoopRegion = [] (double, double) {};
    actions.writeTakeMidi = [&processor] { return processor.takeMidiFile; };
    actions.rebuildLoopEvents = [] {};
    actions.toggleAutoCalibration = [] {};
    return actions;
}
