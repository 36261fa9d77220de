#pragma once

// A sung melody for tests and benchmarks: written as a .mid and rendered by fluidsynth with the
// General MIDI "Voice Oohs" patch of the TimGM6mb sound font (or of FluidR3_GM, recorded voices
// closer to a real singer). Header-only, so that the benchmark can use it too.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include "tests/support/TestSystem.h"
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

/** One note of a sung melody, in seconds from the start of the file. */
struct SungNote
{
    int key = 60;
    double start = 0.0;
    double length = 0.5;
};

namespace voicerendering
{
    inline const char* const soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    inline const char* const fluidSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    constexpr int voiceOohs = 53;            // General MIDI program 54, counted from 0
    constexpr int ticksPerQuarter = 960;
    constexpr double ticksPerSecond = 1920.0; // at the default 120 bpm
    inline const char* const packages = "(Debian packages fluidsynth, timgm6mb-soundfont and fluid-soundfont-gm)";

    inline double toTicks (double seconds) { return std::round (seconds * ticksPerSecond); }

    /** A new temporary folder, removed with everything in it when this goes. The tests run as
        parallel processes, so the name is made in one step. */
    struct ScratchFolder
    {
        ScratchFolder() : folder (TestSystem::makeScratchFolder ("lumvo-voice-")) {}
        ~ScratchFolder()
        {
            if (folder != juce::File())
                folder.deleteRecursively();
        }
        ScratchFolder (const ScratchFolder&) = delete;
        ScratchFolder& operator= (const ScratchFolder&) = delete;

        juce::File folder;   // none when the folder could not be made
    };

    inline bool writeMelody (const std::vector<SungNote>& notes, const juce::File& midiFile, juce::String& error)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        track.addEvent (juce::MidiMessage::programChange (1, voiceOohs), 0.0);
        // Note-offs first, so that a note ending on the tick the next one starts is ended before it.
        for (const auto& n : notes)
            track.addEvent (juce::MidiMessage::noteOff (1, n.key), toTicks (n.start + n.length));
        for (const auto& n : notes)
            track.addEvent (juce::MidiMessage::noteOn (1, n.key, (juce::uint8) 100), toTicks (n.start));
        track.updateMatchedPairs();

        juce::MidiFile file;
        file.setTicksPerQuarterNote (ticksPerQuarter);
        file.addTrack (track);
        midiFile.deleteFile();
        juce::FileOutputStream out (midiFile);
        if (! out.openedOk() || ! file.writeTo (out))
        {
            error = "cannot write " + midiFile.getFullPathName();
            return false;
        }
        return true;
    }
}

/**
    Renders `notes` with fluidsynth into `wavFile` (16-bit, stereo as fluidsynth writes it) at
    `sampleRate`, with the sound font `font`. On failure returns false with the reason in `error`.
*/
inline bool renderVoiceOohsToFile (const std::vector<SungNote>& notes, double sampleRate, const juce::File& wavFile,
                                   juce::String& error, const char* font = voicerendering::soundFont)
{
    using namespace voicerendering;
    if (! juce::File (font).existsAsFile())
    {
        error = juce::String (font) + " is missing " + packages;
        return false;
    }

    const ScratchFolder scratch;
    if (scratch.folder == juce::File())
    {
        error = "cannot make a temporary folder";
        return false;
    }
    const auto midiFile = scratch.folder.getChildFile ("melody.mid");
    if (! writeMelody (notes, midiFile, error))
        return false;

    wavFile.deleteFile();
    juce::ChildProcess fluidsynth;
    const juce::StringArray command { "fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.8",
                                      "-r", juce::String (juce::roundToInt (sampleRate)),
                                      "-F", wavFile.getFullPathName(), "-T", "wav", "-O", "s16",
                                      font, midiFile.getFullPathName() };
    if (! fluidsynth.start (command))
    {
        error = juce::String ("cannot start fluidsynth ") + packages;
        return false;
    }
    const auto output = fluidsynth.readAllProcessOutput().trim();
    if (! fluidsynth.waitForProcessToFinish (120000) || fluidsynth.getExitCode() != 0 || ! wavFile.existsAsFile())
    {
        error = juce::String ("fluidsynth could not render the melody ") + packages + (output.isEmpty() ? "" : ": " + output);
        return false;
    }
    return true;
}

/**
    Reads a WAV file mixed down to one channel; empty with the reason in `error` when it cannot
    be read, holds no sample or is not at `sampleRate`.
*/
inline juce::AudioBuffer<float> readMonoWav (const juce::File& wavFile, double sampleRate, juce::String& error)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wavFile.createInputStream().release(), true));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0
        || reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        error = "unreadable WAV file " + wavFile.getFullPathName();
        return {};
    }
    if (reader->sampleRate != sampleRate)
    {
        error = wavFile.getFullPathName() + " is at " + juce::String (reader->sampleRate) + " Hz, not "
              + juce::String (sampleRate);
        return {};
    }

    const int channels = (int) reader->numChannels;
    juce::AudioBuffer<float> all (channels, (int) reader->lengthInSamples);
    reader->read (&all, 0, all.getNumSamples(), 0, true, true);

    juce::AudioBuffer<float> mono (1, all.getNumSamples());
    mono.copyFrom (0, 0, all, 0, 0, all.getNumSamples());
    for (int c = 1; c < channels; ++c)
        mono.addFrom (0, 0, all, c, 0, all.getNumSamples());
    if (channels > 1)
        mono.applyGain (1.0f / (float) channels);
    return mono;
}

/**
    `notes` sung by "Voice Oohs" of the sound font `font` at `sampleRate`, one channel. Empty on
    failure, with a reason in `error` that names the packages to install.
*/
inline juce::AudioBuffer<float> renderVoiceOohs (const std::vector<SungNote>& notes, double sampleRate, juce::String& error,
                                                 const char* font = voicerendering::soundFont)
{
    const voicerendering::ScratchFolder scratch;
    if (scratch.folder == juce::File())
    {
        error = "cannot make a temporary folder";
        return {};
    }
    const auto wavFile = scratch.folder.getChildFile ("melody.wav");
    if (! renderVoiceOohsToFile (notes, sampleRate, wavFile, error, font))
        return {};
    return readMonoWav (wavFile, sampleRate, error);
}
