#include "engine/beatbox/DrumMachine.h"

#include <atomic>
#include <cmath>

void DrumMachine::prepare (double rate) noexcept
{
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 44100.0;
}

void DrumMachine::stopAllVoices() noexcept
{
    // Safe on the audio thread too (a bypass): a voice never holds the last reference to its
    // sample, the slot or the retired list keeps one.
    for (auto& voice : voices)
    {
        voice.active = false;
        voice.sample.reset();
    }
}

int DrumMachine::chokeGroupOf (int type, int slot) noexcept
{
    if (type == closedHatSound || type == openHatSound)
        return 1000;
    if (type == userSampleSound)
        return 2000 + slot;
    return type;
}

void DrumMachine::trigger (int slot, int type, float gain, int offset) noexcept
{
    if (slot < 0 || slot >= slotCount || type < 0 || type >= drumSoundTypeCount)
        return;

    // A slot whose sample file is missing sounds like a built-in sound, choke group included.
    if (type == userSampleSound)
        if (const int inPlace = missingSampleSounds[(size_t) slot].load(); inPlace >= 0 && inPlace < userSampleSound)
            type = inPlace;

    const int group = chokeGroupOf (type, slot);
    offset = juce::jmax (offset, 0);

    for (auto& voice : voices)
        if (voice.active && voice.chokeCountdown < 0 && voice.fadeRemaining < 0
            && chokeGroupOf (voice.type, voice.slot) == group)
            voice.chokeCountdown = offset;

    auto& voice = voices[(size_t) nextVoice];
    nextVoice = (nextVoice + 1) % voiceCount;

    // The voice's old sample goes back to its slot's share or the retired list, which still
    // hold it, so this never frees a buffer.
    voice.sample.reset();
    voice.time = 0.0;
    voice.phase = 0.0;
    voice.playPosition = 0.0;
    voice.playStep = 1.0;
    voice.lastNoise = voice.filteredNoise = 0.0f;
    voice.chokeCountdown = voice.fadeRemaining = -1;
    voice.gain = gain;
    voice.slot = slot;
    voice.type = type;
    voice.delaySamples = offset;
    voice.active = true;

    if (type != userSampleSound)
    {
        BuiltInDrumSounds::start (voice, sampleRate);
        return;
    }

    const juce::SpinLock::ScopedTryLockType lock (samplesLock);
    if (lock.isLocked() && slotSamples[(size_t) slot] != nullptr && slotSampleRates[(size_t) slot] > 0.0)
    {
        voice.sample = slotSamples[(size_t) slot];
        voice.playStep = slotSampleRates[(size_t) slot] / sampleRate;
    }
    else
    {
        voice.active = false;   // no sample, or the message thread is swapping it: silent
    }
}

float DrumMachine::renderVoice (DrumVoice& voice) noexcept
{
    if (voice.type != userSampleSound)
        return BuiltInDrumSounds::next (voice, noise, sampleRate);

    const auto* buffer = voice.sample.get();
    const double p = voice.playPosition;
    const auto i = (juce::int64) p;
    if (buffer == nullptr || i + 1 >= buffer->getNumSamples())
    {
        voice.active = false;
        return 0.0f;
    }

    const float frac = (float) (p - (double) i);
    const int channels = buffer->getNumChannels();
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const float* data = buffer->getReadPointer (c);
        sum += (1.0f - frac) * data[i] + frac * data[i + 1];
    }
    voice.playPosition += voice.playStep;
    return channels > 1 ? sum / (float) channels : sum;
}

void DrumMachine::renderChunk (DrumVoice& voice, float* mix, int numSamples, int fadeLength) noexcept
{
    // A choke's countdown runs from the first sample, also while the voice still waits.
    const auto stepChoke = [&voice, fadeLength]() noexcept
    {
        if (voice.chokeCountdown == 0)
        {
            voice.fadeRemaining = fadeLength;
            voice.chokeCountdown = -1;
        }
        else if (voice.chokeCountdown > 0)
        {
            --voice.chokeCountdown;
        }
    };

    int i = 0;
    for (; i < numSamples && voice.delaySamples > 0; ++i)
    {
        stepChoke();
        --voice.delaySamples;
    }
    if (i >= numSamples)
        return;

    // A voice with a choke or a fade pending sounds for at most that many samples more.
    int wanted = numSamples - i;
    if (voice.fadeRemaining >= 0)
        wanted = juce::jmin (wanted, voice.fadeRemaining + 1);
    else if (voice.chokeCountdown >= 0)
        wanted = juce::jmin (wanted, voice.chokeCountdown + fadeLength + 1);

    // The sound's samples for the run at once, then gain and fade over stretches of samples.
    float raw[renderChunkSize];
    int produced = 0;
    if (voice.type == userSampleSound)
    {
        while (produced < wanted && voice.active)
        {
            raw[produced] = renderVoice (voice);
            ++produced;
        }
    }
    else
    {
        produced = BuiltInDrumSounds::render (voice, noise, sampleRate, raw, wanted);
    }

    const float gain = voice.gain * 0.6f;
    float* dest = mix + i;
    int j = 0;
    while (j < produced)
    {
        if (voice.fadeRemaining < 0 && voice.chokeCountdown != 0)
        {
            // Full level until the choke's fade begins, or to the end of the run.
            const int stretch = voice.chokeCountdown > 0 ? juce::jmin (voice.chokeCountdown, produced - j) : produced - j;
            for (int k = j; k < j + stretch; ++k)
                dest[k] += raw[k] * gain;
            if (voice.chokeCountdown > 0)
                voice.chokeCountdown -= stretch;
            j += stretch;
            continue;
        }

        if (voice.chokeCountdown == 0)
        {
            voice.fadeRemaining = fadeLength;
            voice.chokeCountdown = -1;
        }

        // The fade: sample k of it is scaled by (fadeRemaining - k) / L, the last one by 0.
        const int stretch = juce::jmin (voice.fadeRemaining + 1, produced - j);
        const float step = gain / (float) fadeLength;
        const float first = (float) voice.fadeRemaining;
        for (int k = 0; k < stretch; ++k)
            dest[j + k] += raw[j + k] * ((first - (float) k) * step);
        voice.fadeRemaining -= stretch;
        j += stretch;
        if (voice.fadeRemaining < 0)
        {
            voice.active = false;
            return;
        }
    }
}

void DrumMachine::render (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int fadeLength = juce::jmax (1, (int) (sampleRate * 0.005));
    const int channels = buffer.getNumChannels();
    constexpr int chunk = renderChunkSize;
    float mix[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = juce::jmin (chunk, numSamples - start);
        bool any = false;
        std::fill (mix, mix + n, 0.0f);
        for (auto& voice : voices)
            if (voice.active)
            {
                renderChunk (voice, mix, n, fadeLength);
                any = true;
                if (! voice.active)
                    voice.sample.reset();   // never the last reference: the slot or the retired list keeps one
            }

        if (any)
            for (int c = 0; c < channels; ++c)
                buffer.addFrom (c, start, mix, n);
    }
}

//==============================================================================
void DrumMachine::setSlotSample (int slot, SharedSample sample, double fileSampleRate)
{
    if (slot < 0 || slot >= slotCount)
        return;

    SharedSample replaced;
    {
        const juce::SpinLock::ScopedLockType lock (samplesLock);
        replaced = std::exchange (slotSamples[(size_t) slot], std::move (sample));
        slotSampleRates[(size_t) slot] = fileSampleRate;
        missingSampleSounds[(size_t) slot].store (-1);
    }
    if (replaced != nullptr)
    {
        const std::lock_guard<std::mutex> retired (retiredLock);
        retiredSamples.push_back (std::move (replaced));
    }
    releaseRetiredSamples();
}

void DrumMachine::setMissingSample (int slot, int soundType)
{
    if (slot < 0 || slot >= slotCount || soundType < 0 || soundType >= userSampleSound)
        return;
    setSlotSample (slot, nullptr, 0.0);
    missingSampleSounds[(size_t) slot].store (soundType);
}

int DrumMachine::getMissingSampleSound (int slot) const noexcept
{
    return slot >= 0 && slot < slotCount ? missingSampleSounds[(size_t) slot].load() : -1;
}

void DrumMachine::releaseRetiredSamples()
{
    // A retired sample is only ever shared by voices, which drop references but never take new
    // ones: once this list holds the last one, it can go. Dropping that last reference acquires
    // what the voices released with theirs, so their last reads come first.
    const std::lock_guard<std::mutex> retired (retiredLock);
    for (auto& sample : retiredSamples)
        if (sample.use_count() <= 1)
            sample.reset();
    retiredSamples.erase (std::remove (retiredSamples.begin(), retiredSamples.end(), nullptr), retiredSamples.end());
}

void DrumMachine::copySampleSet (const DrumMachine& other)
{
    std::array<SharedSample, slotCount> samples;
    std::array<double, slotCount> rates {};
    std::array<int, slotCount> inPlaceOfMissing {};
    {
        const juce::SpinLock::ScopedLockType lock (other.samplesLock);
        samples = other.slotSamples;
        rates = other.slotSampleRates;
        for (int slot = 0; slot < slotCount; ++slot)
            inPlaceOfMissing[(size_t) slot] = other.missingSampleSounds[(size_t) slot].load();
    }
    for (int slot = 0; slot < slotCount; ++slot)
    {
        setSlotSample (slot, samples[(size_t) slot], rates[(size_t) slot]);
        if (inPlaceOfMissing[(size_t) slot] >= 0)
            setMissingSample (slot, inPlaceOfMissing[(size_t) slot]);
    }
}

SharedSample DrumMachine::getSlotSample (int slot) const
{
    if (slot < 0 || slot >= slotCount)
        return {};
    const juce::SpinLock::ScopedLockType lock (samplesLock);
    return slotSamples[(size_t) slot];
}

int DrumMachine::countActiveVoices() const noexcept
{
    int count = 0;
    for (const auto& voice : voices)
        count += voice.active ? 1 : 0;
    return count;
}
