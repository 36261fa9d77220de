#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <bitset>

/** The set of notes a sound source is playing, by MIDI channel and note number. */
class SoundingNotes
{
public:
    void noteOn (int channel, int note) noexcept     { notes.set (indexOf (channel, note)); }
    void noteOff (int channel, int note) noexcept    { notes.reset (indexOf (channel, note)); }
    bool contains (int channel, int note) const noexcept { return notes.test (indexOf (channel, note)); }
    bool isEmpty() const noexcept                    { return notes.none(); }
    void clear() noexcept                            { notes.reset(); }

    /** Moves every note of another set into this one. */
    void takeAllFrom (SoundingNotes& other) noexcept { notes |= other.notes; other.clear(); }

    /** Adds a note-off for every note in the set at one sample position, then empties the set. */
    void endAllInto (juce::MidiBuffer& midi, int samplePosition)
    {
        for (int channel = 1; channel <= 16; ++channel)
            for (int note = 0; note < 128; ++note)
                if (contains (channel, note))
                    midi.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), samplePosition);
        clear();
    }

private:
    static size_t indexOf (int channel, int note) noexcept
    {
        return (size_t) (juce::jlimit (1, 16, channel) - 1) * 128 + (size_t) (note & 0x7f);
    }

    std::bitset<16 * 128> notes;
};
