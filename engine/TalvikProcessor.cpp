// The processor's lifecycle (construction, prepare, release, destruction), its parameters and
// their asynchronous update, the shortcut file, the MIDI output port, the capture drain and
// the beatbox slots' samples.

#include "engine/TalvikProcessorInternal.h"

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
    publishProjectCopy();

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

TalvikProcessor::PreparedSettings TalvikProcessor::preparedSettings()
{
    const juce::ScopedLock owner (instrumentOwnerLock);
    return { preparedSampleRate, preparedBlockSize };
}

void TalvikProcessor::releaseResources()
{
    // Keeps the plug-in from being released in the middle of its own processBlock.
    const juce::ScopedLock lock (instrumentLock);
    if (hostedInstrument != nullptr)
        hostedInstrument->releaseResources();
}

bool TalvikProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Output must be mono or stereo; input may be either of these or disabled, and need not match
    // the output.
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input.isDisabled() || input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* TalvikProcessor::createEditor()
{
    // Ownership passes to the caller, which deletes the editor.
    return new TalvikEditor (*this);
}

//==============================================================================
void TalvikProcessor::setParameterValue (const char* parameterID, float plainValue)
{
    // A NaN or infinity would otherwise reach the host and its automation.
    if (parameterID == nullptr || ! std::isfinite (plainValue))
        return;

    // Callers pass plain units and the host receives 0..1. An unknown id is ignored.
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

    applyPendingProject();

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

void TalvikProcessor::loadShortcuts() { shortcuts.loadFrom (getShortcutsFile()); }

void TalvikProcessor::saveShortcuts() { shortcuts.saveTo (getShortcutsFile()); }

void TalvikProcessor::saveShortcut (ShortcutSettings::Field field) { shortcuts.saveValue (getShortcutsFile(), field); }

bool TalvikProcessor::openExistingMidiOutput (const juce::String& identifier, juce::String& errorMessage)
{
    // A port opened by hand replaces whatever the project was still waiting for. A failed attempt
    // leaves that choice in place.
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
    // As with an existing port, only success clears the choice still waiting.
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
    // Outside a capture nothing is drained, so a caller that needs the last frames has to drain
    // before it ends the capture.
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

//==============================================================================
bool TalvikProcessor::loadSlotSample (int slot, const juce::File& file)
{
    juce::String ignored;
    return loadSlotSample (slot, file, ignored);
}

bool TalvikProcessor::loadSlotSample (int slot, const juce::File& file, juce::String& errorMessage)
{
    if (! placeSlotSample (slot, file, errorMessage, true))
        return false;
    publishProjectCopy();
    return true;
}

bool TalvikProcessor::placeSlotSample (int slot, const juce::File& file, juce::String& errorMessage, bool setsSlotSound)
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
    if (setsSlotSound)
        setParameterValue (("bbSound" + juce::String (slot + 1)).toRawUTF8(), (float) userSampleSound);
    return true;
}

void TalvikProcessor::setSlotName (int slot, const juce::String& name)
{
    if (slot < 0 || slot >= slotNames.size())
        return;
    slotNames.set (slot, name);
    publishProjectCopy();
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
    // Works on the stored path alone, so the name can be shown even if the file has since gone.
    return juce::File::createFileWithoutCheckingPath (slotSamplePaths[slot]).getFileName();
}
