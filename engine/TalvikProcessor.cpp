#include "TalvikProcessor.h"
#include "BoundedMidiCopy.h"
#include "FiniteInput.h"
#include "MidiMessages.h"
#include "ParameterLayout.h"
#include "synth/SynthPresets.h"
#include "UserFolders.h"
#include "state/TakeFileClaims.h"
#include "platform/FileKinds.h"
#include "hosting/InstrumentLoader.h"
#include "hosting/InstrumentLoadMarks.h"
#include "hosting/InstrumentScanner.h"
#include "beatbox/UserSampleLoader.h"
#include "hosting/Vst2Instance.h"
#include "hosting/Vst2LiteFormat.h"
#include "ui/TalvikEditor.h"

#include <cmath>

namespace
{
    constexpr int captureDrainIntervalMs = 100;

    // MIDI reservations. The block's MIDI holds about 3600 host events; more are dropped (see
    // addEventsWithinReservation). The hosted instrument's copy has room for all of that and a
    // note-off for every note it may still owe, so it never needs to drop anything.
    constexpr size_t generatedMidiBytes = 4096;
    constexpr size_t combinedMidiBytes = 32768;
    constexpr size_t hostedMidiBytes = combinedMidiBytes + 16 * 128 * midiBufferBytesPerEvent (3);
    constexpr size_t heldHostMidiBytes = 8192; // within what the block's MIDI leaves after ours

    bool isOn (float rawValue) noexcept { return rawValue > 0.5f; }
}

//==============================================================================
TalvikProcessor::TalvikProcessor (std::unique_ptr<MidiPortBackend> backend)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Micro", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Sortie", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      midiPort (std::move (backend)),
      noteTracker (midiPort, frameRecorder, { currentPitch, sentNote, inputLevelDb, gateOpen })
{
    for (auto& count : hitCounts)
        count.store (0);
    for (auto& sample : scopeBuffer)
        sample.store (0.0f);

    formatManager.addFormat (new juce::VST3PluginFormat());
    formatManager.addFormat (new Vst2LiteFormat());

    parameters.addParameterListener ("preset", this);

    for (int i = 0; i < 6; ++i)
    {
        bbNoteValues[(size_t) i] = parameters.getRawParameterValue ("bbNote" + juce::String (i + 1));
        bbSoundValues[(size_t) i] = parameters.getRawParameterValue ("bbSound" + juce::String (i + 1));
    }

    auto lookUp = [this] (const char* id) { return parameters.getRawParameterValue (id); };
    raw.gate = lookUp ("gate");           raw.stability = lookUp ("stability");
    raw.root = lookUp ("root");           raw.mode = lookUp ("mode");
    raw.hold = lookUp ("hold");           raw.octave = lookUp ("octave");
    raw.transpose = lookUp ("transpose"); raw.glide = lookUp ("glide");
    raw.attack = lookUp ("attack");       raw.release = lookUp ("release");
    raw.cutoff = lookUp ("cutoff");       raw.reso = lookUp ("reso");
    raw.dry = lookUp ("dry");             raw.dryOn = lookUp ("dryOn");
    raw.volume = lookUp ("volume");       raw.source = lookUp ("source");
    raw.preset = lookUp ("preset");       raw.midiCh = lookUp ("midiCh");
    raw.dynVel = lookUp ("dynVel");       raw.metro = lookUp ("metro");
    raw.micOn = lookUp ("micOn");         raw.engine = lookUp ("engine");
    raw.bbSens = lookUp ("bbSens");       raw.bbCh = lookUp ("bbCh");
    raw.bbMidiOut = lookUp ("bbMidiOut"); raw.bbHold = lookUp ("bbHold");
    raw.soundOn = lookUp ("soundOn");     raw.bpmSync = lookUp ("bpmSync");
    raw.bpm = lookUp ("bpm");
    presetInPlace.store ((int) rawValue (raw.preset));

    // Usable before the first prepare, so that nothing on the audio path is ever unsized.
    monoBuffer.setSize (1, 2 * preparedBlockSize);
    generatedMidi.ensureSize (generatedMidiBytes);
    combinedMidi.ensureSize (combinedMidiBytes);
    hostedMidi.ensureSize (hostedMidiBytes);
    deferredNoteOffs.ensureSize (2048);
    endingNoteOffs.ensureSize (2048);
    heldHostMidi.ensureSize (heldHostMidiBytes);

    loadShortcuts();

    startTimer (captureDrainIntervalMs);
}

TalvikProcessor::~TalvikProcessor()
{
    // Neither stops a callback already running on the message thread: a host that destroys
    // the instance on its own thread waits here for it to end.
    stopTimer();
    cancelPendingUpdate();
    {
        const juce::ScopedLock lock (callbackLock);
        destroying = true;
    }
    parameters.removeParameterListener ("preset", this);

    TakeFileClaims::release (this);

    const juce::ScopedLock owner (instrumentOwnerLock);
    std::unique_ptr<juce::AudioPluginInstance> instrument;
    {
        const juce::ScopedLock lock (instrumentLock);
        std::swap (instrument, hostedInstrument);
        hostedInstrumentLoaded.store (false);
        hostedInstrumentWaitsForMessageThread.store (false);
    }
    instrument.reset();
}

//==============================================================================
void TalvikProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 44100.0;
    if (maximumExpectedSamplesPerBlock <= 0)
        maximumExpectedSamplesPerBlock = 512;

    // Notes that were sent must be ended: the port hears it now, the host in the next block.
    endEveryNote (deferredNoteOffs);

    pitchDetector.prepare (sampleRate);
    synth.prepare ((float) sampleRate);
    synthNotes.clear();
    hitDetector.prepare (sampleRate);
    drumMachine.prepare (sampleRate);
    drumMachine.stopAllVoices();

    if (monoBuffer.getNumChannels() != 1 || monoBuffer.getNumSamples() != 2 * maximumExpectedSamplesPerBlock)
        monoBuffer.setSize (1, 2 * maximumExpectedSamplesPerBlock);

    generatedMidi.ensureSize (generatedMidiBytes);
    combinedMidi.ensureSize (combinedMidiBytes);
    hostedMidi.ensureSize (hostedMidiBytes);

    noteTracker.resetForPrepare();

    withHostedInstrumentHeld ([this, sampleRate, maximumExpectedSamplesPerBlock]
    {
        // Under the owner lock: a swap on the message thread reads them there (see
        // swapHostedInstrument). The audio thread reads them between prepares only.
        preparedSampleRate = sampleRate;
        preparedBlockSize = maximumExpectedSamplesPerBlock;
        if (hostedInstrument == nullptr)
            return;

        // The instance sets its own rate: a hosted VST3 told the new rate first would take
        // the prepare for a repeat, skip it and go on playing at the old rate. Here the
        // instance's prepare cannot wait for the message thread any more (it is this thread,
        // or stopped, or not needed), so instrumentLock may be held around it.
        const juce::ScopedLock lock (instrumentLock);
        hostedInstrument->prepareToPlay (preparedSampleRate, preparedBlockSize);

        const int channels = juce::jmax (2, hostedInstrument->getTotalNumInputChannels(),
                                         hostedInstrument->getTotalNumOutputChannels());
        if (instrumentBuffer.getNumChannels() != channels || instrumentBuffer.getNumSamples() != 2 * preparedBlockSize)
            instrumentBuffer.setSize (channels, 2 * preparedBlockSize);
    });
}

template <typename Work>
void TalvikProcessor::withHostedInstrumentHeld (Work&& work)
{
    // A hosted VST3 takes the framework's message-manager lock in its prepare and its state
    // calls, and the message thread waits for the owner lock while it swaps. Called from
    // another thread (a host that re-activates or saves the plug-in while a restore or the
    // menu swaps), such an instance is only reached with the message thread stopped between
    // two of its messages: no swap is under way then, and none starts until the work is done.
    const bool elsewhere = juce::MessageManager::getInstanceWithoutCreating() != nullptr
                           && ! juce::MessageManager::existsAndIsCurrentThread();
    std::unique_ptr<juce::MessageManagerLock> messageThreadStopped;
    for (;;)
    {
        if (elsewhere && messageThreadStopped == nullptr && hostedInstrumentWaitsForMessageThread.load())
            messageThreadStopped = std::make_unique<juce::MessageManagerLock>();

        const juce::ScopedLock owner (instrumentOwnerLock);
        if (elsewhere && messageThreadStopped == nullptr && hostedInstrumentWaitsForMessageThread.load())
            continue; // swapped in since the look above
        work();
        return;
    }
}

TalvikProcessor::PreparedSettings TalvikProcessor::preparedSettings()
{
    const juce::ScopedLock owner (instrumentOwnerLock);
    return { preparedSampleRate, preparedBlockSize };
}

void TalvikProcessor::releaseResources()
{
    const juce::ScopedLock lock (instrumentLock);
    if (hostedInstrument != nullptr)
        hostedInstrument->releaseResources();
}

bool TalvikProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input.isDisabled() || input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* TalvikProcessor::createEditor()
{
    return new TalvikEditor (*this);
}

void TalvikProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    HostState state;
    state.parameters = parameters.copyState().createXml();
    if (state.parameters == nullptr)
        return;

    // A restored instrument still waiting for the message thread is the project's: a host
    // that saves at once after opening a project must not lose it. So is one that could not
    // be opened, while no other has taken its place (taken together, so that a swap between
    // the two reads below cannot lose both).
    bool pending = false;
    std::optional<HostState::Instrument> unopened;
    {
        const juce::ScopedLock lock (pendingLock);
        if (auto* waiting = pendingHostedState != nullptr ? pendingHostedState.get() : restoringInstrument.get())
        {
            pending = true;
            state.instrument = waiting->instrument;
        }
        unopened = unopenedInstrument;
    }

    // Only the copy happens under the owner lock, which the audio thread never takes: the
    // instrument keeps playing through a save, and the formatting happens after it.
    if (! pending)
    {
        withHostedInstrumentHeld ([this, &state, &unopened]
        {
            if (hostedInstrument == nullptr)
            {
                state.instrument = std::move (unopened);
                return;
            }
            HostState::Instrument instrument;
            hostedInstrument->fillInPluginDescription (instrument.description);
            hostedInstrument->getStateInformation (instrument.state);
            instrument.hasState = true;
            instrument.active = (int) rawValue (raw.source) == 1;
            state.instrument = std::move (instrument);
        });
    }

    state.midiOutputSpec = currentMidiOutputChoice();
    state.beatbox = HostState::Beatbox { hitExamples.toString(), slotNames, {} };
    for (const auto& path : slotSamplePaths)
        state.beatbox->samplePaths.push_back (path);
    if (! takeEvents.empty())
        state.take = HostState::TakePart { takeEvents, takeBpm, takeLength, barOffset, takeMidiFile.getFullPathName() };
    TakeFileClaims::claim (this, takeMidiFile);

    HostStateFormat::write (state, destData);
}

void TalvikProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = HostStateFormat::read (data, sizeInBytes);
    if (! restored)
        return;

    // Everything the project holds replaces what this instance had: what the state leaves
    // out goes back to its default, nothing of the previous project stays.
    restoreBeatbox (restored->beatbox.value_or (HostState::Beatbox()));
    restoreTake (restored->take);
    if (restored->parameters != nullptr)
    {
        // A preset copy under way ends first, and none runs until the restore is done: run in
        // the middle, it would put a preset's values over parameters already restored. The
        // lock is not held while the parameters change: a preset change holds that
        // parameter's listener lock when it comes to take presetCopyLock.
        {
            const juce::ScopedLock lock (presetCopyLock);
            ++restoresUnderWay;
        }
        restoreParameters (*restored->parameters);
        const juce::ScopedLock lock (presetCopyLock);
        --restoresUnderWay;
        presetChanged.exchange (false);
    }

    {
        const juce::ScopedLock lock (pendingLock);
        pendingHostedState = std::make_unique<PendingInstrument> (PendingInstrument { std::move (restored->instrument) });
        pendingMidiOutputSpec = restored->midiOutputSpec;
        unopenedMidiOutputChoice = restored->midiOutputSpec;
    }
    presetChanged.exchange (false);
    triggerAsyncUpdate();
}

void TalvikProcessor::restoreParameters (const juce::XmlElement& saved)
{
    // Every parameter of the layout, with its saved value when the state has a readable one
    // and its default otherwise, in the order the framework keeps them (so a second save is
    // the same bytes); ids the layout does not know are dropped.
    juce::ValueTree tree (parameters.state.getType());
    for (int i = 0; i < saved.getNumAttributes(); ++i)
        tree.setProperty (saved.getAttributeName (i), saved.getAttributeValue (i), nullptr);

    juce::StringArray ids;
    for (const auto& child : parameters.state)
        if (child.hasProperty ("id"))
            ids.addIfNotAlreadyThere (child.getProperty ("id").toString());
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ids.addIfNotAlreadyThere (ranged->paramID);

    for (const auto& id : ids)
    {
        auto* ranged = parameters.getParameter (id);
        if (ranged == nullptr)
            continue;
        float value = ranged->convertFrom0to1 (ranged->getDefaultValue());
        for (auto* child : saved.getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == id)
                value = ranged->convertFrom0to1 (ranged->convertTo0to1 ((float) child->getDoubleAttribute ("value")));
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
        if (id == "preset")
            presetInPlace.store ((int) value);
    }
    parameters.replaceState (tree);
}

void TalvikProcessor::restoreBeatbox (const HostState::Beatbox& beatbox)
{
    hitExamples.fromString (beatbox.examples);
    slotNames = beatbox.names.value_or (juce::StringArray { "BOUM", "KA", "TS", "TSSS", "CLAP", "PSHH" });

    // Only a regular file is taken: a folder or a FIFO named as a sample must not be read.
    for (int slot = 0; slot < 6; ++slot)
    {
        const auto path = slot < (int) beatbox.samplePaths.size() ? beatbox.samplePaths[(size_t) slot] : juce::String();
        const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());
        juce::String error;
        if (file != juce::File() && FileKinds::isRegularFile (file) && loadSlotSample (slot, file, error))
            continue;

        // A file that is not there (a drive not mounted yet) stays the project's sample: the
        // slot plays its built-in sound meanwhile and the next save keeps the path. One that is
        // there but unreadable is dropped.
        if (file != juce::File() && ! file.exists())
        {
            drumMachine.setMissingSample (slot, defaultSlotSound (slot));
            slotSamplePaths.set (slot, file.getFullPathName());
            continue;
        }
        drumMachine.setSlotSample (slot, nullptr, 0.0);
        slotSamplePaths.set (slot, juce::String());
    }
}

void TalvikProcessor::restoreTake (const std::optional<HostState::TakePart>& take)
{
    takes.clear();
    undoStack.clear();
    redoStack.clear();
    takeEvents.clear();
    takeBpm = 120.0;
    takeLength = 0.0;
    barOffset = 0.0;
    takeMidiFile = juce::File();
    currentTakeIndex = -1;

    if (take)
    {
        takeEvents = take->events;
        takeBpm = take->bpm;
        takeLength = take->lengthSec;
        barOffset = take->barOffset;

        // The state names the file the next edit rewrites: only a .mid of the export folder,
        // not a link, and not one another instance writes; otherwise the take gets a new file.
        const juce::File named (juce::File::isAbsolutePath (take->midiFilePath) ? take->midiFilePath : juce::String());
        const auto exports = getDocumentsFolder();
        if (named != juce::File() && exports != juce::File() && named.getParentDirectory() == exports
            && named.getFileExtension() == ".mid" && ! named.isDirectory() && ! FileKinds::isSymbolicLink (named)
            && TakeFileClaims::claim (this, named))
            takeMidiFile = named;

        takes.push_back (Take { takeEvents, takeBpm, takeLength, barOffset, takeMidiFile, take->isBeatbox() });
        currentTakeIndex = 0;
    }
    if (takeMidiFile == juce::File())
        TakeFileClaims::claim (this, {});

    takeRestored.store (true);
    sendChangeMessage();
}

juce::String TalvikProcessor::currentMidiOutputChoice()
{
    if (midiPort.hasMidiOutput())
        return midiPort.getMidiOutputSpec();
    const juce::ScopedLock lock (pendingLock);
    return unopenedMidiOutputChoice;
}

//==============================================================================
void TalvikProcessor::setParameterValue (const char* parameterID, float plainValue)
{
    if (parameterID == nullptr || ! std::isfinite (plainValue))
        return;

    if (auto* parameter = parameters.getParameter (parameterID))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void TalvikProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID != "preset")
        return;

    presetChanged.exchange (true);

    // On the host's own thread, or on the message thread, the copy is made here and now,
    // before the call returns. Made later on another thread, its four edits could reach a
    // host that has gone on to restore a project, and land in the restored one. (Inside a
    // change the host itself makes, the framework's VST3 wrapper tells the host nothing of
    // them; they are in the parameters and in the next save.)
    // Host automation arrives on the audio thread, where posting a message (a lock, perhaps
    // an allocation, a write to a socket) has no place: the processor's timer sees the flag.
    if (juce::Thread::getCurrentThreadId() == messageThreadId || juce::MessageManager::existsAndIsCurrentThread())
        copyChangedPreset();
}

void TalvikProcessor::handleAsyncUpdate()
{
    const juce::ScopedLock callback (callbackLock);
    if (destroying)
        return;

    std::optional<PendingInstrument> pendingInstrument;
    juce::String spec;
    {
        const juce::ScopedLock lock (pendingLock);
        restoringInstrument = std::move (pendingHostedState);
        if (restoringInstrument != nullptr)
            pendingInstrument = *restoringInstrument;
        spec = std::exchange (pendingMidiOutputSpec, juce::String());
    }

    // Saves made while it loads still hold the project's instrument, until the swap.
    if (pendingInstrument)
    {
        restorePendingInstrument (*pendingInstrument);
        const juce::ScopedLock lock (pendingLock);
        restoringInstrument.reset();
    }

    if (spec.isNotEmpty())
    {
        juce::String ignored;
        bool opened = false;
        if (spec == "auto")
            opened = midiPort.createVirtualMidiOutput ("Lumvo Studio", ignored);
        else if (spec.startsWith ("existing:"))
            opened = midiPort.openExistingMidiOutput (spec.fromFirstOccurrenceOf ("existing:", false, false), ignored);
        if (opened)
        {
            const juce::ScopedLock lock (pendingLock);
            unopenedMidiOutputChoice.clear();
        }
        sendChangeMessage();
    }

    copyChangedPreset();
}

void TalvikProcessor::copyChangedPreset()
{
    // Only a preset that differs from the one in place copies its values: a restore has set
    // the one it saved, whose values the restored parameters already hold.
    const juce::ScopedLock lock (presetCopyLock);
    if (restoresUnderWay > 0)
        return;
    const int preset = (int) rawValue (raw.preset);
    if (! presetChanged.exchange (false) || presetInPlace.exchange (preset) == preset)
        return;

    const int index = juce::jlimit (0, (int) synthPresets.size() - 1, preset);
    const auto& values = synthPresets[(size_t) index];
    setParameterValue ("attack", values.attack);
    setParameterValue ("release", values.release);
    setParameterValue ("cutoff", values.cutoff);
    setParameterValue ("reso", values.resonance);
}

void TalvikProcessor::restorePendingInstrument (const PendingInstrument& pending)
{
    instrumentRestoreError.clear();
    {
        // The new project's instrument replaces whatever the last one kept or had to say.
        const juce::ScopedLock lock (pendingLock);
        unopenedInstrument.reset();
        instrumentNotice.clear();
    }
    if (! pending.instrument)
    {
        if (hostedInstrument != nullptr)
            unloadInstrument();
        return;
    }

    // The description comes from a file anyone may have written: only a plug-in file that a
    // scan would accept is opened; anything else leaves the built-in sound, saying why.
    const auto& saved = *pending.instrument;
    juce::String error;
    if (! InstrumentLoader::isAcceptableSavedInstrument (formatManager, saved.description))
        error = "Aucun plugin lisible dans " + juce::File::createFileWithoutCheckingPath (saved.description.fileOrIdentifier).getFileName();
    else if (loadInstrumentWithState (saved.description, saved.hasState ? &saved.state : nullptr, error))
        setParameterValue ("source", saved.active ? 1.0f : 0.0f);

    if (error.isNotEmpty())
    {
        instrumentRestoreError = error;

        // Its folder or drive may only be missing for now: the project keeps the instrument,
        // state included, until the user chooses another one or removes it.
        auto name = saved.description.name.isNotEmpty()
                        ? saved.description.name
                        : juce::File::createFileWithoutCheckingPath (saved.description.fileOrIdentifier).getFileName();
        {
            const juce::ScopedLock lock (pendingLock);
            if (saved.description.fileOrIdentifier.isNotEmpty())
                unopenedInstrument = saved;
            instrumentNotice = "L'instrument " + (name.isNotEmpty() ? name + " " : juce::String()) + "du projet n'a pas pu etre ouvert (" + error
                               + "). Le son integre joue a sa place ; le projet garde cet instrument"
                                 " tant que tu n'en choisis pas un autre ou ne le retires pas.";
        }
        releaseHostedInstrument(); // the previous project's, if any: the kept one stays
    }
}

juce::String TalvikProcessor::takeInstrumentNotice()
{
    const juce::ScopedLock lock (pendingLock);
    return std::exchange (instrumentNotice, juce::String());
}

juce::String TalvikProcessor::getUnopenedInstrumentName() const
{
    const juce::ScopedLock lock (pendingLock);
    return unopenedInstrument ? unopenedInstrument->description.name : juce::String();
}

//==============================================================================
void TalvikProcessor::loadShortcuts() { shortcuts.loadFrom (getShortcutsFile()); }
void TalvikProcessor::saveShortcuts() { shortcuts.saveTo (getShortcutsFile()); }
void TalvikProcessor::saveShortcut (ShortcutSettings::Field field) { shortcuts.saveValue (getShortcutsFile(), field); }

bool TalvikProcessor::openExistingMidiOutput (const juce::String& identifier, juce::String& errorMessage)
{
    const bool opened = midiPort.openExistingMidiOutput (identifier, errorMessage);
    if (opened)
    {
        const juce::ScopedLock lock (pendingLock);
        unopenedMidiOutputChoice.clear();
    }
    return opened;
}

bool TalvikProcessor::createVirtualMidiOutput (const juce::String& portName, juce::String& errorMessage)
{
    const bool opened = midiPort.createVirtualMidiOutput (portName, errorMessage);
    if (opened)
    {
        const juce::ScopedLock lock (pendingLock);
        unopenedMidiOutputChoice.clear();
    }
    return opened;
}

void TalvikProcessor::drainCaptureQueues()
{
    if (! frameRecorder.capturing.load())
        return;

    frameRecorder.drain();
    drainHits();
}

void TalvikProcessor::timerCallback()
{
    const juce::ScopedLock callback (callbackLock);
    if (destroying)
        return;
    drainCaptureQueues();
    copyChangedPreset(); // a change the audio thread could only flag
    drumMachine.releaseRetiredSamples();
}

void TalvikProcessor::swapHostedInstrument (std::unique_ptr<juce::AudioPluginInstance> newInstrument)
{
    auto prepared = preparedSettings();
    auto prepare = [&newInstrument] (PreparedSettings settings)
    {
        newInstrument->setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
        newInstrument->prepareToPlay (settings.sampleRate, settings.blockSize);
    };
    if (newInstrument != nullptr)
        prepare (prepared);

    const bool takesSysEx = newInstrument == nullptr || newInstrument->getPluginDescription().pluginFormatName != "VST3";

    const juce::ScopedLock owner (instrumentOwnerLock);
    // A host that prepared again meanwhile, on its own thread, prepared only the old instance:
    // this one follows before it plays. The host cannot prepare again while the lock is held.
    if (newInstrument != nullptr && (prepared.sampleRate != preparedSampleRate || prepared.blockSize != preparedBlockSize))
        prepare ({ preparedSampleRate, preparedBlockSize });
    {
        const juce::ScopedLock lock (instrumentLock);
        if (newInstrument != nullptr)
        {
            const int channels = juce::jmax (2, newInstrument->getTotalNumInputChannels(),
                                             newInstrument->getTotalNumOutputChannels());
            if (instrumentBuffer.getNumChannels() < channels || instrumentBuffer.getNumSamples() < 2 * preparedBlockSize)
                instrumentBuffer.setSize (channels, 2 * preparedBlockSize);
        }
        std::swap (hostedInstrument, newInstrument);
        hostedInstrumentTakesSysEx = takesSysEx;
        hostedInstrumentLoaded.store (hostedInstrument != nullptr);
        hostedInstrumentWaitsForMessageThread.store (hostedInstrument != nullptr
                                                     && dynamic_cast<Vst2Instance*> (hostedInstrument.get()) == nullptr);
        hostedInstrumentChanged.store (true);
    }
    {
        // From here a save holds the instance, not the restored instrument it replaces, nor
        // one a project kept without being able to open it.
        const juce::ScopedLock lock (pendingLock);
        restoringInstrument.reset();
        if (hostedInstrument != nullptr)
            unopenedInstrument.reset();
    }

    if (newInstrument != nullptr)
        newInstrument->releaseResources();
    newInstrument.reset();
}

bool TalvikProcessor::loadInstrument (const juce::PluginDescription& description, juce::String& errorMessage)
{
    return loadInstrumentWithState (description, nullptr, errorMessage);
}

namespace
{
    InstrumentLoadMarks loadMarks()
    {
        const auto folder = getSettingsFolder();
        return InstrumentLoadMarks (folder == juce::File() ? juce::File() : folder.getChildFile ("instrument_loads.xml"));
    }

    juce::File pluginFileOf (const juce::PluginDescription& description)
    {
        return juce::File (juce::File::isAbsolutePath (description.fileOrIdentifier) ? description.fileOrIdentifier : juce::String());
    }
}

bool TalvikProcessor::loadInstrumentWithState (const juce::PluginDescription& description, const juce::MemoryBlock* state,
                                               juce::String& errorMessage)
{
    // A plug-in that took the process down while it was being opened is not opened again.
    auto marks = loadMarks();
    const auto opening = marks.open (pluginFileOf (description), errorMessage);
    return opening && openInstrument (description, state, errorMessage);
}

bool TalvikProcessor::openInstrument (const juce::PluginDescription& description, const juce::MemoryBlock* state,
                                      juce::String& errorMessage)
{
    const auto prepared = preparedSettings();
    auto instrument = InstrumentLoader::createInstrument (formatManager, description, prepared.sampleRate,
                                                          prepared.blockSize, errorMessage);
    if (instrument == nullptr)
        return false;

    // A restored instrument gets its state before anyone can hear it.
    if (state != nullptr && state->getSize() > 0 && state->getSize() < (size_t) std::numeric_limits<int>::max())
        instrument->setStateInformation (state->getData(), (int) state->getSize());

    // The editor closes the old instrument's window now, before the old instance goes.
    instrumentSwapPending.exchange (true);
    sendSynchronousChangeMessage();
    instrumentSwapPending.exchange (false);

    swapHostedInstrument (std::move (instrument));
    setParameterValue ("source", 1.0f);
    sendChangeMessage();
    return true;
}

bool TalvikProcessor::loadInstrumentFile (const juce::File& file, juce::String& errorMessage)
{
    // Reading what the file holds runs its code already.
    auto marks = loadMarks();
    const auto opening = marks.open (file, errorMessage);
    if (! opening)
        return false;

    juce::PluginDescription instrument;
    if (! InstrumentLoader::findInstrumentInFile (formatManager, file, instrument, errorMessage))
        return false;
    if (pluginFileOf (instrument) == file)
        return openInstrument (instrument, nullptr, errorMessage);
    return loadInstrument (instrument, errorMessage);
}

void TalvikProcessor::unloadInstrument()
{
    {
        // Removing the instrument removes it from the project too, even one not opened.
        const juce::ScopedLock lock (pendingLock);
        unopenedInstrument.reset();
    }
    releaseHostedInstrument();
}

void TalvikProcessor::releaseHostedInstrument()
{
    instrumentSwapPending.exchange (true);
    sendSynchronousChangeMessage();
    instrumentSwapPending.exchange (false);

    swapHostedInstrument (nullptr);
    setParameterValue ("source", 0.0f);
    sendChangeMessage();
}

juce::Array<juce::PluginDescription> TalvikProcessor::scanInstruments()
{
    const auto folder = getSettingsFolder();
    InstrumentScanner scanner (formatManager, folder == juce::File() ? juce::File() : folder.getChildFile ("plugin_cache.xml"));
    return scanner.scan();
}

//==============================================================================
NoteTrackerSettings TalvikProcessor::makeTrackerSettings() const noexcept
{
    return NoteTrackerSettings::fromParameters (rawValue (raw.gate), rawValue (raw.stability),
                                                (int) rawValue (raw.root), (int) rawValue (raw.mode),
                                                (int) rawValue (raw.octave), (int) rawValue (raw.transpose),
                                                isOn (rawValue (raw.dynVel)), rawValue (raw.hold),
                                                pitchDetector.getFramePeriod(), (int) rawValue (raw.midiCh));
}

void TalvikProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int outputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    bypassEnded = false;

    // A block without samples (a host passing only parameters) can deliver nothing: what is
    // owed (the note-offs of a prepare, an engine switch or a busy instrument) waits for samples,
    // and so does the host's MIDI, whose note-offs would otherwise leave their notes on.
    if (n == 0)
    {
        addEventsWithinReservation (heldHostMidi, heldHostMidiBytes, midi, 0, -1);
        midi.clear();
        return;
    }

    bool hostPlaying = false;
    double ppq = 0.0, lastBarStart = -1.0;
    readTransport (hostPlaying, ppq, lastBarStart);

    mixInputToMono (buffer, n);
    feedScope (n);

    trackerSettings = makeTrackerSettings();

    generatedMidi.clear();
    endingNoteOffs.clear();
    if (! deferredNoteOffs.isEmpty())
    {
        endingNoteOffs.addEvents (deferredNoteOffs, 0, -1, 0);
        deferredNoteOffs.clear();
    }

    const bool beatbox = isOn (rawValue (raw.engine));

    if (frameRecorder.capturing.load() && stampTakeStart.exchange (false))
        takeStartTime.store ((double) samplePosition / preparedSampleRate);

    if (beatbox != lastEngine)
        switchEngine (beatbox);

    generatedMidi.addEvents (endingNoteOffs, 0, -1, 0);

    if (beatbox)
        runBeatboxEngine (n);
    else
        runMelodyEngine (n);

    combinedMidi.clear();
    combinedMidi.addEvents (generatedMidi, 0, -1, 0);
    for (const auto held : heldHostMidi)
        combinedMidi.addEvent (held.data, held.numBytes, 0);
    heldHostMidi.clear();
    addEventsWithinReservation (combinedMidi, combinedMidiBytes, midi, 0, n);
    renderLoop (combinedMidi, n, preparedSampleRate, beatbox);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, n);

    if (hostedInstrumentChanged.exchange (false))
    {
        hostedNotes.clear();
        hostedOwedNoteOffs.clear();
    }

    const bool hostedPlayed = (int) rawValue (raw.source) == 1 && renderHostedInstrument (buffer, n, outputs);
    if (! hostedPlayed)
    {
        if (beatbox)
            drumMachine.render (buffer, n);
        renderBuiltInSynth (buffer, n, ! beatbox);
    }
    else if (synth.hasActiveVoices())
    {
        synth.render (buffer, 0, n); // release tails of notes the synthesiser started
    }

    applyDryVoiceAndVolume (buffer, n, outputs);
    outputLevel.store (n > 0 ? buffer.getMagnitude (0, n) : 0.0f);

    renderMetronome (buffer, n, hostPlaying, ppq, lastBarStart);

    midi.clear();
    if (! beatbox || isOn (rawValue (raw.bbMidiOut)))
        midi.addEvents (generatedMidi, 0, n, 0);
    else
        midi.addEvents (endingNoteOffs, 0, n, 0);

    samplePosition += n;
    currentTime.store ((double) samplePosition / preparedSampleRate);
}

void TalvikProcessor::readTransport (bool& hostPlaying, double& ppq, double& lastBarStart)
{
    currentBpm.store (rawValue (raw.bpm));

    if (! isOn (rawValue (raw.bpmSync)))
        return;

    auto* hostPlayHead = getPlayHead();
    if (hostPlayHead == nullptr)
        return;

    const auto position = hostPlayHead->getPosition();
    if (! position.hasValue())
        return;

    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 20.0)
        currentBpm.store (*bpm);

    if (position->getIsPlaying())
    {
        if (const auto quarterNotes = position->getPpqPosition(); quarterNotes.hasValue() && std::isfinite (*quarterNotes))
        {
            hostPlaying = true;
            ppq = *quarterNotes;
            if (const auto barStart = position->getPpqPositionOfLastBarStart(); barStart.hasValue())
                lastBarStart = *barStart;
            beatZeroTime.store ((double) samplePosition / preparedSampleRate - ppq * 60.0 / currentBpm.load());
        }
    }
}

void TalvikProcessor::mixInputToMono (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (monoBuffer.getNumSamples() < numSamples)
        monoBuffer.setSize (1, numSamples, false, false, true);

    monoBuffer.clear();

    const int inputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    if (! isOn (rawValue (raw.micOn)) || inputs <= 0 || numSamples == 0 || buffer.hasBeenCleared())
        return;

    const float gain = 1.0f / (float) inputs;
    for (int c = 0; c < inputs; ++c)
        FiniteInput::addWithGain (monoBuffer.getWritePointer (0), buffer.getReadPointer (c), numSamples, gain);
}

void TalvikProcessor::feedScope (int numSamples)
{
    const float* mono = monoBuffer.getReadPointer (0);
    for (int i = 0; i < numSamples; ++i)
    {
        if (++scopeDecimation < 4)
            continue;

        scopeDecimation = 0;
        const int index = scopeWriteIndex.load();
        scopeBuffer[(size_t) index].store (mono[i]);
        scopeWriteIndex.store ((index + 1) % (int) scopeBuffer.size());
    }
}

void TalvikProcessor::endEveryNote (juce::MidiBuffer& destination)
{
    if (noteTracker.isNoteSounding())
        noteTracker.sendNoteOff (0, destination);

    for (int j = 0; j < pendingNoteOffCount; ++j)
    {
        const auto& pending = pendingNoteOffs[(size_t) j];
        const auto message = makeNoteOff (pending.channel, pending.note);
        destination.addEvent (message, 0);
        midiPort.send (message);
    }
    pendingNoteOffCount = 0;
}

void TalvikProcessor::switchEngine (bool beatbox)
{
    endEveryNote (endingNoteOffs);
    noteTracker.resetForEngineSwitch();
    lastEngine = beatbox;
}

void TalvikProcessor::runMelodyEngine (int numSamples)
{
    const MelodyNoteTracker::BlockClock clock { samplePosition, preparedSampleRate };
    const float* mono = monoBuffer.getReadPointer (0);

    for (int i = 0; i < numSamples; ++i)
        if (pitchDetector.pushSample (mono[i]))
            noteTracker.trackPitch (i, pitchDetector.analyse(), trackerSettings, clock, generatedMidi);
}

void TalvikProcessor::runBeatboxEngine (int numSamples)
{
    BeatboxBlockSettings settings;
    settings.dynamicVelocity = isOn (rawValue (raw.dynVel));
    settings.sensitivityDb = rawValue (raw.bbSens);
    settings.channel = (int) rawValue (raw.bbCh);
    settings.hostedRoute = (int) rawValue (raw.source) == 1 && hostedInstrumentLoaded.load();
    settings.toMidiPort = isOn (rawValue (raw.bbMidiOut));

    const float* mono = monoBuffer.getReadPointer (0);
    double sumOfSquares = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sumOfSquares += (double) mono[i] * (double) mono[i];
    const double rms = numSamples > 0 ? std::sqrt (sumOfSquares / numSamples) : 0.0;
    const float level = rms > 0.0 ? (float) juce::jmax (20.0 * std::log10 (rms), -100.0) : -100.0f;
    inputLevelDb.store (level);
    gateOpen.store (level > settings.sensitivityDb);

    const auto blockStart = hitDetector.sampleCounter;
    const float holdMs = rawValue (raw.bbHold);
    for (int i = 0; i < numSamples; ++i)
        if (hitDetector.pushSample (mono[i], settings.sensitivityDb, holdMs))
            handleHit ((int) (hitDetector.onsetSample - blockStart), i, hitDetector.computeFeatures(),
                       hitDetector.peakLevel, settings);

    const int slot = previewSlot.exchange (-1);
    if (slot >= 0 && slot < 6)
    {
        const int note = juce::jlimit (0, 127, (int) rawValue (bbNoteValues[(size_t) slot]));
        if (settings.hostedRoute)
        {
            endPendingNote (note, settings.channel, 0, settings.toMidiPort);
            generatedMidi.addEvent (makeNoteOn (settings.channel, note, 100), 0);
            schedulePendingNoteOff ({ note, settings.channel, BeatboxHitHandling::noteLengthSamples (preparedSampleRate),
                                      false, settings.toMidiPort });
        }
        else
        {
            drumMachine.trigger (slot, (int) rawValue (bbSoundValues[(size_t) slot]), 0.8f, 0);
        }
    }

    sendPendingNoteOffs (numSamples, settings.toMidiPort);

    if (pendingNoteOffCount == 0)
        sentNote.store (-1);
}

void TalvikProcessor::handleHit (int onsetOffset, int sampleIndex, const HitFeatures& features, float peakLevel,
                                 const BeatboxBlockSettings& settings)
{
    const int slot = BeatboxHitHandling::chooseSlot (hitExamples, learnSlot, learnRemaining, features);
    const int note = juce::jlimit (0, 127, (int) rawValue (bbNoteValues[(size_t) slot]));
    const int velocity = BeatboxHitHandling::velocityFor (settings.dynamicVelocity, peakLevel, settings.sensitivityDb);

    // The same note still sounding from a hit less than 80 ms ago ends first: never on, on, off, off.
    endPendingNote (note, settings.channel, sampleIndex, settings.toMidiPort);

    const auto noteOn = makeNoteOn (settings.channel, note, velocity);
    generatedMidi.addEvent (noteOn, sampleIndex);
    if (settings.toMidiPort)
        midiPort.send (noteOn);

    schedulePendingNoteOff ({ note, settings.channel, sampleIndex + BeatboxHitHandling::noteLengthSamples (preparedSampleRate),
                              settings.toMidiPort, settings.toMidiPort });

    if (! settings.hostedRoute)
        drumMachine.trigger (slot, (int) rawValue (bbSoundValues[(size_t) slot]), (float) velocity / 127.0f, sampleIndex);

    hitCounts[(size_t) slot].fetch_add (1);
    sentNote.store (note);

    if (frameRecorder.capturing.load())
        hitFifo.push ({ (double) (samplePosition + onsetOffset) / preparedSampleRate, note, velocity, slot });
}

void TalvikProcessor::schedulePendingNoteOff (const PendingNoteOff& noteOff)
{
    if (pendingNoteOffCount >= (int) pendingNoteOffs.size())
        return;

    pendingNoteOffs[(size_t) pendingNoteOffCount++] = noteOff;
}

void TalvikProcessor::sendPendingNoteOff (const PendingNoteOff& noteOff, int position, bool hostGetsGeneratedMidi)
{
    // Wherever the note-on went, the note-off goes too, whatever bbMidiOut says now.
    const auto message = makeNoteOff (noteOff.channel, noteOff.note);
    generatedMidi.addEvent (message, position);
    if (noteOff.toHost && ! hostGetsGeneratedMidi)
        endingNoteOffs.addEvent (message, position);
    if (noteOff.toMidiPort)
        midiPort.send (message);
}

void TalvikProcessor::endPendingNote (int note, int channel, int position, bool hostGetsGeneratedMidi)
{
    for (int j = 0; j < pendingNoteOffCount; ++j)
    {
        auto& pending = pendingNoteOffs[(size_t) j];
        if (pending.note == note && juce::jlimit (1, 16, pending.channel) == juce::jlimit (1, 16, channel))
        {
            sendPendingNoteOff (pending, position, hostGetsGeneratedMidi);
            pending = pendingNoteOffs[(size_t) --pendingNoteOffCount];
            return;
        }
    }
}

void TalvikProcessor::sendPendingNoteOffs (int numSamples, bool hostGetsGeneratedMidi)
{
    int j = 0;
    while (j < pendingNoteOffCount)
    {
        auto& pending = pendingNoteOffs[(size_t) j];
        if (pending.samplesLeft < numSamples)
        {
            sendPendingNoteOff (pending, juce::jmax (0, pending.samplesLeft), hostGetsGeneratedMidi);
            pending = pendingNoteOffs[(size_t) --pendingNoteOffCount];
        }
        else
        {
            pending.samplesLeft -= numSamples;
            ++j;
        }
    }
}

//==============================================================================
bool TalvikProcessor::loadSlotSample (int slot, const juce::File& file)
{
    juce::String ignored;
    return loadSlotSample (slot, file, ignored);
}

bool TalvikProcessor::loadSlotSample (int slot, const juce::File& file, juce::String& errorMessage)
{
    if (slot < 0 || slot >= DrumMachine::slotCount)
    {
        errorMessage = "Emplacement de son inconnu.";
        return false;
    }

    UserSampleLoader::Loaded loaded;
    if (! UserSampleLoader::load (file, loaded, errorMessage))
        return false;

    drumMachine.setSlotSample (slot, std::move (loaded.sample), loaded.sampleRate);
    slotSamplePaths.set (slot, file.getFullPathName());
    setParameterValue (("bbSound" + juce::String (slot + 1)).toRawUTF8(), (float) userSampleSound);
    return true;
}

bool TalvikProcessor::isSlotSampleMissing (int slot) const
{
    return slot >= 0 && slot < slotSamplePaths.size() && slotSamplePaths[slot].isNotEmpty()
           && drumMachine.getMissingSampleSound (slot) >= 0;
}

int TalvikProcessor::defaultSlotSound (int slot) const
{
    if (auto* parameter = parameters.getParameter ("bbSound" + juce::String (slot + 1)))
        return juce::jlimit (0, userSampleSound - 1, (int) parameter->convertFrom0to1 (parameter->getDefaultValue()));
    return kickSound;
}

juce::String TalvikProcessor::getSlotSampleName (int slot) const
{
    if (slot < 0 || slot >= slotSamplePaths.size() || slotSamplePaths[slot].isEmpty())
        return {};
    return juce::File::createFileWithoutCheckingPath (slotSamplePaths[slot]).getFileName();
}

bool TalvikProcessor::renderHostedInstrument (juce::AudioBuffer<float>& buffer, int numSamples, int outputs)
{
    if (beforeInstrumentLock.call != nullptr)
        beforeInstrumentLock.call (beforeInstrumentLock.context);

    const juce::ScopedTryLock lock (instrumentLock);
    if (! lock.isLocked() || hostedInstrument == nullptr)
        return false;

    // A swap between the start of the block and this lock: the notes known are the old
    // instrument's, and forgetting the new one's next block would strand them.
    if (hostedInstrumentChanged.exchange (false))
    {
        hostedNotes.clear();
        hostedOwedNoteOffs.clear();
    }

    auto& instrument = *hostedInstrument;
    auto view = clearedInstrumentView (instrument, numSamples);

    // Note-offs owed since the instrument last played come first; a note the synthesiser
    // started is ended there, not here.
    hostedMidi.clear();
    hostedOwedNoteOffs.endAllInto (hostedMidi, 0);

    for (const auto metadata : combinedMidi)
    {
        const auto event = ChannelEvent::read (metadata);
        if (event.kind == ChannelEvent::Kind::noteOff)
        {
            if (synthNotes.contains (event.channel, event.note))
            {
                synth.releaseNote (event.note);
                synthNotes.noteOff (event.channel, event.note);
                continue;
            }
            hostedNotes.noteOff (event.channel, event.note);
        }
        else if (event.kind == ChannelEvent::Kind::noteOn)
        {
            if (synthNotes.contains (event.channel, event.note))
            {
                synth.releaseNote (event.note);
                synthNotes.noteOff (event.channel, event.note);
            }
            hostedNotes.noteOn (event.channel, event.note);
        }
        else if (event.kind == ChannelEvent::Kind::allNotesOff)
        {
            synth.releaseAll();
            synthNotes.clear();
            hostedNotes.clear();
        }
        if (metadata.samplePosition < numSamples && (hostedInstrumentTakesSysEx || metadata.numBytes == 0 || metadata.data[0] != 0xf0))
            hostedMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
    }

    instrument.processBlock (view, hostedMidi);

    if (! view.hasBeenCleared())
    {
        const int instrumentOutputs = juce::jmax (1, instrument.getTotalNumOutputChannels());
        for (int c = 0; c < outputs; ++c)
            buffer.addFrom (c, 0, view, juce::jmin (c, instrumentOutputs - 1), 0, numSamples);
    }
    return true;
}

juce::AudioBuffer<float> TalvikProcessor::clearedInstrumentView (juce::AudioPluginInstance& instrument, int numSamples)
{
    const int channels = juce::jmax (2, instrument.getTotalNumInputChannels(), instrument.getTotalNumOutputChannels());
    if (instrumentBuffer.getNumChannels() < channels || instrumentBuffer.getNumSamples() < numSamples)
        instrumentBuffer.setSize (juce::jmax (channels, instrumentBuffer.getNumChannels()),
                                  juce::jmax (numSamples, instrumentBuffer.getNumSamples()), false, false, true);

    juce::AudioBuffer<float> view (instrumentBuffer.getArrayOfWritePointers(), channels, numSamples);
    view.clear();
    return view;
}

void TalvikProcessor::renderBuiltInSynth (juce::AudioBuffer<float>& buffer, int numSamples, bool synthIsSource)
{
    synth.setSettings (juce::jlimit (0, 16, (int) rawValue (raw.preset)), rawValue (raw.attack), rawValue (raw.release),
                       rawValue (raw.cutoff), rawValue (raw.reso), rawValue (raw.glide));

    const bool rendering = synthIsSource || synth.hasActiveVoices();
    int last = 0;
    for (const auto metadata : combinedMidi)
    {
        const int position = juce::jlimit (0, numSamples, metadata.samplePosition);
        if (rendering && position > last)
            synth.render (buffer, last, position - last);
        last = juce::jmax (last, position);

        const auto event = ChannelEvent::read (metadata);
        const int channel = event.channel, note = event.note;
        if (event.kind == ChannelEvent::Kind::noteOn)
        {
            if (synthIsSource)
            {
                if (hostedNotes.contains (channel, note))
                {
                    hostedNotes.noteOff (channel, note);
                    hostedOwedNoteOffs.noteOn (channel, note);
                }
                synth.noteOn (note, (float) event.velocity / 127.0f);
                synthNotes.noteOn (channel, note);
            }
        }
        else if (event.kind == ChannelEvent::Kind::noteOff)
        {
            // A note the hosted instrument started is ended there when it plays again.
            if (hostedNotes.contains (channel, note))
            {
                hostedNotes.noteOff (channel, note);
                hostedOwedNoteOffs.noteOn (channel, note);
            }
            else
            {
                synth.releaseNote (note);
                synthNotes.noteOff (channel, note);
            }
        }
        else if (event.kind == ChannelEvent::Kind::allNotesOff)
        {
            synth.releaseAll();
            synthNotes.clear();
            hostedOwedNoteOffs.takeAllFrom (hostedNotes);
        }
    }

    if (rendering && last < numSamples)
        synth.render (buffer, last, numSamples - last);
}

void TalvikProcessor::applyDryVoiceAndVolume (juce::AudioBuffer<float>& buffer, int numSamples, int outputs)
{
    const float dry = rawValue (raw.dry);
    if (isOn (rawValue (raw.dryOn)) && dry > 0.0f && numSamples > 0)
        for (int c = 0; c < outputs; ++c)
            buffer.addFrom (c, 0, monoBuffer, 0, 0, numSamples, dry);

    if (isOn (rawValue (raw.soundOn)))
    {
        const float volumeDb = rawValue (raw.volume);
        const float gain = volumeDb > -100.0f ? std::pow (10.0f, 0.05f * volumeDb) : 0.0f;
        if (! buffer.hasBeenCleared())
            buffer.applyGain (0, numSamples, gain);
    }
    else
    {
        buffer.clear();
    }
}

void TalvikProcessor::renderMetronome (juce::AudioBuffer<float>& buffer, int numSamples, bool hostPlaying, double ppq,
                                        double lastBarStart)
{
    if (! isOn (rawValue (raw.metro)))
    {
        metronome.stop();
        return;
    }

    const double bpm = currentBpm.load();
    metronome.render (buffer, numSamples, { hostPlaying, ppq, lastBarStart }, bpm, preparedSampleRate);

    // The free-running clicks give the bar grid while the host does not.
    if (! hostPlaying)
        if (const auto groupStart = metronome.freeGroupStartTime (samplePosition + numSamples, bpm, preparedSampleRate))
            beatZeroTime.store (*groupStart);
}

void TalvikProcessor::renderLoop (juce::MidiBuffer& midi, int numSamples, double sampleRate, bool beatbox)
{
    // Loop notes are ended with their own note-offs: an all-notes-off would cut the live note and
    // never reach a hosted instrument that has not mapped the controller.
    if (! loopPlaying.load())
    {
        if (allNotesOffRequest.exchange (false))
            loopPlayer.endSoundingNotes (midi, 0); // the player's own state: audio thread only
        return;
    }

    const juce::SpinLock::ScopedTryLockType lock (loopLock);
    if (! lock.isLocked())
        return;

    if (allNotesOffRequest.exchange (false))
        loopPlayer.endSoundingNotes (midi, 0);

    const int channel = juce::jlimit (0, 15, (int) rawValue (beatbox ? raw.bbCh : raw.midiCh) - 1);
    const bool drumHits = beatbox && ! ((int) rawValue (raw.source) == 1 && hostedInstrumentLoaded.load());

    struct DrumMachineHits : LoopHitSink
    {
        DrumMachineHits (TalvikProcessor& p) : owner (p) {}
        void triggerHit (int slot, float gain, int sampleOffset) noexcept override
        {
            owner.drumMachine.trigger (slot, (int) owner.rawValue (owner.bbSoundValues[(size_t) slot]), gain, sampleOffset);
        }
        TalvikProcessor& owner;
    } drums (*this);

    double position = loopPosition.load();
    loopPlayer.renderBlock (loopEvents, loopStart, loopEnd, position, midi, numSamples, sampleRate, channel,
                            drumHits ? &drums : nullptr);
    loopPosition.store (position);
}

//==============================================================================
void TalvikProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    // The dry input passes, as in the framework's own bypass; outputs without an input are silent.
    for (int c = getMainBusNumInputChannels(); c < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear (c, 0, n);

    midi.clear(); // the host's MIDI is not passed on
    previewSlot.exchange (-1);
    metronome.stop(); // a click cut short here must not come back as a fragment
    if (n == 0)
        return; // note-offs need a block with samples to reach the host

    if (! bypassEnded)
    {
        endEverySoundForBypass (midi, n);
        bypassEnded = true;
    }

    // Until the instrument has heard its note-offs (its lock may be busy), and while the
    // synthesiser's voices fade, they run unheard, so nothing sounds again after the bypass.
    if (! hostedOwedNoteOffs.isEmpty())
        sendOwedNoteOffsToInstrument (n);

    if (synth.hasActiveVoices())
    {
        juce::AudioBuffer<float> unheard (monoBuffer.getArrayOfWritePointers(), 1, juce::jmin (n, monoBuffer.getNumSamples()));
        unheard.clear();
        synth.render (unheard, 0, unheard.getNumSamples());
    }
}

void TalvikProcessor::endEverySoundForBypass (juce::MidiBuffer& hostMidi, int numSamples)
{
    // Note-offs owed to the host and the port, at the first sample.
    endingNoteOffs.clear();
    endingNoteOffs.addEvents (deferredNoteOffs, 0, -1, 0);
    deferredNoteOffs.clear();
    heldHostMidi.clear(); // the host's MIDI is not played while bypassed
    endEveryNote (endingNoteOffs);
    noteTracker.resetForEngineSwitch();
    sentNote.store (-1);
    hostMidi.addEvents (endingNoteOffs, 0, numSamples, 0);

    // The sound sources.
    synth.releaseAll();
    synthNotes.clear();
    drumMachine.stopAllVoices();
    if (hostedInstrumentChanged.exchange (false))
    {
        hostedNotes.clear();
        hostedOwedNoteOffs.clear();
    }
    hostedOwedNoteOffs.takeAllFrom (hostedNotes);
}

void TalvikProcessor::sendOwedNoteOffsToInstrument (int numSamples)
{
    const juce::ScopedTryLock lock (instrumentLock);
    if (! lock.isLocked() || hostedInstrument == nullptr)
        return; // still owed: the next block that reaches it delivers them

    auto view = clearedInstrumentView (*hostedInstrument, numSamples);
    hostedMidi.clear();
    hostedOwedNoteOffs.endAllInto (hostedMidi, 0);
    hostedInstrument->processBlock (view, hostedMidi);
}
