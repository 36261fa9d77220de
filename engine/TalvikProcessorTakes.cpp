// The processor's take operations: the take list with its edits and history, the .mid and .wav
// files, loop playback control, the recording finish and the calibration. Message thread only.
// Each delegates to the take tools of engine/take, which hold the algorithms.

#include "engine/ParameterLayout.h"
#include "engine/TalvikProcessor.h"
#include "engine/state/UserFolders.h"
#include "engine/take/LoopFinder.h"
#include "engine/take/MidiFileReader.h"
#include "engine/take/MidiFileWriter.h"
#include "engine/take/Quantize.h"
#include "engine/take/RecordingFinish.h"
#include "engine/take/TakeEdits.h"
#include "engine/take/WavRenderer.h"
#include "hosting/InstrumentLoader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    takeedits::KeepChoices keepChoices (const juce::AudioProcessorValueTreeState& parameters)
    {
        takeedits::KeepChoices keep {};
        // Slots count from 0 here while the parameter ids count from 1: slot 0 reads bbKeep1 and
        // slot 5 reads bbKeep6.
        for (int i = 0; i < 6; ++i)
            keep[(size_t) i] = (int) plainParameterValue (parameters, "bbKeep" + juce::String (i + 1));
        return keep;
    }
}

//==============================================================================
void TalvikProcessor::storeCurrentTake()
{
    // The index is -1 after a restore without a take; the working fields then have no list entry
    // to go back to.
    if (currentTakeIndex < 0 || currentTakeIndex >= (int) takes.size())
        return;

    // takeEvents, takeBpm and the other take fields are a working copy of this entry. Code that is
    // about to replace them calls this first, or the edits made since the last store would be
    // missing from the list. isBeatbox is not an edited field and stays as it was.
    auto& take = takes[(size_t) currentTakeIndex];
    take.events = takeEvents;
    take.bpm = takeBpm;
    take.length = takeLength;
    take.barOffset = barOffset;
    take.midiFile = takeMidiFile;
}

// Copies the working fields into a new list entry and makes it the current one. importMidi and
// finishRecording call it after writeTakeMidi, so that the entry already carries the name of its
// new file.
void TalvikProcessor::addTake (bool isBeatbox)
{
    Take take;
    take.events = takeEvents;
    take.bpm = takeBpm;
    take.length = takeLength;
    take.barOffset = barOffset;
    take.midiFile = takeMidiFile;
    take.isBeatbox = isBeatbox;
    currentTakeIndex = takeedits::addTake (takes, std::move (take));
}

// The keep choices are read from the parameters at each call and takeEvents itself is not
// filtered, so a slot switched off and on again gets its hits back.
std::vector<NoteEvent> TalvikProcessor::keptEvents() const { return takeedits::keptEvents (takeEvents, keepChoices (parameters)); }
bool TalvikProcessor::isEventKept (int index) const { return takeedits::isEventKept (takeEvents, index, keepChoices (parameters)); }
std::vector<bool> TalvikProcessor::keptFlags() const { return takeedits::keptFlags (takeEvents, keepChoices (parameters)); }
takeedits::SlotHitCount TalvikProcessor::slotHitCount (int slot) const { return takeedits::countSlotHits (takeEvents, slot, keepChoices (parameters)); }
// The edits from here on change takeEvents alone; the .mid file, the copy for the host's saves and
// a playing loop follow in takeEdited.
void TalvikProcessor::normalise() { takeedits::normalise (takeEvents); }
void TalvikProcessor::editNote (int index, double start, double end, int note) { takeedits::editNote (takeEvents, index, start, end, note); }
int TalvikProcessor::addNote (double start, double end, int note) { return takeedits::addNote (takeEvents, start, end, note); }
void TalvikProcessor::removeEvent (int index) { takeedits::removeEvent (takeEvents, index); }
void TalvikProcessor::toggleMute (int index) { takeedits::toggleMute (takeEvents, index); }
// The edits above are not handed the two stacks, so none of them records itself: the caller pushes
// the history. It holds events only, so an undo leaves tempo, length and bar offset as they are.
void TalvikProcessor::pushUndo() { takeedits::pushUndo (undoStack, redoStack, takeEvents); }
bool TalvikProcessor::undoEdit() { return takeedits::undoEdit (undoStack, redoStack, takeEvents); }
bool TalvikProcessor::redoEdit() { return takeedits::redoEdit (undoStack, redoStack, takeEvents); }

void TalvikProcessor::moveHit (int index, double time, int slot)
{
    // The slots' notes are parameters the user can change, so they are read afresh at each call.
    std::array<int, 6> notes {};
    for (size_t i = 0; i < 6; ++i)
        notes[i] = (int) rawValue (bbNoteValues[i]);
    takeedits::moveHit (takeEvents, index, time, slot, notes);
}

int TalvikProcessor::addHit (double time, int slot)
{
    std::array<int, 6> notes {};
    for (size_t i = 0; i < 6; ++i)
        notes[i] = (int) rawValue (bbNoteValues[i]);
    return takeedits::addHit (takeEvents, time, slot, notes);
}

//==============================================================================
std::vector<NoteEvent> TalvikProcessor::quantizedKeptEvents() const
{
    // The choice is clamped to 0..3 before it picks the subdivisions. Filtering comes first and
    // quantizing works on that copy, so takeEvents keeps the times as played and the grid can be
    // changed later.
    const int grid = juce::jlimit (0, 3, (int) plainParameterValue (parameters, "quantizeGrid"));
    return quantizeNotes (keptEvents(), takeBpm, gridSubdivisions (grid), barOffset);
}

juce::File TalvikProcessor::writeTakeMidi()
{
    // Every edit, recording and import ends here: what the host's saves write follows.
    const auto file = writeTakeMidiFile();
    // Runs even when the file could not be written or no note is kept: the copy holds the
    // unfiltered, unquantized takeEvents, which a save must not lose.
    publishProjectCopy();
    return file;
}

juce::File TalvikProcessor::writeTakeMidiFile()
{
    const auto events = quantizedKeptEvents();
    // This also happens when takeEvents has notes but the keep choices drop them all. The file
    // goes but takeMidiFile keeps its name, so the next edit that leaves a note writes under the
    // same name again.
    if (events.empty())
    {
        takeMidiFile.deleteFile();
        return takeMidiFile;
    }

    lastTakeError.clear();
    if (takeMidiFile == juce::File())
    {
        // A new take gets a new dated file; a failed write leaves it without one.
        takeMidiFile = exportMidiFile (events, takeBpm, -1.0, &lastTakeError);
        return takeMidiFile;
    }

    // An edit replaces the content under the same name, and only once the new content is complete.
    const auto bytes = midiwriter::toBytes (midiwriter::buildMidiFile (events, takeBpm, -1.0));
    // The caller gets an empty File and lastTakeError the reason, while takeMidiFile keeps the
    // name for the next attempt.
    if (! midiwriter::writeFileSafely (bytes, takeMidiFile, lastTakeError))
        return {};
    return takeMidiFile;
}

juce::File TalvikProcessor::exportSelectionMidi (double start, double end)
{
    std::vector<NoteEvent> selected;
    // A note belongs to the selection by its start as played, before quantizing, with the end
    // excluded. From 2.0 to 4.0, a note from 3.9 to 4.5 is taken whole and one starting at 4.0 is
    // not, so adjoining selections never share a note.
    for (const auto& e : keptEvents())
        if (e.startSec >= start && e.startSec < end)
            selected.push_back (e);
    if (selected.empty())
        return {};

    const int grid = juce::jlimit (0, 3, (int) plainParameterValue (parameters, "quantizeGrid"));
    lastTakeError.clear();
    return exportMidiFile (quantizeNotes (selected, takeBpm, gridSubdivisions (grid), barOffset), takeBpm, start, &lastTakeError);
}

int TalvikProcessor::importMidi (const juce::File& file, bool asBeatbox)
{
    std::array<int, 6> slotNotes {};
    for (size_t i = 0; i < 6; ++i)
        slotNotes[i] = (int) rawValue (bbNoteValues[i]);

    auto result = midireader::readFile (file, asBeatbox ? &slotNotes : nullptr);
    // Nothing has been changed up to here, so a file that is unreadable or without notes leaves
    // the current take, its history and a playing loop alone.
    if (! result.ok || result.events.empty())
    {
        lastTakeError = result.error;
        return 0;
    }

    std::stable_sort (result.events.begin(), result.events.end(), [] (const NoteEvent& a, const NoteEvent& b) { return a.startSec < b.startSec; });

    // exchange returns the former value, so the notes are only silenced if a loop was in fact
    // playing.
    if (loopPlaying.exchange (false))
        allNotesOffRequest.exchange (true);

    storeCurrentTake();
    takeEvents = std::move (result.events);
    // A file at 400 BPM is held at 300; the notes are timed in seconds and do not move with the
    // clamp.
    takeBpm = juce::jlimit (20.0, 300.0, result.bpm);
    barOffset = 0.0;
    sungTempo = 0.0;
    takeLength = 0.0;
    // The events are sorted by start, so the last one need not end last: notes from 0 to 5 and
    // from 1 to 2 give a length of 5.
    for (const auto& e : takeEvents)
        takeLength = std::max (takeLength, e.endSec);
    undoStack.clear();
    redoStack.clear();
    // Forgetting the name makes writeTakeMidi create a new file; otherwise it would overwrite the
    // previous take's.
    takeMidiFile = juce::File();
    writeTakeMidi();
    addTake (asBeatbox);
    return (int) takeEvents.size();
}

juce::File TalvikProcessor::exportWav (double start, double end)
{
    WavRenderRequest request;
    request.events = quantizedKeptEvents();
    request.startSec = start;
    request.endSec = end;
    const double hostRate = preparedSettings().sampleRate; // a host may prepare again on its own thread
    // The rate is not positive until a host has prepared the processor; an export before that uses
    // 44100.
    request.sampleRate = hostRate > 0.0 ? hostRate : 44100.0;
    request.preset = juce::jlimit (0, 16, (int) rawValue (raw.preset));
    request.attack = rawValue (raw.attack);
    request.release = rawValue (raw.release);
    request.cutoff = rawValue (raw.cutoff);
    request.resonance = rawValue (raw.reso);
    request.glide = rawValue (raw.glide);
    request.midiChannel = juce::jlimit (1, 16, (int) rawValue (raw.midiCh));
    for (size_t i = 0; i < 6; ++i)
        request.slotSounds[i] = (int) rawValue (bbSoundValues[i]);
    request.liveDrums = &drumMachine;

    // A melody played through the hosted instrument renders through a second instance of it, made
    // here from the live one's description and state: the live instance keeps playing untouched.
    wavRenderNotice.clear();
    if ((int) rawValue (raw.source) == 1)
    {
        juce::PluginDescription description;
        juce::MemoryBlock state;
        bool loaded = false;
        {
            const juce::ScopedLock owner (instrumentOwnerLock); // as a save copies it: the audio thread never waits
            if (hostedInstrument != nullptr)
            {
                hostedInstrument->fillInPluginDescription (description);
                hostedInstrument->getStateInformation (state);
                loaded = true;
            }
        }
        // The description and state are captured by value, so the function needs neither the owner
        // lock nor the live instance, which may be swapped in the meantime.
        if (loaded)
            request.makeInstrument = [this, description, state] (double rate, int block) -> std::unique_ptr<juce::AudioPluginInstance>
            {
                juce::String error;
                auto instance = InstrumentLoader::createInstrument (formatManager, description, rate, block, error);
                if (instance == nullptr)
                {
                    // This goes to wavRenderNotice and not to lastTakeError, because the export
                    // still goes ahead with the built-in synth.
                    wavRenderNotice = "Rendu avec le synthe integre : " + description.name
                                      + " n'a pas pu etre ouvert une seconde fois (" + error + ").";
                    return nullptr;
                }
                // The size is passed as an int, so a state too large for one is skipped and the
                // instance keeps its initial settings.
                if (state.getSize() > 0 && state.getSize() < (size_t) std::numeric_limits<int>::max())
                    instance->setStateInformation (state.getData(), (int) state.getSize());
                return instance;
            };
    }

    lastTakeError.clear();
    return exportTakeWav (request, &lastTakeError);
}

//==============================================================================
void TalvikProcessor::rebuildLoopEvents()
{
    // Filtering and quantizing allocate memory, so they are done before the lock: whoever waits on
    // a spin lock burns processor time, and only the swap happens under it.
    auto events = quantizedKeptEvents();
    const juce::SpinLock::ScopedLockType lock (loopLock);
    std::swap (loopEvents, events); // the old list is freed outside the lock
    // A note sounding from the old list may have no matching end in the new one and would hang.
    allNotesOffRequest.exchange (true);
}

void TalvikProcessor::setLoopRegion (double start, double end)
{
    {
        // The lock is released before rebuildLoopEvents takes it again: a JUCE SpinLock is not
        // re-entrant, and holding it across the call would deadlock.
        const juce::SpinLock::ScopedLockType lock (loopLock);
        loopStart = start;
        loopEnd = end;
    }
    rebuildLoopEvents();
    // The position is set before loopPlaying goes on, so that playback does not begin at an old
    // position.
    loopPosition.exchange (start);
    // An empty or reversed region, a NaN or infinite bound, or a take without kept notes switches
    // playback off instead of on.
    loopPlaying.exchange (! loopEvents.empty() && start < end && std::isfinite (start) && std::isfinite (end));
}

void TalvikProcessor::takeEdited()
{
    writeTakeMidi();
    if (loopPlaying.load())
        rebuildLoopEvents();
}

//==============================================================================
void TalvikProcessor::startRecording()
{
    if (loopPlaying.exchange (false))
        allNotesOffRequest.exchange (true);
    // Hits still queued from before are drained first so that the clear removes them too; the
    // other way round they would open the new take.
    drainHits();
    recordedHits.clear();
    stampTakeStart.exchange (true);
    frameRecorder.startCapture();
}

juce::File TalvikProcessor::finishRecording()
{
    storeCurrentTake();
    // Capture stops before the drain, so that the drain takes in the last queued frames with no
    // new ones following.
    frameRecorder.capturing.exchange (false);
    frameRecorder.drain();

    // The settings are read now, not when recording began: a change of key, gate or grid made
    // during the recording applies to all of it.
    RecordingSettings settings;
    settings.beatbox = rawValue (raw.engine) > 0.5f;
    settings.root = (int) rawValue (raw.root);
    settings.mode = (int) rawValue (raw.mode);
    settings.octave = (int) rawValue (raw.octave);
    settings.gateDb = rawValue (raw.gate);
    settings.transpose = (int) rawValue (raw.transpose);
    settings.arpeggio = plainParameterValue (parameters, "arpMode") > 0.5f;
    settings.arpStep = arpStep;
    settings.arpMedianRadius = arpMedianRadius;
    settings.tempoFit = plainParameterValue (parameters, "tempoFit") > 0.5f;
    settings.quantizeGrid = (int) plainParameterValue (parameters, "quantizeGrid");
    settings.takeStartTime = takeStartTime.load();
    settings.currentTime = currentTime.load();
    settings.bpm = currentBpm.load();
    settings.beatZeroTime = beatZeroTime.load();

    if (settings.beatbox)
        drainHits();

    auto take = buildRecordedTake (frameRecorder.frames, recordedHits, settings);
    if (settings.beatbox)
        recordedHits.clear();
    // When nothing was recognised, the previous take stays current with its file and history.
    if (take.events.empty())
        return {};

    takeEvents = std::move (take.events);
    takeLength = take.length;
    takeBpm = take.bpm;
    barOffset = take.barOffset;
    sungTempo = take.sungTempo;
    undoStack.clear();
    redoStack.clear();

    takeMidiFile = juce::File();
    writeTakeMidi();
    addTake (settings.beatbox);
    return takeMidiFile;
}

void TalvikProcessor::startCalibration()
{
    calibrating.exchange (true);
    frameRecorder.startCapture();
}

CalibrationResult TalvikProcessor::finishCalibration()
{
    frameRecorder.capturing.exchange (false);
    frameRecorder.drain();
    calibrating.exchange (false);

    auto result = analyseCalibration (frameRecorder.frames);
    // The gate moves only on a successful analysis and is rounded to a tenth: -42.37 becomes
    // -423.7, then -424, then -42.4 dB.
    if (result.ok)
        setParameterValue ("gate", (float) (std::round (result.gateDb * 10.0) / 10.0));
    return result;
}

void TalvikProcessor::cancelCalibration()
{
    // Recordings use the same frameRecorder, so going on without a calibration under way would
    // throw away a recording's frames.
    if (! calibrating.load())
        return;

    // Capture off first, so the audio thread stops queueing; then what it queued goes too.
    frameRecorder.capturing.exchange (false);
    frameRecorder.drain();
    // Swapping with a temporary gives the memory back, which clear() would not; the reserve then
    // restores room for queueSlots frames.
    std::vector<PitchFrame>().swap (frameRecorder.frames);
    frameRecorder.frames.reserve (FrameRecorder::queueSlots);
    calibrating.exchange (false);
}
