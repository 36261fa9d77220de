#pragma once

#include "engine/NoteEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class DrumMachine;

/** What the offline render of a take needs: the take's kept, quantized events and the sound. */
struct WavRenderRequest
{
    std::vector<NoteEvent> events;     // kept and quantized, in time order
    double startSec = 0.0;
    double endSec = -1.0;              // negative: the whole take
    double sampleRate = 44100.0;
    int preset = 0;
    float attack = 0.01f, release = 0.2f, cutoff = 2000.0f, resonance = 0.2f, glide = 30.0f;
    int midiChannel = 1;
    std::array<int, 6> slotSounds {};  // drum sound of each slot
    const DrumMachine* liveDrums = nullptr; // whose user samples the render shares
    /** For a melody played through a hosted instrument: makes an offline instance of it, with the
        live instance's state, at the given rate and block size; null when it cannot (the built-in
        synthesiser renders then). Called at most once, on the render's thread. */
    std::function<std::unique_ptr<juce::AudioPluginInstance> (double sampleRate, int blockSize)> makeInstrument;
};

/** A rendered take: 2 channels, with its kind for the file name. */
struct RenderedTake
{
    juce::AudioBuffer<float> audio;
    bool beatbox = false;
    bool hosted = false; // played by an offline instance of the hosted instrument
};

/**
    Renders a take offline, faster than real time, with a fresh built-in synthesiser (melody) or
    a fresh drum machine (beatbox) of its own, or a melody by an offline instance of the hosted
    instrument when the request can make one (the live instance is never touched), in 512-sample blocks, with a 2-second tail, and
    scales it down to a peak of 0.89 when louder. Writes it as 24-bit stereo PCM. Every write and
    the close are checked: a failed file is removed and no file is returned. Message thread.
*/
namespace wavrender
{
    constexpr int blockSize = 512;
    constexpr double tailSec = 2.0;
    constexpr float peakLimit = 0.89f;
    constexpr juce::int64 maxBufferBytes = juce::int64 (1) << 31;

    /** The error text of a render with no event in its range: nothing failed. */
    constexpr const char* nothingToExport = "Rien a exporter";

    /** False when there is nothing to render, or the buffer for it cannot be had (`error` says why). */
    bool render (const WavRenderRequest& request, RenderedTake& out, juce::String& error);

    /** Scales the buffer down to `peakLimit` when its peak is above it. */
    void limitPeak (juce::AudioBuffer<float>& audio);

    using StreamOpener = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;

    /** Writes 24-bit stereo PCM through a temporary sibling moved onto `target` on success. */
    bool writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& target, juce::String& error);
    bool writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& target, juce::String& error,
                   const StreamOpener& open);
}

/** Renders and writes "Lumvo_beat_<date>.wav" or "Lumvo_melodie_<date>.wav" in the documents
    folder; an empty File when nothing was rendered or written. */
juce::File exportTakeWav (const WavRenderRequest& request, juce::String* error = nullptr);
