#pragma once

#include "engine/beatbox/DrumVoice.h"

#include <juce_core/juce_core.h>

/**
    Reads a user's drum sample (WAV, AIFF, FLAC) for a beatbox slot: at most its first
    10 seconds and its first two channels. The file is outside input: its header's rate and
    length are checked before anything is allocated, and a file that gives no usable audio is
    refused with a French message. Message thread.
*/
class UserSampleLoader
{
public:
    static constexpr double maxSeconds = 10.0;
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 384000.0;

    struct Loaded
    {
        SharedSample sample;
        double sampleRate = 0.0;
    };

    /** Returns false and a French reason when the file cannot serve as a sample. */
    static bool load (const juce::File& file, Loaded& result, juce::String& errorMessage);
};
