#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TalvikEditor;

/**
    What the take buttons of the window do: record and stop, save the .mid, export the
    selection or a WAV, play the take in a loop, switch and import takes, suggest a loop.
    They call the processor through the window's actions and report through its dialogs;
    nothing here waits for the user. Message thread only.
*/
class TakeToolbarCommands
{
public:
    explicit TakeToolbarCommands (TalvikEditor&);

    void toggleRecording();
    void saveMidiAs();
    void saveMidiAsChosen (const juce::File& chosen);
    void exportSelectionAs();
    void exportSelectionAsChosen (const juce::File& chosen, const juce::File& exported);
    void exportWavToDragZone();
    void togglePlayback();
    void refreshTakeList();
    void selectTakeFromList();
    void importMidiChosen (const juce::File& chosen);
    void importMidiFile (const juce::File& file);
    void suggestLoopClicked();
    void updateExportSelectionButton();

    /** Stops loop playback and silences what it left sounding. */
    void stopPlayback();

    /** The French texts of a change refused while a take records. */
    static const char* const busyTitle;
    static const char* const busyEngineMessage;
    static const char* const busyTakeMessage;
    void showBusyMessage (const char* message);

private:
    void finishRecording();
    void copyTakeFile (const juce::File& source, const juce::File& chosen);
    void copyAndReport (const juce::File& source, const juce::File& target);

    /** Copies the file over the target; the French reason when it failed, else empty. */
    static juce::String copyFile (const juce::File& source, const juce::File& target);
    void reselectCurrentTake();

    TalvikEditor& editor;

    JUCE_DECLARE_NON_COPYABLE (TakeToolbarCommands)
};
