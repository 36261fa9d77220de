#include "engine/take/LoopPlayer.h"

#include <cmath>

void LoopPlayer::noteOn (juce::MidiBuffer& midi, int channel, int note, int velocity, int sample) noexcept
{
    if (sounding[(size_t) note] >= 0)
        noteOff (midi, note, sample); // a retriggered note is ended first, so each on has its off
    const juce::uint8 bytes[] { (juce::uint8) (0x90 + channel), (juce::uint8) note, (juce::uint8) juce::jlimit (1, 127, velocity) };
    midi.addEvent (bytes, 3, sample);
    sounding[(size_t) note] = channel;
}

void LoopPlayer::noteOff (juce::MidiBuffer& midi, int note, int sample) noexcept
{
    const int channel = sounding[(size_t) note];
    if (channel < 0)
        return;
    const juce::uint8 bytes[] { (juce::uint8) (0x80 + channel), (juce::uint8) note, 0 };
    midi.addEvent (bytes, 3, sample);
    sounding[(size_t) note] = -1;
}

void LoopPlayer::endSoundingNotes (juce::MidiBuffer& midi, int sampleOffset) noexcept
{
    for (int note = 0; note < 128; ++note)
        noteOff (midi, note, sampleOffset);
}

void LoopPlayer::renderBlock (const std::vector<NoteEvent>& events, double loopStart, double loopEnd, double& position,
                              juce::MidiBuffer& midi, int numSamples, double sampleRate, int channel, LoopHitSink* drums) noexcept
{
    if (numSamples <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (loopStart) || ! std::isfinite (loopEnd))
        return;

    // Positions are counted in whole samples from the loop start, so an event lands on the same
    // sample whatever the block boundaries are.
    const double length = std::max (1.0, std::round ((loopEnd - loopStart) * sampleRate));
    double done = std::round ((position - loopStart) * sampleRate);
    if (! (done >= 0.0 && done < length))
        done = 0.0;

    channel = juce::jlimit (0, 15, channel);
    int s = 0;
    while (s < numSamples)
    {
        const double segment = std::min ((double) (numSamples - s), length - done);
        const auto offsetOf = [&] (double time, int& offset)
        {
            const double at = std::round ((time - loopStart) * sampleRate);
            if (! (at >= done && at < done + segment))
                return false;
            offset = s + (int) (at - done);
            return true;
        };

        for (const auto& e : events)
        {
            const bool drumHit = e.slot >= 0 && drums != nullptr;
            int offset = 0;
            if (offsetOf (e.startSec, offset))
            {
                if (drumHit)
                    drums->triggerHit (e.slot, (float) juce::jlimit (0, 127, e.velocity) / 127.0f, offset);
                else
                    noteOn (midi, channel, e.note & 0x7f, e.velocity, offset);
            }
            // Whether a hit was a note is known from its start, not from where hits go now:
            // the route may have changed during its 80 ms. A note never started is not ended.
            const double end = e.slot < 0 ? e.endSec : e.startSec + hitNoteLength;
            if (offsetOf (end, offset))
                noteOff (midi, e.note & 0x7f, offset);
        }

        s += (int) segment;
        done += segment;
        if (done >= length)
        {
            // The notes still sounding are cut here, including one that ends exactly on the loop end.
            endSoundingNotes (midi, std::min (s, numSamples - 1));
            done = 0.0;
        }
    }
    position = loopStart + done / sampleRate;
}
