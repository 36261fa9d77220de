#pragma once

#include "engine/beatbox/BeatboxHitHandling.h"
#include "engine/beatbox/DrumMachine.h"
#include "engine/beatbox/HitDetector.h"
#include "engine/beatbox/HitExampleStore.h"
#include "engine/synth/BuiltInSynth.h"
#include "engine/capture/CaptureFifo.h"
#include "engine/capture/CaptureTypes.h"
#include "engine/capture/FrameRecorder.h"
#include "engine/metronome/Metronome.h"
#include "engine/melody/MelodyNoteTracker.h"
#include "engine/midi/MidiOutputPort.h"
#include "engine/NoteEvent.h"
#include "engine/melody/PitchDetector.h"
#include "engine/state/ShortcutSettings.h"
#include "engine/midi/SoundingNotes.h"
#include "engine/take/CalibrationAnalysis.h"
#include "engine/take/LoopPlayer.h"
#include "engine/take/TakeCommands.h"
#include "engine/take/TakeEdits.h"
#include "engine/state/HostState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <vector>

/**
    The audio processor of Lumvo Studio: one per plug-in instance. It owns the parameters,
    the live analysis and sound engines, the capture queues, the takes, the shortcut
    settings, the plug-in formats, the hosted instrument and the MIDI output port.

    processBlock runs on the audio thread; everything else on the message thread, except
    parameterChanged, which may arrive on any thread and only raises a flag, and the host
    state calls, which a host may make on its own thread: there a restore hands the take and
    the beatbox slots to the message thread and a save writes a copy of them.
*/
class TalvikProcessor : public juce::AudioProcessor,
                        public juce::ChangeBroadcaster,
                        private juce::AsyncUpdater,
                        private juce::AudioProcessorValueTreeState::Listener,
                        private juce::Timer,
                        public juce::VST3ClientExtensions
{
public:
    /** The system's MIDI port is reached through `backend`; tests pass a fake one. */
    explicit TalvikProcessor (std::unique_ptr<MidiPortBackend> backend = MidiPortBackend::createSystemBackend());
    ~TalvikProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Lumvo Studio"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    /** While the host bypasses the plug-in: what sounds is ended once, the dry input passes
        and nothing else is sent. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 2.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** Sets a parameter from code through its range, notifying the host. Unknown IDs are ignored. */
    void setParameterValue (const char* parameterID, float plainValue);

    /** Shortcut file. */
    void loadShortcuts();
    void saveShortcuts();
    /** Writes one value edited on the INFO page, keeping what other instances wrote. */
    void saveShortcut (ShortcutSettings::Field field);

    /** MIDI output port, message thread. */
    bool openExistingMidiOutput (const juce::String& identifier, juce::String& errorMessage);
    bool createVirtualMidiOutput (const juce::String& portName, juce::String& errorMessage);
    bool hasMidiOutput() const { return midiPort.hasMidiOutput(); }

    /** Message thread: moves every queued hit to the end of `recordedHits`. */
    void drainHits() { hitFifo.drainInto (recordedHits); }

    /** Message thread: empties both capture queues while a capture runs. The processor's own
        timer calls it, so a take is never cut short when no editor is open. */
    void drainCaptureQueues();

    //==============================================================================
    // Takes (message thread): the list, edits and history, .mid and .wav files, loop playback,
    // the recording finish and the calibration.
    void storeCurrentTake();
    void addTake (bool isBeatbox);
    std::vector<NoteEvent> keptEvents() const;
    bool isEventKept (int index) const;
    std::vector<bool> keptFlags() const;
    /** The current take's events of a beatbox slot and how many of them are kept, in one pass. */
    takeedits::SlotHitCount slotHitCount (int slot) const;
    void normalise();
    void editNote (int index, double start, double end, int note);
    int addNote (double start, double end, int note);
    void removeEvent (int index);
    void moveHit (int index, double time, int slot);
    int addHit (double time, int slot);
    void toggleMute (int index);
    void pushUndo();
    bool undoEdit();
    bool redoEdit();

    /** The kept events quantized on the `quantizeGrid` grid from the bar offset: what is played and written. */
    std::vector<NoteEvent> quantizedKeptEvents() const;
    /** Rewrites the take's .mid file; an empty File when the write failed (the old file is kept, `lastTakeError` says why). */
    juce::File writeTakeMidi();
    juce::File exportSelectionMidi (double start, double end);
    /** Reads a .mid or .midi file as a new take; the number of its events, 0 (and `lastTakeError`) when none. */
    int importMidi (const juce::File& file, bool asBeatbox);
    /** Renders the take (end < 0) or a selection to a new .wav file; an empty File on failure. */
    juce::File exportWav (double start, double end);

    void setLoopRegion (double start, double end);
    void rebuildLoopEvents();
    /** After an edit: rewrites the .mid file and, while the loop plays, its events. */
    void takeEdited();

    /** Starts capturing a take: stops the loop, clears old hits, asks for the start stamp. */
    void startRecording();
    /** Turns the capture into the new current take and returns its .mid file (empty when nothing was recorded). */
    juce::File finishRecording();
    void startCalibration();
    CalibrationResult finishCalibration();
    /** Drops a calibration that will not be finished (its window went away): the capture
        stops, its frames are thrown away and `gate` stays as it was. Nothing when none runs. */
    void cancelCalibration();

    /** Message thread: loads a user sample into a beatbox slot and switches the slot's sound to it.
        On failure the slot keeps its sample, path and sound, and `errorMessage` says why in French. */
    bool loadSlotSample (int slot, const juce::File& file, juce::String& errorMessage);
    bool loadSlotSample (int slot, const juce::File& file);

    /** Message thread, after every change of the take or the slots that a save holds (an
        edit rewriting the .mid file, a take switch, a restore, a slot's name or sample): the
        copy that saves made on the host's threads write. */
    void publishProjectCopy();

    /** Message thread: names a beatbox slot, as the BEATBOX page's label does. */
    void setSlotName (int slot, const juce::String& name);

    /** The file name of a slot's user sample, empty when it has none. */
    juce::String getSlotSampleName (int slot) const;

    /** Message thread: the slot's user sample was not found when the project opened. The slot
        keeps its path (saved again) and plays its built-in sound until a sample is loaded. */
    bool isSlotSampleMissing (int slot) const;

    /** Message thread: replaces the hosted instrument (null unloads it). The new one is
        prepared first; the old one is released and deleted outside the lock. */
    void swapHostedInstrument (std::unique_ptr<juce::AudioPluginInstance> newInstrument);

    /** The take commands for hosts without our editor (TakeCommands.h), found through the VST3 component. */
    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** object) override { return takeCommands.queryInterface (iid, object); }
    TakeCommands takeCommands { *this };

    /** Message thread: loads an instrument in place of the built-in sound and sets `source`
        to it; false with a French error text, leaving everything as it was. */
    bool loadInstrument (const juce::PluginDescription& description, juce::String& errorMessage);
    bool loadInstrumentFile (const juce::File& file, juce::String& errorMessage);
    /** Message thread: back to the built-in sound; the project forgets its instrument, also
        one it kept without being able to open it. */
    void unloadInstrument();

    /** Message thread: once after a project whose instrument could not be opened, the French
        notice for the user (what, why, and that the project keeps it); empty otherwise. */
    juce::String takeInstrumentNotice();
    /** Message thread: the installed instruments, with the plug-in cache; sorted by name. */
    juce::Array<juce::PluginDescription> scanInstruments();

    //==============================================================================
    // Host, parameters and formats
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<bool> presetChanged { false };
    // Written by prepareToPlay under instrumentOwnerLock; other threads read preparedSettings().
    double preparedSampleRate = 44100.0;
    int preparedBlockSize = 512;
    struct PreparedSettings { double sampleRate; int blockSize; };
    /** The rate and block size of the last prepare, read together under the owner lock. */
    PreparedSettings preparedSettings();
    juce::AudioPluginFormatManager formatManager;
    std::array<std::atomic<float>*, 6> bbNoteValues {};
    std::array<std::atomic<float>*, 6> bbSoundValues {};

    // Live values published for the editor
    std::atomic<float> currentPitch { -1.0f };
    std::atomic<int> sentNote { -1 };
    std::atomic<float> inputLevelDb { -100.0f };
    std::atomic<float> outputLevel { 0.0f };
    std::atomic<bool> gateOpen { false };
    std::array<std::atomic<int>, 6> hitCounts {};
    std::array<std::atomic<float>, 1024> scopeBuffer {};
    std::atomic<int> scopeWriteIndex { 0 };
    std::atomic<double> currentBpm { 120.0 };
    std::atomic<double> beatZeroTime { -1.0 };
    std::atomic<double> currentTime { 0.0 };

    // Live analysis and sound engines (audio thread)
    PitchDetector pitchDetector;
    MidiOutputPort midiPort;
    FrameRecorder frameRecorder;
    MelodyNoteTracker noteTracker;
    BuiltInSynth synth;
    HitDetector hitDetector;
    DrumMachine drumMachine;
    std::array<PendingNoteOff, 64> pendingNoteOffs {};
    int pendingNoteOffCount = 0;

    Metronome metronome;

    // Beatbox slots and learning
    juce::StringArray slotNames { "BOUM", "KA", "TS", "TSSS", "CLAP", "PSHH" };
    juce::StringArray slotSamplePaths { "", "", "", "", "", "" };
    HitExampleStore hitExamples;
    std::atomic<int> learnSlot { -1 };
    std::atomic<int> learnRemaining { 0 };
    std::atomic<int> previewSlot { -1 };

    // Capture
    std::atomic<bool> calibrating { false };
    CaptureFifo<RecordedHit, 1024> hitFifo;
    std::vector<RecordedHit> recordedHits;
    std::atomic<bool> stampTakeStart { false };
    std::atomic<double> takeStartTime { 0.0 };

    // Current take and take list (message thread)
    std::vector<NoteEvent> takeEvents;
    std::vector<std::vector<NoteEvent>> undoStack, redoStack;
    double takeBpm = 120.0;
    double takeLength = 0.0;
    double sungTempo = 0.0;
    double barOffset = 0.0;
    std::vector<Take> takes;
    int currentTakeIndex = -1;
    juce::File takeMidiFile;
    juce::String lastTakeError;   // French, the reason of the last failed take file operation
    juce::String wavRenderNotice; // French, set when the last WAV render could not use the hosted instrument
    std::atomic<bool> takeRestored { false };
    float arpStep = 0.7f;
    int arpMedianRadius = 4;

    // Loop playback
    std::atomic<bool> loopPlaying { false };
    std::atomic<bool> allNotesOffRequest { false };
    std::atomic<double> loopPosition { 0.0 };
    double loopStart = 0.0, loopEnd = 0.0;
    std::vector<NoteEvent> loopEvents;
    juce::SpinLock loopLock;
    LoopPlayer loopPlayer;        // audio thread, under loopLock

    // Shortcuts (message thread)
    ShortcutSettings shortcuts;

    // What a restore leaves for the asynchronous update, under pendingLock: the instrument to
    // load (or none, back to the built-in sound) and the MIDI port to open. A port choice that
    // could not be opened stays the project's choice and is saved again.
    struct PendingInstrument { std::optional<HostState::Instrument> instrument; };
    juce::CriticalSection pendingLock;
    std::unique_ptr<PendingInstrument> pendingHostedState;
    std::unique_ptr<PendingInstrument> restoringInstrument;  // taken by the update, being loaded
    juce::String pendingMidiOutputSpec;
    juce::String unopenedMidiOutputChoice;
    /** The French reason a restored instrument did not come back; empty when it did. */
    juce::String instrumentRestoreError;
    // A restored instrument that could not be opened: saved again as it came, until the user
    // chooses another or removes it. The notice that says so waits for the editor. Under pendingLock.
    std::optional<HostState::Instrument> unopenedInstrument;
    juce::String instrumentNotice;

    // Hosted instrument
    std::unique_ptr<juce::AudioPluginInstance> hostedInstrument;
    juce::CriticalSection instrumentLock;
    // Held by the message-side code that replaces the instance or reads its state (a save),
    // never by the audio thread: a host's autosave keeps the instrument playing.
    juce::CriticalSection instrumentOwnerLock;
    juce::AudioBuffer<float> instrumentBuffer;
    std::atomic<bool> instrumentSwapPending { false };
    std::atomic<bool> hostedInstrumentLoaded { false }; // lets the audio thread choose a route without the lock
    // The loaded instance is one whose own calls may wait for the message thread (all but our
    // own VST2 instances): reached from another thread only with the message thread stopped.
    std::atomic<bool> hostedInstrumentWaitsForMessageThread { false };
    // Under instrumentLock: whether SysEx reaches the instance. The framework's VST3 hosting
    // builds a heap-held message for each SysEx it passes on, which the audio thread cannot afford.
    bool hostedInstrumentTakesSysEx = true;

    // Audio path (audio thread)
    juce::AudioBuffer<float> monoBuffer;
    juce::MidiBuffer generatedMidi, combinedMidi, hostedMidi;
    juce::int64 samplePosition = 0;
    int scopeDecimation = 0;
    bool lastEngine = false;

private:
    void handleAsyncUpdate() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;
    void copyChangedPreset();
    /** Runs `work` under the owner lock, where it may call the hosted instance (see the .cpp). */
    template <typename Work> void withHostedInstrumentHeld (Work&& work);

    bool loadInstrumentWithState (const juce::PluginDescription& description, const juce::MemoryBlock* state,
                                  juce::String& errorMessage);
    bool openInstrument (const juce::PluginDescription& description, const juce::MemoryBlock* state,
                         juce::String& errorMessage);
    void restorePendingInstrument (const PendingInstrument& pending);
    void releaseHostedInstrument();
    void restoreParameters (const juce::XmlElement& saved);
    /** `setsSlotSounds`: a slot whose sample loads switches its `bbSound` to it (the saved
        parameters, restored after, say otherwise when the state has them). */
    void restoreBeatbox (const HostState::Beatbox& beatbox, bool setsSlotSounds = true);
    void restoreTake (const std::optional<HostState::TakePart>& take);
    void applyPendingProject();
    juce::File writeTakeMidiFile();
    bool placeSlotSample (int slot, const juce::File& file, juce::String& errorMessage, bool setsSlotSound);
    int defaultSlotSound (int slot) const;
    juce::String currentMidiOutputChoice();

    float rawValue (std::atomic<float>* value) const noexcept { return value != nullptr ? value->load() : 0.0f; }
    NoteTrackerSettings makeTrackerSettings() const noexcept;

    void readTransport (bool& hostPlaying, double& ppq, double& lastBarStart);
    void mixInputToMono (const juce::AudioBuffer<float>& buffer, int numSamples);
    void feedScope (int numSamples);
    void endEveryNote (juce::MidiBuffer& destination);
    void switchEngine (bool beatbox);
    void runMelodyEngine (int numSamples);
    void runBeatboxEngine (int numSamples);
    void handleHit (int onsetOffset, int sampleIndex, const HitFeatures& features, float peakLevel,
                    const BeatboxBlockSettings& settings);
    void schedulePendingNoteOff (const PendingNoteOff& noteOff);
    void sendPendingNoteOff (const PendingNoteOff& noteOff, int samplePosition, bool hostGetsGeneratedMidi);
    void endPendingNote (int note, int channel, int samplePosition, bool hostGetsGeneratedMidi);
    void sendPendingNoteOffs (int numSamples, bool hostGetsGeneratedMidi);
    bool renderHostedInstrument (juce::AudioBuffer<float>& buffer, int numSamples, int outputs);
    juce::AudioBuffer<float> clearedInstrumentView (juce::AudioPluginInstance& instrument, int numSamples);
    void endEverySoundForBypass (juce::MidiBuffer& hostMidi, int numSamples);
    void sendOwedNoteOffsToInstrument (int numSamples);
    void renderBuiltInSynth (juce::AudioBuffer<float>& buffer, int numSamples, bool synthIsSource);
    void applyDryVoiceAndVolume (juce::AudioBuffer<float>& buffer, int numSamples, int outputs);
    void renderLoop (juce::MidiBuffer& midi, int numSamples, double sampleRate, bool beatbox);
    void renderMetronome (juce::AudioBuffer<float>& buffer, int numSamples, bool hostPlaying, double ppq, double lastBarStart);

    // Cached raw parameter values, read on the audio thread without a name look-up.
    struct RawParameters
    {
        std::atomic<float>* gate = nullptr;
        std::atomic<float>* stability = nullptr;
        std::atomic<float>* root = nullptr;
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* hold = nullptr;
        std::atomic<float>* octave = nullptr;
        std::atomic<float>* transpose = nullptr;
        std::atomic<float>* glide = nullptr;
        std::atomic<float>* attack = nullptr;
        std::atomic<float>* release = nullptr;
        std::atomic<float>* cutoff = nullptr;
        std::atomic<float>* reso = nullptr;
        std::atomic<float>* dry = nullptr;
        std::atomic<float>* dryOn = nullptr;
        std::atomic<float>* volume = nullptr;
        std::atomic<float>* source = nullptr;
        std::atomic<float>* preset = nullptr;
        std::atomic<float>* midiCh = nullptr;
        std::atomic<float>* dynVel = nullptr;
        std::atomic<float>* metro = nullptr;
        std::atomic<float>* micOn = nullptr;
        std::atomic<float>* engine = nullptr;
        std::atomic<float>* bbSens = nullptr;
        std::atomic<float>* bbCh = nullptr;
        std::atomic<float>* bbMidiOut = nullptr;
        std::atomic<float>* bbHold = nullptr;
        std::atomic<float>* soundOn = nullptr;
        std::atomic<float>* bpmSync = nullptr;
        std::atomic<float>* bpm = nullptr;
    };
    RawParameters raw;

    // Note-offs of notes ended outside a block (a new prepare), sent at the start of the next one.
    juce::MidiBuffer deferredNoteOffs;
    // Note-offs of the current block that must reach the host whatever the engine sends.
    juce::MidiBuffer endingNoteOffs;
    // Host MIDI sent in blocks without samples, played at the first sample of the next block.
    juce::MidiBuffer heldHostMidi;
    // The note routing between sound sources. Invariant: every note-on is recorded with
    // exactly one source (synthNotes or hostedNotes) until its note-off reaches that source.
    // A note-off meeting a note of the other source goes there: the synthesiser's at once,
    // the instrument's into hostedOwedNoteOffs until it next plays. The same note struck on
    // one source while the other holds it first ends it on the other, so no two hold it.
    SoundingNotes synthNotes, hostedNotes, hostedOwedNoteOffs;
    std::atomic<bool> hostedInstrumentChanged { false };
    // The preset whose values the four synthesiser parameters hold: a restore or a preset
    // already in place copies nothing over the saved values.
    std::atomic<int> presetInPlace { 0 };
    // Taken by a preset copy for its whole length, and by a restore only around the count of
    // restores under way (under the lock), never while it changes parameters.
    juce::CriticalSection presetCopyLock;
    int restoresUnderWay = 0;
    // The take and the slots are the message thread's. A restore made on another thread leaves
    // them here for the asynchronous update (`pendingProject`, then `applyingProject` while it
    // applies them), and a save made there writes the newest of these three; the message
    // thread publishes `publishedProject` after each change. All under projectLock, held only
    // to move or copy them.
    struct ProjectPart
    {
        std::optional<HostState::TakePart> take;
        juce::StringArray names, samplePaths;
    };
    struct PendingProject
    {
        HostState::Beatbox beatbox;
        std::optional<HostState::TakePart> take;
        bool setsSlotSounds = true;
    };
    juce::CriticalSection projectLock;
    std::unique_ptr<PendingProject> pendingProject, applyingProject;
    ProjectPart publishedProject;
    // Audio thread: everything that sounded has been ended since the host bypassed the plug-in.
    bool bypassEnded = false;
    // The thread that built the processor, the host's own: a preset change made there (or on
    // the message thread) is copied at once; one made elsewhere only raises `presetChanged`.
    const juce::Thread::ThreadID messageThreadId = juce::Thread::getCurrentThreadId();
    NoteTrackerSettings trackerSettings;
    // Held by the message thread's callbacks (the asynchronous update, the timer) for their
    // whole length, and taken once by the destructor, which may run on a host's thread.
    juce::CriticalSection callbackLock;
    bool destroying = false; // under callbackLock
    // For tests only: called on the audio thread between the start of the block and its try of
    // instrumentLock, where a swap from the message thread can fall.
    struct { void (*call) (void*) = nullptr; void* context = nullptr; } beforeInstrumentLock;

    friend struct TalvikProcessorTestAccess;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvikProcessor)
};
