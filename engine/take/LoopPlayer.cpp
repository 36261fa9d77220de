#include "LoopPlayer.h"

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
    if (numSamples <= 0 || ! (sampleRate > 0.0))
        return;

    channel = juce::jlimit (0, 15, channel);
    double f = position;
    int s = 0;
    const auto sampleAt = [&] (double time) { return juce::jlimit (0, numSamples - 1, s + (int) ((time - f) * sampleRate)); };

    while (s < numSamples)
    {
        const double m = std::min (f + (numSamples - s) / sampleRate, loopEnd);
        for (const auto& e : events)
        {
            const bool drumHit = e.slot >= 0 && drums != nullptr;
            if (e.startSec >= f && e.startSec < m)
            {
                if (drumHit)
                    drums->triggerHit (e.slot, (float) juce::jlimit (0, 127, e.velocity) / 127.0f, sampleAt (e.startSec));
                else
                    noteOn (midi, channel, e.note & 0x7f, e.velocity, sampleAt (e.startSec));
            }
            const double end = e.slot < 0 ? e.endSec : e.startSec + hitNoteLength;
            if (! drumHit && end >= f && end < m)
                noteOff (midi, e.note & 0x7f, sampleAt (end));
        }

        s += std::max (1, (int) std::ceil ((m - f) * sampleRate));
        if (m >= loopEnd)
        {
            // The notes still sounding are cut here, including one that ends exactly on the loop end.
            endSoundingNotes (midi, std::min (s, numSamples - 1));
            f = loopStart;
        }
        else
        {
            f = m;
        }
    }
    position = f;
}
