#pragma once

// Real recorded drums for the beatbox tests: single hits from Debian's hydrogen-drumkits, read
// once, and beats laid out from them at known times.

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace drumkit
{
    inline const char* const root = "/usr/share/hydrogen/data/drumkits/";
    inline const char* const package = "(Debian package hydrogen-drumkits)";

    /** A file of a kit as mono audio at its own rate; empty when missing. Cached. */
    inline const juce::AudioBuffer<float>& hit (const std::string& kitAndFile, double* rate = nullptr)
    {
        struct Entry { juce::AudioBuffer<float> audio; double rate = 0.0; };
        static std::map<std::string, Entry> cache;
        auto& entry = cache[kitAndFile];
        if (entry.audio.getNumSamples() == 0)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (root + kitAndFile)));
            if (reader != nullptr && reader->lengthInSamples > 0)
            {
                const int n = (int) reader->lengthInSamples;
                juce::AudioBuffer<float> both ((int) juce::jmin (2u, reader->numChannels), n);
                reader->read (&both, 0, n, 0, true, both.getNumChannels() > 1);
                entry.audio.setSize (1, n);
                entry.audio.clear();
                for (int c = 0; c < both.getNumChannels(); ++c)
                    entry.audio.addFrom (0, 0, both, c, 0, n, 1.0f / (float) both.getNumChannels());
                entry.rate = reader->sampleRate;
            }
        }
        if (rate != nullptr)
            *rate = entry.rate;
        return entry.audio;
    }

    inline bool available (const std::string& kitAndFile) { return hit (kitAndFile).getNumSamples() > 0; }

    /** One hit placed in a beat: which file, where, how loud (linear gain on the recording). */
    struct Placed
    {
        std::string file;
        int startSample = 0;
        float gain = 1.0f;
        double maxSeconds = 0.5;   // the recording is cut (with a short fade) after this
    };

    /** A mono beat of the given length made of the placed hits (all at the kit's own rate). */
    inline juce::AudioBuffer<float> lay (const std::vector<Placed>& hits, int length)
    {
        juce::AudioBuffer<float> beat (1, length);
        beat.clear();
        for (const auto& h : hits)
        {
            double rate = 0.0;
            const auto& source = hit (h.file, &rate);
            const int fade = (int) (0.005 * rate);
            const int n = juce::jmin (source.getNumSamples(), (int) (h.maxSeconds * rate), length - h.startSample);
            for (int i = 0; i < n; ++i)
            {
                const float edge = i >= n - fade ? (float) (n - i) / (float) fade : 1.0f;
                beat.addSample (0, h.startSample + i, source.getSample (0, i) * h.gain * edge);
            }
        }
        return beat;
    }

    inline float peakOf (const juce::AudioBuffer<float>& audio) { return audio.getMagnitude (0, 0, audio.getNumSamples()); }
}
