#include "engine/metronome/Metronome.h"

#include <cmath>

namespace
{
    constexpr double onBeatTolerance = 0.000001;

    double samplesPerBeat (double bpm, double sampleRate) noexcept
    {
        return 60.0 / juce::jmax (std::isfinite (bpm) ? bpm : 120.0, 20.0) * sampleRate;
    }

    /** The beat the transport has just passed, less one when the position lies exactly on a
        beat, so that the beat itself counts as the next one to cross. */
    juce::int64 beatBefore (double position) noexcept
    {
        const double beat = std::floor (position);
        return (juce::int64) beat - (position - beat < onBeatTolerance ? 1 : 0);
    }
}

void Metronome::startClick (bool accent, double sampleRate) noexcept
{
    clickSamplesLeft = (int) (sampleRate * clickSeconds);
    clickAccent = accent;
}

void Metronome::render (juce::AudioBuffer<float>& buffer, int numSamples, const Transport& transport,
                        double bpm, double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return;

    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    const double spb = samplesPerBeat (bpm, sampleRate);
    // A position beyond any song is garbage from the host: the metronome then runs free.
    constexpr double farthestPosition = 1.0e12;
    const bool hostPlaying = transport.hostPlaying && std::abs (transport.ppq) < farthestPosition;

    if (hostPlaying && ! wasHostPlaying)
        lastBeatIndex = beatBefore (transport.ppq);
    else if (! hostPlaying && wasHostPlaying)
        freeRunSamples = 0.0;
    wasHostPlaying = hostPlaying;

    const double barStart = std::abs (transport.lastBarStart) < farthestPosition ? juce::jmax (transport.lastBarStart, 0.0) : 0.0;
    const auto clickLength = (float) (sampleRate * clickSeconds);
    const int channels = buffer.getNumChannels();

    for (int i = 0; i < numSamples; ++i)
    {
        if (hostPlaying)
        {
            const double position = i / spb + transport.ppq;
            const auto beat = (juce::int64) std::floor (position + 1e-9);
            if (beat != lastBeatIndex && beat != lastBeatIndex + 1)
            {
                // The host jumped (a loop, a relocation): follow it without a click, unless
                // it landed exactly on a beat, which then clicks like a start on a beat.
                lastBeatIndex = beatBefore (position);
            }
            if (beat == lastBeatIndex + 1)
            {
                lastBeatIndex = beat;
                auto beatInBar = (juce::int64) std::nearbyint ((double) beat - barStart) % 4;
                if (beatInBar < 0)
                    beatInBar += 4;
                startClick (beatInBar == 0, sampleRate);
            }
        }
        else if (freeRunSamples >= spb)
        {
            freeRunSamples -= spb;
            // After a tempo change to a much shorter beat the count would be several beats
            // behind: the new beat starts with this click instead of a burst of clicks.
            if (freeRunSamples >= spb)
                freeRunSamples = 0.0;
            startClick (freeBeatCount % 4 == 0, sampleRate);
            ++freeBeatCount;
        }

        if (clickSamplesLeft > 0)
        {
            const int k = clickSamplesLeft;
            const float envelope = std::exp (-18.0f * (1.0f - (float) k / clickLength));
            const double frequency = clickAccent ? accentHz : beatHz;
            const auto tone = (float) std::sin (juce::MathConstants<double>::twoPi * frequency * k / sampleRate);
            const float value = clickGain * tone * envelope;
            for (int c = 0; c < channels; ++c)
                buffer.addSample (c, i, value);
            --clickSamplesLeft;
        }

        freeRunSamples += 1.0;
    }
}

std::optional<double> Metronome::freeGroupStartTime (juce::int64 blockEndSample, double bpm, double sampleRate) const noexcept
{
    if (freeBeatCount <= 0 || ! (sampleRate > 0.0))
        return std::nullopt;

    const double lastClickTime = ((double) blockEndSample - freeRunSamples) / sampleRate;
    return lastClickTime - (double) ((freeBeatCount - 1) % 4) * 60.0 / juce::jmax (bpm, 20.0);
}
