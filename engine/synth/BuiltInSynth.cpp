/*
 * Turns note events into sound by setting up eight fixed voices and summing them into the caller's
 * buffer. noteOn reads the current preset and glide to pick a voice and its starting state; render
 * derives one set of constants from the live settings and hands it to each active voice.
 * renderWithMidi drives both, cutting the block at event positions. Settings have to be in place
 * before the notes they should affect, and nothing here locks.
 */
#include "engine/synth/BuiltInSynth.h"
#include "engine/midi/MidiMessages.h"

#include <cmath>

namespace
{
    constexpr int chunkSize = 256;

    float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }
}

BuiltInSynth::BuiltInSynth() noexcept
    : voices { SynthVoice (0), SynthVoice (1), SynthVoice (2), SynthVoice (3),
               SynthVoice (4), SynthVoice (5), SynthVoice (6), SynthVoice (7) }
{
}

void BuiltInSynth::prepare (float newSampleRate) noexcept
{
    // The rate divides and multiplies in the block constants, so zero, negative or non-finite
    // rates become 44100.
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0f ? newSampleRate : 44100.0f;
    for (auto& voice : voices)
        voice.reset();
}

void BuiltInSynth::setSettings (const SynthSettings& settings) noexcept
{
    // preset() indexes the table unchecked and relies on this clamp: with seventeen presets, 20
    // becomes 16.
    presetIndex = juce::jlimit (0, (int) synthPresets.size() - 1, settings.preset);
    // Only NaN and infinity are replaced here; finite values pass unchanged and are bounded where
    // makeBlockConstants needs it.
    attack = finiteOr (settings.attack, 0.01f);
    release = finiteOr (settings.release, 0.2f);
    cutoff = finiteOr (settings.cutoff, 2000.0f);
    resonance = finiteOr (settings.resonance, 0.2f);
    glideMs = finiteOr (settings.glideMs, 0.0f);
}

SynthVoice& BuiltInSynth::chooseVoice() noexcept
{
    for (auto& voice : voices)
        if (! voice.isActive())
            return voice;

    // With no idle voice, the smallest start stamp marks the note begun first.
    auto* oldest = &voices[0];
    for (auto& voice : voices)
        if (voice.startStamp < oldest->startStamp)
            oldest = &voice;
    return *oldest;
}

void BuiltInSynth::noteOn (int noteNumber, float velocity01) noexcept
{
    const auto& p = preset();
    // Equal temperament around note 69 at 440 Hz; an octave shift of -1 turns note 69 into 220 Hz.
    const float f = 440.0f * std::exp2 ((float) (noteNumber + 12 * p.octaveShift - 69) / 12.0f);
    const float velocity = juce::jlimit (0.0f, 1.0f, finiteOr (velocity01, 0.0f));
    const bool gliding = glideMs > 0.5f;
    ++noteCounter;

    if (p.mono)
    {
        // Voices 1 to 7 may still sound from a poly preset, so they fade out while voice 0 takes
        // over.
        for (size_t v = 1; v < voices.size(); ++v)
            if (voices[v].isActive())
                voices[v].ampStage = SynthVoice::releaseStage;

        auto& voice = voices[0];
        // Relies on the stage numbers running from attack to sustain without release between them;
        // a voice already in release is restarted instead.
        const bool legato = voice.ampStage >= SynthVoice::attackStage && voice.ampStage <= SynthVoice::sustainStage;
        if (! voice.isActive())
            voice.frequency = f;

        voice.targetFrequency = f;
        voice.velocity = velocity;
        voice.note = noteNumber;
        voice.startStamp = noteCounter;

        // Only pitch target, velocity and note change, so the envelopes run on without a new
        // attack.
        if (legato && gliding)
            return;

        // ampLevel is left as it stands, so a restarted voice climbs from its current level
        // instead of jumping to zero.
        voice.ampStage = SynthVoice::attackStage;
        voice.filterStage = SynthVoice::attackStage;
        voice.filterLevel = 0.0f;
        if (! gliding)
            voice.frequency = f;
        return;
    }

    auto& voice = chooseVoice();
    // Glides from the previous poly note; 0 means none has been played yet, so the first starts on
    // pitch.
    voice.frequency = gliding && lastFrequency > 0.0f ? lastFrequency : f;
    voice.targetFrequency = f;
    voice.velocity = velocity;
    voice.note = noteNumber;
    voice.startStamp = noteCounter;
    voice.filterState1 = voice.filterState2 = 0.0f;
    voice.ampStage = SynthVoice::attackStage;
    voice.ampLevel = 0.0f;
    voice.filterStage = SynthVoice::attackStage;
    voice.filterLevel = 0.0f;
    lastFrequency = f;
}

void BuiltInSynth::releaseNote (int noteNumber) noexcept
{
    // A stolen or legato voice carries its newer note, so a late note-off for the old one does not
    // match it.
    for (auto& voice : voices)
        if (voice.note == noteNumber)
            voice.startRelease();
}

void BuiltInSynth::releaseAll() noexcept
{
    for (auto& voice : voices)
        voice.startRelease();
}

bool BuiltInSynth::hasActiveVoices() const noexcept
{
    for (const auto& voice : voices)
        if (voice.isActive())
            return true;
    return false;
}

SynthBlockConstants BuiltInSynth::makeBlockConstants() const noexcept
{
    const auto& p = preset();
    const float sr = sampleRate;
    SynthBlockConstants block;
    block.preset = &p;
    block.sampleRate = sr;
    // At 30 ms and 44100 Hz the time constant is 1323 samples, giving about 0.00076; without glide
    // the coefficient is 1.
    block.glideCoefficient = glideMs <= 0.5f ? 1.0f : 1.0f - std::exp (-1.0f / (glideMs * 0.001f * sr));
    block.osc2Ratio = std::exp2 (p.osc2Semitones / 12.0f) * std::exp2 (p.osc2Cents / 1200.0f);
    // Resonance 0.2 gives 1.6; the cap at 0.97 keeps damping at 0.06 or more.
    block.damping = 2.0f - 2.0f * juce::jlimit (0.0f, 0.97f, resonance);
    // An attack of 0.01 s at 44100 Hz gives 1/441 per sample; the floor of one sample prevents
    // division by zero.
    block.attackStep = 1.0f / juce::jmax (attack * sr, 1.0f);
    // The factor 0.3 makes the time constant shorter than the nominal time: applied per sample,
    // about 3.6% of the distance remains after it.
    block.decayShare = 1.0f - std::exp (-1.0f / juce::jmax (p.decay * sr * 0.3f, 1.0f));
    block.releaseShare = 1.0f - std::exp (-1.0f / juce::jmax (sr * release * 0.3f, 1.0f));
    block.filterAttackStep = 1.0f / juce::jmax (sr * 0.001f, 1.0f);
    block.filterDecayShare = 1.0f - std::exp (-1.0f / juce::jmax (sr * p.filterEnvDecay * 0.3f, 1.0f));
    block.cutoff = cutoff;
    block.maxCutoff = 0.45f * sr;
    return block;
}

void BuiltInSynth::render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    startSample = juce::jmax (0, startSample);
    numSamples = juce::jmin (numSamples, buffer.getNumSamples() - startSample);
    if (numSamples <= 0 || ! hasActiveVoices())
        return;

    const juce::ScopedNoDenormals noDenormals;
    const auto block = makeBlockConstants();
    const int channels = buffer.getNumChannels();

    // A fixed stack buffer avoids allocation: 600 samples run as 256, 256 and 88.
    float mix[chunkSize];
    for (int done = 0; done < numSamples; done += chunkSize)
    {
        const int count = juce::jmin (chunkSize, numSamples - done);
        std::fill (mix, mix + count, 0.0f);
        for (auto& voice : voices)
            if (voice.isActive())
                voice.renderInto (mix, count, block);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::addWithMultiply (buffer.getWritePointer (c, startSample + done), mix, outputGain, count);
    }
}

void BuiltInSynth::renderWithMidi (juce::AudioBuffer<float>& buffer, int numSamples, const juce::MidiBuffer& midi,
                                   const SynthSettings& settings) noexcept
{
    setSettings (settings);
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());

    int last = 0;
    for (const auto metadata : midi)
    {
        // Out-of-range positions are pulled into the block, so their events still take effect.
        const int position = juce::jlimit (0, juce::jmax (0, numSamples), metadata.samplePosition);
        if (position > last)
            render (buffer, last, position - last);
        // Never moves back, so no stretch is rendered twice.
        last = juce::jmax (last, position);

        const auto event = ChannelEvent::read (metadata);
        if (event.kind == ChannelEvent::Kind::noteOn)
            noteOn (event.note, (float) event.velocity / 127.0f);
        else if (event.kind == ChannelEvent::Kind::noteOff)
            releaseNote (event.note);
        else if (event.kind == ChannelEvent::Kind::allNotesOff)
            releaseAll();
    }

    if (last < numSamples)
        render (buffer, last, numSamples - last);
}
