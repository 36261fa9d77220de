#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

/** The fundamental of a steady stretch of channel 0, from the normalised difference function
    (the first dip under 0.2, refined by a parabola); 0 when there is none. */
inline double measureFundamentalHz (const juce::AudioBuffer<float>& audio, double sampleRate, int from, int length)
{
    const float* x = audio.getReadPointer (0) + from;
    const int maxLag = (int) (sampleRate / 50.0), window = length - maxLag;
    if (window <= 0 || from + length > audio.getNumSamples())
        return 0.0;
    std::vector<double> d ((size_t) maxLag + 1, 0.0);
    double running = 0.0;
    for (int lag = 1; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i < window; ++i)
            sum += (x[i] - x[i + lag]) * (double) (x[i] - x[i + lag]);
        running += sum;
        d[(size_t) lag] = running > 0.0 ? sum * lag / running : 1.0;
    }
    for (int lag = (int) (sampleRate / 2000.0); lag < maxLag - 1; ++lag)
    {
        if (d[(size_t) lag] < 0.2 && d[(size_t) lag] <= d[(size_t) lag + 1])
        {
            const double a = d[(size_t) lag - 1], b = d[(size_t) lag], c = d[(size_t) lag + 1];
            const double shift = (a - 2 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
            return sampleRate / (lag + shift);
        }
    }
    return 0.0;
}
