#pragma once

#include "engine/beatbox/BuiltInDrumSounds.h"
#include "engine/beatbox/DrumVoice.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

/**
    The beatbox engine's own percussion: 24 voices that play the eight built-in drum sounds or
    the user's samples, one per beatbox slot. A new sound cuts the one of its choke group with a
    5 ms fade: a kick cuts a kick, either hi-hat both hi-hats, a slot's sample that slot's sample.

    trigger and render run on the audio thread. User samples are installed from the message
    thread under `samplesLock`, which the audio thread only tries when a sample voice starts.
    A replaced sample is kept here until no voice plays it any more, then freed on the message
    thread (or the host's, restoring a project), so the audio thread never frees one.
*/
class DrumMachine
{
public:
    static constexpr int voiceCount = 24;
    static constexpr int slotCount = 6;

    void prepare (double rate) noexcept;
    void stopAllVoices() noexcept;

    /** Starts a voice at sample `offset` of the current block. Unknown slots and types are ignored. */
    void trigger (int slot, int type, float gain, int offset) noexcept;

    /** Adds every sounding voice into every channel of samples 0 .. n-1. */
    void render (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** The voice's next sample before its gain; may end the voice. */
    float renderVoice (DrumVoice& voice) noexcept;

    /** Message thread or a host's restore: installs a slot's sample (null removes it). The one
        it replaces waits in the retired list until no voice holds it. */
    void setSlotSample (int slot, SharedSample sample, double fileSampleRate);

    /** Message thread: the slot's sample file is missing (a drive not mounted yet): until a
        sample is installed, a hit of the user sample plays the built-in `soundType` instead. */
    void setMissingSample (int slot, int soundType);

    /** The built-in sound played in place of the slot's missing sample, -1 when none is missing. */
    int getMissingSampleSound (int slot) const noexcept;

    /** Message thread (its timer) or a host's restore: frees the retired samples that no voice
        plays any more. */
    void releaseRetiredSamples();

    /** Message thread: shares another drum machine's user samples (the offline renderer's copy). */
    void copySampleSet (const DrumMachine& other);

    SharedSample getSlotSample (int slot) const;
    int countActiveVoices() const noexcept;
    static int chokeGroupOf (int type, int slot) noexcept;

    double sampleRate = 44100.0;
    std::array<DrumVoice, voiceCount> voices {};
    int nextVoice = 0;
    DrumNoise noise;
    std::array<SharedSample, slotCount> slotSamples {};
    std::array<double, slotCount> slotSampleRates {};
    mutable juce::SpinLock samplesLock;
    // Set with the slot's sample cleared, cleared when a sample is installed; read without a lock.
    std::array<std::atomic<int>, slotCount> missingSampleSounds { -1, -1, -1, -1, -1, -1 };

private:
    static constexpr int renderChunkSize = 256;
    void renderChunk (DrumVoice& voice, float* mix, int numSamples, int fadeLength) noexcept;

    // A host restores a project on its own thread while the message thread's timer frees what
    // it can; the audio thread never touches the list.
    std::mutex retiredLock;
    std::vector<SharedSample> retiredSamples;   // under retiredLock
};
