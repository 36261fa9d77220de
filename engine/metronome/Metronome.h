#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <limits>
#include <optional>

/**
    The metronome's clicks: 12 ms decaying sines, 1800 Hz on the first beat of every four and
    1200 Hz on the others, on the host's beats while its transport plays, otherwise free
    running at the current tempo with a beat count of its own that gives the bar grid.
*/
class Metronome
{
public:
    /** The host transport for one block: playing only with a quarter-note position. */
    struct Transport
    {
        bool hostPlaying = false;
        double ppq = 0.0;          // position of the block's first sample, in quarter notes
        double lastBarStart = -1.0; // -1 when the host gives none
    };

    /** Adds the clicks of one block of `numSamples` into every channel of `buffer`. */
    void render (juce::AudioBuffer<float>& buffer, int numSamples, const Transport& transport,
                 double bpm, double sampleRate) noexcept;

    /** The metronome is switched off: a click still sounding is dropped, so that it does not
        come back as a fragment when the metronome is switched on again. */
    void stop() noexcept { clickSamplesLeft = 0; }

    /** After a free-running block that ended at `blockEndSample` on the processor clock: the
        time in seconds of the current group's accented click; none before the first free click. */
    std::optional<double> freeGroupStartTime (juce::int64 blockEndSample, double bpm, double sampleRate) const noexcept;

    static constexpr double clickSeconds = 0.012;
    static constexpr double accentHz = 1800.0, beatHz = 1200.0;
    static constexpr float clickGain = 0.5f;

    juce::int64 lastBeatIndex = std::numeric_limits<juce::int64>::min();
    bool wasHostPlaying = false;
    double freeRunSamples = 0.0;
    int clickSamplesLeft = 0;
    bool clickAccent = false;
    juce::int64 freeBeatCount = 0;

private:
    void startClick (bool accent, double sampleRate) noexcept;
};
