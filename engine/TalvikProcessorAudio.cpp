// The audio path: processBlock and each of its steps, and the bypassed block. Audio thread.

#include "engine/TalvikProcessorInternal.h"

// Turns one block of input samples into MIDI and sound, and ends whatever still sounds when the
// block is bypassed. processBlock mixes the input to mono, lets the melody or the beatbox engine
// write notes into generatedMidi, then merges these with the host's MIDI and the loop's notes into
// combinedMidi, which the hosted instrument or the built-in synthesiser plays. Note-offs that the
// host must get even when the generated notes are withheld collect in endingNoteOffs. Between
// blocks, synthNotes, hostedNotes and hostedOwedNoteOffs remember which source started a note, so
// that its end reaches the same source.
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
    // Re-arms the one-time ending of sounds: the next bypassed block with samples runs
    // endEverySoundForBypass again.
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

    // The input has to be copied before anything is rendered: the same buffer carries the output
    // and is cleared further down, so the engines, the scope and the dry voice read monoBuffer.
    mixInputToMono (buffer, n);
    feedScope (n);

    trackerSettings = makeTrackerSettings();

    generatedMidi.clear();
    endingNoteOffs.clear();
    // Note-offs left over from outside this block go out at its start. They pass through
    // endingNoteOffs, so the host receives them whichever engine runs and whatever bbMidiOut says.
    if (! deferredNoteOffs.isEmpty())
    {
        endingNoteOffs.addEvents (deferredNoteOffs, 0, -1, 0);
        deferredNoteOffs.clear();
    }

    const bool beatbox = isOn (rawValue (raw.engine));

    // The order of the two tests matters: the stamp request is consumed only once capturing is on,
    // so a request made earlier stays set. The take then starts at the time of this block's first
    // sample, for example 96000 / 48000 = 2.0 s.
    if (frameRecorder.capturing.load() && stampTakeStart.exchange (false))
        takeStartTime.store ((double) samplePosition / preparedSampleRate);

    // The switch comes before either engine runs, so the old engine's note-offs are copied to the
    // front of generatedMidi and precede a note-on that the new engine places on sample 0.
    if (beatbox != lastEngine)
        switchEngine (beatbox);

    generatedMidi.addEvents (endingNoteOffs, 0, -1, 0);

    if (beatbox)
        runBeatboxEngine (n);
    else
        runMelodyEngine (n);

    // combinedMidi is what the sound sources play, generatedMidi what the host may receive. The
    // loop's events and the host's own go into the first alone, so they are not sent back out.
    // Events held from empty blocks come first, all on sample 0.
    combinedMidi.clear();
    combinedMidi.addEvents (generatedMidi, 0, -1, 0);
    for (const auto held : heldHostMidi)
        combinedMidi.addEvent (held.data, held.numBytes, 0);
    heldHostMidi.clear();
    addEventsWithinReservation (combinedMidi, combinedMidiBytes, midi, 0, n);
    renderLoop (combinedMidi, n, preparedSampleRate, beatbox);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, n);

    // The note lists describe the instance that was just replaced. They are dropped even when the
    // hosted instrument does not play this block, because renderBuiltInSynth reads them too.
    if (hostedInstrumentChanged.exchange (false))
    {
        hostedNotes.clear();
        hostedOwedNoteOffs.clear();
    }

    // False means that the instrument is not selected, not loaded, or its lock is taken. The
    // built-in sounds then play this same block, so its events are still handled.
    const bool hostedPlayed = (int) rawValue (raw.source) == 1 && renderHostedInstrument (buffer, n, outputs);
    if (! hostedPlayed)
    {
        // The drum machine got its hits directly from the engine, the preview or the loop. The
        // synthesiser is still called in beatbox mode, with synthIsSource false, to finish its
        // tails and follow note-offs.
        if (beatbox)
            drumMachine.render (buffer, n);
        renderBuiltInSynth (buffer, n, ! beatbox);
    }
    else if (synth.hasActiveVoices())
    {
        synth.render (buffer, 0, n); // release tails of notes the synthesiser started
    }

    applyDryVoiceAndVolume (buffer, n, outputs);
    // Measured after the dry voice and the volume but before the metronome, so clicks do not count
    // in the level.
    outputLevel.store (n > 0 ? buffer.getMagnitude (0, n) : 0.0f);

    renderMetronome (buffer, n, hostPlaying, ppq, lastBarStart);

    midi.clear();
    // With bbMidiOut off, beatbox notes stay inside, yet the host still gets the note-offs of
    // notes it received earlier. generatedMidi already holds the ones gathered before the engine
    // ran, so sending both buffers would double them.
    if (! beatbox || isOn (rawValue (raw.bbMidiOut)))
        midi.addEvents (generatedMidi, 0, n, 0);
    else
        midi.addEvents (endingNoteOffs, 0, n, 0);

    // Advanced last, because the steps above take samplePosition as the time of the block's first
    // sample.
    samplePosition += n;
    currentTime.store ((double) samplePosition / preparedSampleRate);
}

// Sets the tempo and, when the host plays, its position. The three references are written only for
// a playing host with a finite position; otherwise the caller's false, 0 and -1 stand. The bpm
// parameter is stored first, so each early return leaves a usable tempo.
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
            // Time at which the host's beat zero fell, on this processor's own clock: at 10 s,
            // with ppq 4 and 120 bpm, it is 10 - 4 * 60 / 120 = 8 s. It needs the tempo stored
            // just above.
            beatZeroTime.store ((double) samplePosition / preparedSampleRate - ppq * 60.0 / currentBpm.load());
        }
    }
}

void TalvikProcessor::mixInputToMono (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Grows only for a block longer than the buffer, which may therefore hold more samples than
    // the block; readers have to go by numSamples.
    if (monoBuffer.getNumSamples() < numSamples)
        monoBuffer.setSize (1, numSamples, false, false, true);

    // Cleared before the early return, so a muted or missing input gives silence and not the
    // previous block's samples.
    monoBuffer.clear();

    const int inputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    if (! isOn (rawValue (raw.micOn)) || inputs <= 0 || numSamples == 0 || buffer.hasBeenCleared())
        return;

    // Averages the channels instead of summing them: inputs of 0.8 and 0.4 give 0.6, so more
    // channels do not raise the level.
    const float gain = 1.0f / (float) inputs;
    for (int c = 0; c < inputs; ++c)
        FiniteInput::addWithGain (monoBuffer.getWritePointer (0), buffer.getReadPointer (c), numSamples, gain);
}

void TalvikProcessor::feedScope (int numSamples)
{
    const float* mono = monoBuffer.getReadPointer (0);
    for (int i = 0; i < numSamples; ++i)
    {
        // Keeps one sample in four, counting across blocks: starting from zero, a block of 6
        // stores its sample 3 and leaves the count at 2, so the next block stores its sample 1.
        if (++scopeDecimation < 4)
            continue;

        scopeDecimation = 0;
        const int index = scopeWriteIndex.load();
        // The sample is stored before the index moves on, so the index points at the next slot to
        // overwrite, not at the newest value.
        scopeBuffer[(size_t) index].store (mono[i]);
        scopeWriteIndex.store ((index + 1) % (int) scopeBuffer.size());
    }
}

// Ends the melody tracker's note and the beatbox notes still waiting for their note-offs, at
// sample 0. Resetting the count keeps sendPendingNoteOffs from ending the same notes a second
// time.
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
    // Runs before the tracker is reset, since endEveryNote asks the tracker whether a note is
    // sounding.
    endEveryNote (endingNoteOffs);
    noteTracker.resetForEngineSwitch();
    lastEngine = beatbox;
}

void TalvikProcessor::runMelodyEngine (int numSamples)
{
    const MelodyNoteTracker::BlockClock clock { samplePosition, preparedSampleRate };
    const float* mono = monoBuffer.getReadPointer (0);

    // A pitch is analysed only when a sample completes a frame, and the tracker gets that sample's
    // index, so its events land inside the block where the result became known.
    for (int i = 0; i < numSamples; ++i)
        if (pitchDetector.pushSample (mono[i]))
            noteTracker.trackPitch (i, pitchDetector.analyse(), trackerSettings, clock, generatedMidi);
}

// Finds hits in the mono input, serves a preview request, then sends the note-offs that fall due.
// That last step has to follow the other two, because the lengths they schedule count from this
// block's first sample.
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
    // RMS level in decibels with a floor of -100: an rms of 0.1 gives -20. Silence takes the floor
    // directly, which avoids the logarithm of zero.
    const float level = rms > 0.0 ? (float) juce::jmax (20.0 * std::log10 (rms), -100.0) : -100.0f;
    inputLevelDb.store (level);
    gateOpen.store (level > settings.sensitivityDb);

    // Read before the samples are pushed, so that an onset can be expressed as an offset from the
    // block's start.
    const auto blockStart = hitDetector.sampleCounter;
    const float holdMs = rawValue (raw.bbHold);
    for (int i = 0; i < numSamples; ++i)
        if (hitDetector.pushSample (mono[i], settings.sensitivityDb, holdMs))
            handleHit ((int) (hitDetector.onsetSample - blockStart), i, hitDetector.computeFeatures(),
                       hitDetector.peakLevel, settings);

    // The exchange takes the request, so one request plays once. Values outside 0 to 5 play
    // nothing.
    const int slot = previewSlot.exchange (-1);
    if (slot >= 0 && slot < 6)
    {
        const int note = juce::jlimit (0, 127, (int) rawValue (bbNoteValues[(size_t) slot]));
        // A hosted instrument hears the preview as a note, through generatedMidi and then
        // combinedMidi. The built-in drums are triggered directly, since the synthesiser path
        // starts no notes in beatbox mode.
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

// Turns a detected hit into a note-on, a scheduled note-off and, without a hosted route, a drum
// sound. The MIDI and the sound use sampleIndex, where the hit was recognised; onsetOffset serves
// only the recorded time.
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

    // The remaining length counts from the start of the block, hence the added sampleIndex. The
    // two flags record where this note-on went, so a later change of bbMidiOut does not redirect
    // its note-off.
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

// generatedMidi gets each note-off, for the sound sources. endingNoteOffs gets a copy only when
// the host received the note and will not be given generatedMidi this block; otherwise the host
// would see it twice.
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
        // Channels are compared after clamping to 1..16, so 0 and 1 count as the same. One match
        // is enough: both places that schedule a note-off call this first, so a note has at most
        // one entry per channel.
        if (pending.note == note && juce::jlimit (1, 16, pending.channel) == juce::jlimit (1, 16, channel))
        {
            sendPendingNoteOff (pending, position, hostGetsGeneratedMidi);
            // Fills the gap with the last entry, so the list stays packed but not in order of
            // time.
            pending = pendingNoteOffs[(size_t) --pendingNoteOffCount];
            return;
        }
    }
}

// Sends the note-offs due within this block and shortens the rest by its length. An entry of 3940
// with blocks of 512 is reduced seven times to 356, then sent at sample 356 of the eighth block.
void TalvikProcessor::sendPendingNoteOffs (int numSamples, bool hostGetsGeneratedMidi)
{
    int j = 0;
    while (j < pendingNoteOffCount)
    {
        auto& pending = pendingNoteOffs[(size_t) j];
        if (pending.samplesLeft < numSamples)
        {
            sendPendingNoteOff (pending, juce::jmax (0, pending.samplesLeft), hostGetsGeneratedMidi);
            // The last entry moves into this place and j stays put, so the moved entry is examined
            // next instead of being skipped.
            pending = pendingNoteOffs[(size_t) --pendingNoteOffCount];
        }
        else
        {
            pending.samplesLeft -= numSamples;
            ++j;
        }
    }
}

bool TalvikProcessor::renderHostedInstrument (juce::AudioBuffer<float>& buffer, int numSamples, int outputs)
{
    if (beforeInstrumentLock.call != nullptr)
        beforeInstrumentLock.call (beforeInstrumentLock.context);

    // Only tried, never waited for: the message side holds this lock while it swaps instances, and
    // the audio thread must not stall meanwhile.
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
            // The synthesiser started this note, perhaps in a block where the instrument was
            // unavailable. It is released there and the event is not forwarded, as the instrument
            // never got the note-on.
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
            // The same key starts again while the synthesiser still holds it: the old note is
            // released there, and the new one belongs to the instrument.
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
        // Events past the block are dropped, and so are system-exclusive messages (first byte
        // 0xf0) when the instrument does not take them. An all-notes-off passes through here as
        // well, so the instrument hears it too.
        if (metadata.samplePosition < numSamples && (hostedInstrumentTakesSysEx || metadata.numBytes == 0 || metadata.data[0] != 0xf0))
            hostedMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
    }

    instrument.processBlock (view, hostedMidi);

    if (! view.hasBeenCleared())
    {
        const int instrumentOutputs = juce::jmax (1, instrument.getTotalNumOutputChannels());
        // Outputs beyond the instrument's last channel repeat that channel: a mono instrument
        // feeds left and right alike.
        for (int c = 0; c < outputs; ++c)
            buffer.addFrom (c, 0, view, juce::jmin (c, instrumentOutputs - 1), 0, numSamples);
    }
    return true;
}

// Gives the instrument a silent buffer of exactly numSamples with room for its inputs and outputs,
// at least two channels. The view owns no samples: it points into instrumentBuffer and is valid
// until that is resized, so callers hold instrumentLock while they use it.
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

// Renders up to each event, then applies it, so notes change on their exact sample: events at 100
// and 300 in a block of 512 give pieces of 100, 200 and 212 samples. Note bookkeeping continues
// even when nothing is rendered.
void TalvikProcessor::renderBuiltInSynth (juce::AudioBuffer<float>& buffer, int numSamples, bool synthIsSource)
{
    synth.setSettings (juce::jlimit (0, 16, (int) rawValue (raw.preset)), rawValue (raw.attack), rawValue (raw.release),
                       rawValue (raw.cutoff), rawValue (raw.reso), rawValue (raw.glide));

    // Can be decided once for the block: new notes start only when synthIsSource is true, so a
    // silent synthesiser that is not the source stays silent throughout.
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
                // The key is still held by the hosted instrument. Its end is noted as owed, and
                // the synthesiser takes the key over, so the next note-off goes to the right one.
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
            // The instrument is not playing this block, so its sounding notes become owed
            // note-offs instead of being forgotten.
            hostedOwedNoteOffs.takeAllFrom (hostedNotes);
        }
    }

    if (rendering && last < numSamples)
        synth.render (buffer, last, numSamples - last);
}

void TalvikProcessor::applyDryVoiceAndVolume (juce::AudioBuffer<float>& buffer, int numSamples, int outputs)
{
    const float dry = rawValue (raw.dry);
    // The dry voice is added before the gain, so the volume and the sound switch act on it as
    // well.
    if (isOn (rawValue (raw.dryOn)) && dry > 0.0f && numSamples > 0)
        for (int c = 0; c < outputs; ++c)
            buffer.addFrom (c, 0, monoBuffer, 0, 0, numSamples, dry);

    if (isOn (rawValue (raw.soundOn)))
    {
        const float volumeDb = rawValue (raw.volume);
        // Decibels to a linear factor: -20 gives 0.1. At -100 or below the factor is exactly zero.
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

// Adds the loop's events to combinedMidi, after the host's and the engine's, and carries the play
// position from block to block. A stopped loop only answers a pending request to end its notes.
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
    // The loop is being changed: this block goes without it. The request flag and the position are
    // untouched, so the next block that gets the lock carries on from there.
    if (! lock.isLocked())
        return;

    if (allNotesOffRequest.exchange (false))
        loopPlayer.endSoundingNotes (midi, 0);

    // The parameters count channels from 1 and the player from 0, so channel 10 becomes 9.
    const int channel = juce::jlimit (0, 15, (int) rawValue (beatbox ? raw.bbCh : raw.midiCh) - 1);
    // With the built-in drums the loop's hits go to the drum machine through this sink, because
    // note-ons in combinedMidi start nothing there in beatbox mode. Otherwise the sink is null.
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

void TalvikProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    // The dry input passes, as in the framework's own bypass; outputs without an input are silent.
    for (int c = getMainBusNumInputChannels(); c < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear (c, 0, n);

    midi.clear(); // the host's MIDI is not passed on
    // Drops a preview asked for during the bypass, which would otherwise sound when the bypass
    // ends.
    previewSlot.exchange (-1);
    metronome.stop(); // a click cut short here must not come back as a fragment
    if (n == 0)
        return; // note-offs need a block with samples to reach the host

    // Runs once per bypass. Empty blocks return above without setting the flag, so the note-offs
    // wait for a block that can carry them.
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
        // monoBuffer serves as scratch space, since processBlock refills it before use. The length
        // is capped because a bypassed block may be longer than the buffer.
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
    // Has to precede the tracker's reset, and has to follow the clearing of endingNoteOffs, which
    // would discard what it adds.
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
    // The instrument's sounding notes become owed note-offs, which processBlockBypassed then
    // delivers. This follows the check for a swap, so a new instance is not sent the old one's
    // note-offs.
    hostedOwedNoteOffs.takeAllFrom (hostedNotes);
}

// Runs the instrument for one block with nothing but the owed note-offs. What it renders stays in
// the view and is not added to the output.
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
