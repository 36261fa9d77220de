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
                float shifted = t + 0.5f;
                shifted -= std::floor (shifted);
                return (t < 0.5f ? 1.0f : -1.0f) + polyBlep (t, dt) - polyBlep (shifted, dt);
            }
            default: return 1.0f - 4.0f * std::abs (t - 0.5f);
        }
    }

    // A phase that moved by its increment, back into 0..1. The increment of a high note on a
    // detuned second oscillator can exceed a whole cycle at low sample rates, so one
    // subtraction is not enough.
    inline float wrap (float phase) noexcept
    {
        return phase - std::floor (phase);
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
    const float osc1Gain = 1.0f - p.osc2Mix;
    const float velocityCutoff = 0.4f * velocity + 0.6f;
    const float velocityGain = 0.65f * velocity + 0.35f;
    const float k = block.damping;

    for (int i = 0; i < count && ampStage != idle; ++i)
    {
        frequency += (targetFrequency - frequency) * block.glideCoefficient;

        const float dt1 = frequency * inverseRate;
        const float dt2 = dt1 * block.osc2Ratio;
        const float dtSub = 0.5f * dt1;

        float sample = osc1Gain * oscillator (p.osc1Wave, phase1, dt1) + p.osc2Mix * oscillator (p.osc2Wave, phase2, dt2);
        if (p.subLevel != 0.0f)
            sample += p.subLevel * std::sin (twoPi * subPhase);
        if (p.noiseLevel != 0.0f)
            sample += p.noiseLevel * (2.0f * juce::jmin (noise.nextFloat(), 0.9999999f) - 1.0f);

        phase1 = wrap (phase1 + dt1);
        phase2 = wrap (phase2 + dt2);
        subPhase = wrap (subPhase + dtSub);

        switch (filterStage)
        {
            case attackStage:
                filterLevel += block.filterAttackStep;
                if (filterLevel >= 1.0f) { filterLevel = 1.0f; filterStage = decayStage; }
                break;
            case decayStage:
                filterLevel -= block.filterDecayShare * filterLevel;
                if (filterLevel < 0.0001f) filterStage = sustainStage;
                break;
            case releaseStage:
                filterLevel -= block.filterDecayShare * filterLevel;
                if (filterLevel < 0.00001f) { filterLevel = 0.0f; filterStage = idle; }
                break;
            default:
                filterLevel = 0.0f;
                break;
        }

        switch (ampStage)
        {
            case attackStage:
                ampLevel += block.attackStep;
                if (ampLevel >= 1.0f) { ampLevel = 1.0f; ampStage = decayStage; }
                break;
            case decayStage:
                ampLevel -= block.decayShare * (ampLevel - p.sustain);
                if (std::abs (ampLevel - p.sustain) < 0.0001f) ampStage = sustainStage;
                break;
            case sustainStage:
                ampLevel = p.sustain;
                break;
            default:
                ampLevel -= block.releaseShare * ampLevel;
                if (ampLevel < 0.00001f) { ampLevel = 0.0f; ampStage = idle; }
                break;
        }

        float cutoff = block.cutoff * velocityCutoff;
        if (filterLevel != 0.0f)
            cutoff *= std::exp2 (filterLevel * p.filterEnvAmount);
        cutoff = cutoff < 30.0f ? 30.0f : juce::jmin (cutoff, block.maxCutoff);

        if (cutoff != lastCutoff)
        {
            lastCutoff = cutoff;
            lastFilterGain = std::tan (pi * cutoff * inverseRate);
        }
        const float g = lastFilterGain;
        const float a1 = 1.0f / (1.0f + g * (g + k));
        const float a2 = g * a1;
        const float a3 = g * a2;
        const float u = sample - filterState2;
        const float bp = a1 * filterState1 + a2 * u;
        const float lp = filterState2 + a2 * filterState1 + a3 * u;
        filterState1 = 2.0f * bp - filterState1;
        filterState2 = 2.0f * lp - filterState2;

        mix[i] += std::tanh (p.drive * lp) * ampLevel * velocityGain;
    }
}
