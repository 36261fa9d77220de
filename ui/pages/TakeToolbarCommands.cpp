/*
 * Carries out the toolbar's commands on takes: record, play, save, export, import, choose a take
 * and look for a loop. It holds nothing but the editor reference; flags, takes and the current
 * file live in the processor, and the heavier work goes through the optional std::functions in
 * editor.actions, each tested before it is called. Methods that ask for a file carry on in a
 * callback once one is chosen. Pending timeline edits are committed before the current take
 * changes, so that they reach the take they were made on.
 */
#include "ui/pages/TakeToolbarCommands.h"
#include "ui/TalvikEditor.h"
#include "engine/TalvikProcessor.h"
#include "engine/take/MidiFileWriter.h"

#include <cmath>

namespace
{
    // Take entries use their index + 1 as id, so this value stays apart from them for up to 999
    // takes.
    constexpr int importItemId = 1000;
}

const char* const TakeToolbarCommands::busyTitle = "Enregistrement en cours";
const char* const TakeToolbarCommands::busyEngineMessage =
    "Arrete d'abord l'enregistrement (STOP) : la prise est analysee dans le mode ou elle a ete chantee.";
const char* const TakeToolbarCommands::busyTakeMessage =
    "Arrete d'abord l'enregistrement (STOP) avant de changer de prise ou d'en importer une.";

TakeToolbarCommands::TakeToolbarCommands (TalvikEditor& editorToDriveFrom) : editor (editorToDriveFrom) {}

void TakeToolbarCommands::showBusyMessage (const char* message)
{
    editor.dialogs->showMessage (EditorDialogs::Icon::info, busyTitle, message);
}

void TakeToolbarCommands::stopPlayback()
{
    // exchange returns the former value, so the request to silence notes is raised only by the
    // call that really ended playback; calling this when nothing plays has no effect.
    if (editor.processor.loopPlaying.exchange (false))
        editor.processor.allNotesOffRequest.exchange (true);
}

void TakeToolbarCommands::toggleRecording()
{
    // During calibration the command does nothing, neither starting nor stopping a take.
    if (editor.processor.calibrating.load())
        return;

    if (editor.processor.frameRecorder.capturing.load())
    {
        finishRecording();
        return;
    }
    editor.timeline.commitPendingEdits();
    if (editor.actions.startRecording)
        editor.actions.startRecording();
    editor.header.recordButton.setButtonText ("STOP");
    editor.header.recordButton.setToggleState (true, juce::dontSendNotification);
    editor.updateTimelineVisibility();
}

void TakeToolbarCommands::finishRecording()
{
    auto& processor = editor.processor;
    juce::String error;
    juce::File file;
    if (editor.actions.finishRecording)
        file = editor.actions.finishRecording (error);
    // Lowered whatever the action did, even if none is set; otherwise the next click would try to
    // finish again instead of starting a take.
    processor.frameRecorder.capturing.exchange (false);

    if (file.existsAsFile())
        processor.takeMidiFile = file;

    // The zone offers the current take's file: after a failed write the new take has none,
    // and the previous take's file must not be dragged in its place.
    editor.header.dragZone.setFile (processor.takeMidiFile);
    editor.header.recordButton.setButtonText ("REC .mid");
    editor.header.recordButton.setToggleState (false, juce::dontSendNotification);
    refreshTakeList();
    editor.timeline.takeView.loadTake();
    editor.timeline.drumTakeView.resetView();
    editor.updateTimelineVisibility();

    // The controls are back at rest before any message appears. Success is silent; no file and an
    // empty error is reported as a take without notes, not as a failed write.
    if (file.existsAsFile())
        return;
    if (error.isNotEmpty())
        editor.dialogs->showMessage (EditorDialogs::Icon::warning, "Enregistrement impossible", error);
    else
        editor.dialogs->showMessage (EditorDialogs::Icon::info, "Rien a enregistrer",
                                     "Aucune note detectee pendant cet enregistrement.");
}

void TakeToolbarCommands::saveMidiAs()
{
    const auto& takeFile = editor.processor.takeMidiFile;
    if (! takeFile.existsAsFile())
    {
        editor.dialogs->showMessage (EditorDialogs::Icon::info, "Aucun fichier",
                                     "Enregistre d'abord une prise avec REC .mid.");
        return;
    }
    editor.dialogs->chooseFile (EditorDialogs::Chooser::saveMidi, "Enregistrer le .mid sous...", takeFile, "*.mid",
                                saveDialogFlags, [this] (const juce::File& chosen) { saveMidiAsChosen (chosen); });
}

void TakeToolbarCommands::saveMidiAsChosen (const juce::File& chosen)
{
    copyTakeFile (editor.processor.takeMidiFile, chosen);
}

void TakeToolbarCommands::copyTakeFile (const juce::File& source, const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    // The name always ends up with the .mid extension: "solo" and "solo.txt" both become
    // "solo.mid", while "solo.MID" is kept, as the test ignores case.
    const auto target = chosen.hasFileExtension ("mid") ? chosen : chosen.withFileExtension ("mid");

    // The dialog asked about the name typed; when the extension changes it, ask about the file
    // that will really be replaced.
    if (target != chosen && target.exists())
    {
        // source and target are captured by value: they must outlast this call, which may return
        // before the question is answered.
        editor.dialogs->askToConfirm ("Remplacer le fichier ?",
                                      "Le fichier " + target.getFileName() + " existe deja. Le remplacer ?",
                                      [this, source, target] (bool replace)
                                      {
                                          if (replace)
                                              copyAndReport (source, target);
                                      });
        return;
    }
    copyAndReport (source, target);
}

void TakeToolbarCommands::copyAndReport (const juce::File& source, const juce::File& target)
{
    const auto reason = copyFile (source, target);
    if (reason.isEmpty())
        return;
    // The file in the export folder is never touched: the user still has the take there.
    editor.dialogs->showMessage (EditorDialogs::Icon::warning, "Copie impossible",
                                 "Le fichier n'a pas pu etre enregistre sous " + target.getFullPathName() + " : "
                                     + reason + ".\nIl reste dans " + source.getFullPathName() + ".");
}

// Returns an empty string on success, otherwise a reason worded to fit into copyAndReport's
// sentence. The tests before the write each catch one cause, so that the user gets a precise
// reason.
juce::String TakeToolbarCommands::copyFile (const juce::File& source, const juce::File& target)
{
    if (! source.existsAsFile())
        return "le fichier de la prise n'existe plus";
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return "le dossier " + folder.getFullPathName() + " n'existe pas";
    if (target.isDirectory())
        return "un dossier porte deja ce nom";
    // Written beside the target, checked whole and only then moved over it: the framework's own
    // copy deletes the target first and takes a short write (a full disk) for success, which
    // would leave a cut take in place of the file the user had there.
    juce::MemoryBlock bytes;
    if (! source.loadFileAsData (bytes))
        return "le fichier de la prise n'a pas pu etre lu";
    juce::String writeError;
    if (midiwriter::writeFileSafely (bytes, target, writeError))
        return {};

    // Access is tested only after a failure, to choose the message and not to decide whether to
    // try.
    if (! folder.hasWriteAccess())
        return "pas le droit d'ecrire dans le dossier " + folder.getFullPathName();
    return "l'ecriture a echoue (disque plein ou retire ?)";
}

void TakeToolbarCommands::exportSelectionAs()
{
    auto& timeline = editor.timeline;
    if (! timeline.hasSelection())
        return;

    // The action returns a file that already holds the selection; the dialog then only chooses
    // where copyTakeFile puts a copy.
    juce::File exported;
    if (editor.actions.exportSelectionMidi)
        exported = editor.actions.exportSelectionMidi (timeline.getSelectionStart(), timeline.getSelectionEnd());

    if (! exported.existsAsFile())
    {
        editor.dialogs->showMessage (EditorDialogs::Icon::info, "Rien a exporter",
                                     "Aucune note dans la partie selectionnee.");
        return;
    }
    editor.dialogs->chooseFile (EditorDialogs::Chooser::exportSelection, "Exporter la selection sous...", exported,
                                "*.mid", saveDialogFlags,
                                [this, exported] (const juce::File& chosen) { exportSelectionAsChosen (chosen, exported); });
}

void TakeToolbarCommands::exportSelectionAsChosen (const juce::File& chosen, const juce::File& exported)
{
    copyTakeFile (exported, chosen);
}

void TakeToolbarCommands::exportWavToDragZone()
{
    auto& timeline = editor.timeline;
    // Without a selection these values go to exportWav as they are; an end before the start can't
    // be mistaken for a real range.
    double start = 0.0, end = -1.0;
    if (timeline.hasSelection())
    {
        start = timeline.getSelectionStart();
        end = timeline.getSelectionEnd();
    }

    const auto& actions = editor.actions;
    juce::String error;
    const auto file = actions.exportWav ? actions.exportWav (start, end, error) : juce::File();
    if (! file.existsAsFile() && error.isNotEmpty())
    {
        editor.dialogs->showMessage (EditorDialogs::Icon::warning, "Export WAV impossible", error);
        return;
    }
    if (! file.existsAsFile())
    {
        editor.dialogs->showMessage (EditorDialogs::Icon::info, "Rien a exporter",
                                     "Enregistre d'abord une prise (REC puis STOP), ou elargis la selection.");
        return;
    }
    // From here the zone offers the WAV instead of the take's MIDI file, until setFile is called
    // again. The notice comes afterwards because it accompanies a successful export.
    editor.header.dragZone.setFile (file);
    if (const auto notice = actions.wavRenderNotice ? actions.wavRenderNotice() : juce::String(); notice.isNotEmpty())
        editor.dialogs->showMessage (EditorDialogs::Icon::info, "Export WAV", notice);
}

void TakeToolbarCommands::togglePlayback()
{
    auto& processor = editor.processor;
    if (processor.loopPlaying.load())
    {
        stopPlayback();
        return;
    }

    // LIRE is disabled while a take records; its shortcut must not start playback either.
    if (editor.isRecordingTake())
        return;

    const auto events = editor.actions.keptEvents ? editor.actions.keptEvents() : std::vector<NoteEvent>();
    double first = 1.0e9, last = 0.0;
    bool beat = false;
    // Finds the span of the kept events. An event with slot >= 0 counts as a beat hit and only its
    // start matters; the others extend the span to their end. One hit is enough to make the whole
    // span a beat.
    for (const auto& e : events)
    {
        first = juce::jmin (first, e.startSec);
        last = juce::jmax (last, e.slot >= 0 ? e.startSec : e.endSec);
        beat = beat || e.slot >= 0;
    }
    // With no events last is still 0.0, and nothing plays even if a selection exists.
    if (last <= 0.0)
        return;

    if (beat)
    {
        // A bar is four beats of 60 / BPM seconds, and the floor of 20 BPM keeps it at 12 s or
        // less. The length is rounded up to whole bars counted from the first hit: at 120 BPM a
        // bar is 2 s, so hits from 0.5 to 4.2 s loop from 0.5 to 4.5. The added 0.001 gives a hit
        // exactly on a bar's end a bar of its own, and keeps a single hit from making an empty
        // loop.
        const double bar = 240.0 / juce::jmax (processor.takeBpm, 20.0);
        last = first + std::ceil ((last - first + 0.001) / bar) * bar;
    }

    // A selection replaces both ends as it stands, without rounding to bars.
    if (editor.timeline.hasSelection())
    {
        first = editor.timeline.getSelectionStart();
        last = editor.timeline.getSelectionEnd();
    }

    if (editor.actions.setLoopRegion)
        editor.actions.setLoopRegion (first, last);
}

void TakeToolbarCommands::refreshTakeList()
{
    const auto& processor = editor.processor;
    auto& takeList = editor.toolbar.takeList;
    takeList.clear (juce::dontSendNotification);
    // Ids start at 1 because 0 means no selection in a ComboBox. Takes come first and separators
    // aren't counted, so an item's index equals the take's index, which the selection code relies
    // on.
    for (size_t i = 0; i < processor.takes.size(); ++i)
        takeList.addItem ("Prise " + juce::String ((int) i + 1)
                              + (processor.takes[i].isBeatbox ? " (beatbox)" : " (melodie)"),
                          (int) i + 1);
    takeList.addSeparator();
    takeList.addItem ("Importer un .mid...", importItemId);

    const int current = processor.currentTakeIndex;
    if (current >= 0 && current < (int) processor.takes.size())
        takeList.setSelectedItemIndex (current, juce::dontSendNotification);
}

// Puts the box back on the current take after a choice that isn't carried out; id 0 clears it when
// there is no valid take.
void TakeToolbarCommands::reselectCurrentTake()
{
    const int current = editor.processor.currentTakeIndex;
    if (current >= 0 && current < (int) editor.processor.takes.size())
        editor.toolbar.takeList.setSelectedItemIndex (current, juce::dontSendNotification);
    else
        editor.toolbar.takeList.setSelectedId (0, juce::dontSendNotification);
}

void TakeToolbarCommands::selectTakeFromList()
{
    if (editor.isRecordingTake())
    {
        reselectCurrentTake();
        showBusyMessage (busyTakeMessage);
        return;
    }

    auto& takeList = editor.toolbar.takeList;
    if (takeList.getSelectedId() == importItemId)
    {
        // The box must not stay on the import entry: choosing it again would then be no change and
        // would send nothing.
        reselectCurrentTake();
        editor.dialogs->chooseFile (EditorDialogs::Chooser::importMidi, "Importer un .mid", {}, "*.mid;*.midi",
                                    openDialogFlags, [this] (const juce::File& chosen) { importMidiChosen (chosen); });
        return;
    }

    stopPlayback();
    const int i = takeList.getSelectedItemIndex();
    // Choosing the current take again skips the switch, but playback has stopped and the take is
    // still shown anew. The order inside matters: commit the edits, store the take they belong to,
    // then select the other.
    if (i >= 0 && i < (int) editor.processor.takes.size() && i != editor.processor.currentTakeIndex)
    {
        editor.timeline.commitPendingEdits();   // into the file of the take it was made on
        if (editor.actions.storeCurrentTake)
            editor.actions.storeCurrentTake();
        if (editor.actions.selectTake)
            editor.actions.selectTake (i);
    }
    editor.showCurrentTake();
}

void TakeToolbarCommands::importMidiChosen (const juce::File& chosen)
{
    if (chosen.existsAsFile())
        importMidiFile (chosen);
}

void TakeToolbarCommands::importMidiFile (const juce::File& file)
{
    // Tested here as well, since a recording may have started while the file dialog was open.
    if (editor.isRecordingTake())
        return;

    const bool asBeatbox = editor.getPage() == 1;
    editor.timeline.commitPendingEdits();
    juce::String reason;
    const int imported = editor.actions.importMidi ? editor.actions.importMidi (file, asBeatbox, reason) : 0;
    if (imported > 0)
    {
        refreshTakeList();
        editor.showCurrentTake();
        return;
    }
    // The action's own reason comes first; the general text, which depends on the mode, only fills
    // in for an empty one.
    if (reason.isEmpty())
        reason = asBeatbox ? "Aucune note de ce fichier ne correspond aux sons du beatbox (verifie les numeros de note de chaque son)."
                           : "Ce fichier ne contient aucune note lisible.";
    editor.dialogs->showMessage (EditorDialogs::Icon::warning, "Import impossible", reason);
}

void TakeToolbarCommands::suggestLoopClicked()
{
    auto& timeline = editor.timeline;
    // The page decides which view searches. The view makes the selection itself, so only a failed
    // search needs a message.
    const bool found = editor.getPage() == 1 ? timeline.drumTakeView.selectSuggestedLoop()
                                             : timeline.takeView.selectSuggestedLoop();
    if (! found)
        editor.dialogs->showMessage (EditorDialogs::Icon::info, "Aucune boucle trouvee",
                                     "Pas de motif qui se repete a l'identique sur 1, 2, 4 ou 8 mesures. Pour une "
                                     "boucle, chante sur le metronome (METRO) un motif repete au moins 2 fois. Sinon, "
                                     "selectionne la partie a la souris sur la regle.");
}

// Has to be called after the selection changes, or the button keeps its former state;
// exportSelectionAs tests for a selection itself as well.
void TakeToolbarCommands::updateExportSelectionButton()
{
    editor.toolbar.exportSelectionButton.setEnabled (editor.timeline.hasSelection());
}
