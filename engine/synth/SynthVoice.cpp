#include "SynthVoice.h"
#include "PolyBlep.h"

#include <cmath>

namespace
{
    constexpr float twoPi = 6.283185307179586f;
    constexpr float pi = 3.141592653589793f;
    constexpr juce::int64 noiseSeedBase = 0x4c756d766f; // fixed, so that renders repeat

    inline float oscillator (int wave, float t, float dt) noexcept
    {
        switch (wave)
        {
            case 0:  return std::sin (twoPi * t);
            case 1:  return 2.0f * t - 1.0f - polyBlep (t, dt);
            case 2:
            {
                const float shifted = t < 0.5f ? t + 0.5f : t - 0.5f;
                return (t < 0.5f ? 1.0f : -1.0f) + polyBlep (t, dt) - polyBlep (shifted, dt);
            }
            default: return 1.0f - 4.0f * std::abs (t - 0.5f);
        }
    }

    /** tan (x) for 0 <= x <= 0.45 pi (the filter's prewarped cutoff), within 3e-8 of it:
        a polynomial over the pole at pi / 2. It is needed every sample while the filter
        envelope moves, where the library's tangent is the costliest step. */
    inline float filterTan (float x) noexcept
    {
        const float u = x * x;
        const float p = (((-9.54271297e-06f * u - 1.67920063e-04f) * u - 4.34966656e-03f) * u - 1.77532136e-01f) * u
                        + 2.46740107e+00f;
        return x * p / (2.4674011f - u);
    }

    /** tanh through one exponential, within a few 1e-7 of it (the library's tanh goes through
        a slower expm1). */
    inline float driveTanh (float x) noexcept
    {
        if (std::abs (x) < 0.004f)
            return x - x * x * x * (1.0f / 3.0f);
        const float e = std::exp2 (2.8853900817779268f * juce::jlimit (-9.0f, 9.0f, x)); // e^(2x)
        return (e - 1.0f) / (e + 1.0f);
    }

    // A phase that moved by its increment, back into 0..1. The increment of a high note on a
    // detuned second oscillator can exceed a whole cycle at low sample rates, so one
    // subtraction is not enough.
    inline float wrap (float phase) noexcept
    {
        if (phase >= 1.0f)
            phase -= 1.0f;
        return phase >= 1.0f ? phase - std::floor (phase) : phase;
    }
}

void SynthVoice::reset() noexcept
{
    note = -1;
    velocity = 0.0f;
    frequency = targetFrequency = 440.0f;
    phase1 = phase2 = subPhase = 0.0f;
    ampStage = filterStage = idle;
    ampLevel = filterLevel = 0.0f;
    filterState1 = filterState2 = 0.0f;
    startStamp = 0;
    noise.setSeed (noiseSeedBase + index);
    lastCutoff = -1.0f;
}

void SynthVoice::startRelease() noexcept
{
    if (ampStage == idle)
        return;

    ampStage = releaseStage;
    if (filterStage != idle)
        filterStage = releaseStage;
}

void SynthVoice::renderInto (float* mix, int count, const SynthBlockConstants& block) noexcept
{
    const auto& p = *block.preset;
    const float sr = block.sampleRate;
    const float inverseRate = 1.0f / sr;
    const float piOverRate = pi * inverseRate;
    const float osc1Gain = 1.0f - p.osc2Mix;
    const float velocityCutoff = 0.4f * velocity + 0.6f;
    const float velocityGain = 0.65f * velocity + 0.35f;
    const float k = block.damping;

    // The state lives in locals for the loop: written through `mix`, the members could not be
    // kept in registers.
    float freq = frequency;
    float t1 = phase1, t2 = phase2, tSub = subPhase;
    int amp = ampStage, filter = filterStage;
    float ampValue = ampLevel, filterValue = filterLevel;
    float s1 = filterState1, s2 = filterState2;
    float cutoffNow = lastCutoff, g = lastFilterGain;

    for (int i = 0; i < count && amp != idle; ++i)
    {
        freq += (targetFrequency - freq) * block.glideCoefficient;

        const float dt1 = freq * inverseRate;
        const float dt2 = dt1 * block.osc2Ratio;
        const float dtSub = 0.5f * dt1;

        float sample = osc1Gain * oscillator (p.osc1Wave, t1, dt1) + p.osc2Mix * oscillator (p.osc2Wave, t2, dt2);
        if (p.subLevel != 0.0f)
            sample += p.subLevel * std::sin (twoPi * tSub);
        if (p.noiseLevel != 0.0f)
            sample += p.noiseLevel * (2.0f * juce::jmin (noise.nextFloat(), 0.9999999f) - 1.0f);

        t1 = wrap (t1 + dt1);
        t2 = wrap (t2 + dt2);
        tSub = wrap (tSub + dtSub);

        switch (filter)
        {
            case attackStage:
                filterValue += block.filterAttackStep;
                if (filterValue >= 1.0f) { filterValue = 1.0f; filter = decayStage; }
                break;
            case decayStage:
                filterValue -= block.filterDecayShare * filterValue;
                if (filterValue < 0.0001f) filter = sustainStage;
                break;
            case releaseStage:
                filterValue -= block.filterDecayShare * filterValue;
                if (filterValue < 0.00001f) { filterValue = 0.0f; filter = idle; }
                break;
            default:
                filterValue = 0.0f;
                break;
        }

        switch (amp)
        {
            case attackStage:
                ampValue += block.attackStep;
                if (ampValue >= 1.0f) { ampValue = 1.0f; amp = decayStage; }
                break;
            case decayStage:
                ampValue -= block.decayShare * (ampValue - p.sustain);
                if (std::abs (ampValue - p.sustain) < 0.0001f) amp = sustainStage;
                break;
            case sustainStage:
                ampValue = p.sustain;
                break;
            default:
                ampValue -= block.releaseShare * ampValue;
                if (ampValue < 0.00001f) { ampValue = 0.0f; amp = idle; }
                break;
        }

        float cutoff = block.cutoff * velocityCutoff;
        if (filterValue != 0.0f && p.filterEnvAmount != 0.0f)
            cutoff *= std::exp2 (filterValue * p.filterEnvAmount);
        cutoff = cutoff < 30.0f ? 30.0f : juce::jmin (cutoff, block.maxCutoff);

        if (cutoff != cutoffNow)
        {
            cutoffNow = cutoff;
            g = filterTan (piOverRate * cutoff);
        }
        const float a1 = 1.0f / (1.0f + g * (g + k));
        const float a2 = g * a1;
        const float a3 = g * a2;
        const float u = sample - s2;
        const float bp = a1 * s1 + a2 * u;
        const float lp = s2 + a2 * s1 + a3 * u;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;

        mix[i] += driveTanh (p.drive * lp) * ampValue * velocityGain;
    }

    frequency = freq;
    phase1 = t1; phase2 = t2; subPhase = tSub;
    ampStage = amp; filterStage = filter;
    ampLevel = ampValue; filterLevel = filterValue;
    filterState1 = s1; filterState2 = s2;
    lastCutoff = cutoffNow; lastFilterGain = g;
}
