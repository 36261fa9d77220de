#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Three-byte channel messages as the engines send them: channel 1..16 (clamped), note & 0x7f. */
inline juce::MidiMessage makeNoteOn (int channel, int note, int velocity)
{
    return juce::MidiMessage (0x90 | juce::jlimit (0, 15, channel - 1), note & 0x7f, juce::jlimit (0, 127, velocity));
}

inline juce::MidiMessage makeNoteOff (int channel, int note)
{
    return juce::MidiMessage (0x80 | juce::jlimit (0, 15, channel - 1), note & 0x7f, 0);
}

/**
    What a sound source needs of one MIDI event, read from its raw bytes. Building a
    juce::MidiMessage from a buffered event allocates for a long one (a SysEx), which has no
    place on the audio thread. Channel messages shorter than three bytes count as `other`.
*/
struct ChannelEvent
{
    enum class Kind { other, noteOn, noteOff, allNotesOff };

    Kind kind = Kind::other;
    int channel = 1;   // 1..16
    int note = 0;
    int velocity = 0;  // of a note-on, 1..127

    static ChannelEvent read (const juce::uint8* data, int numBytes) noexcept
    {
        ChannelEvent event;
        if (data == nullptr || numBytes < 3 || (data[0] & 0xf0) == 0xf0)
            return event;

        const int status = data[0] & 0xf0;
        event.channel = (data[0] & 0x0f) + 1;
        event.note = data[1] & 0x7f;
        if (status == 0x90 && data[2] > 0)
        {
            event.kind = Kind::noteOn;
            event.velocity = juce::jmin (127, (int) data[2]);
        }
        else if (status == 0x80 || status == 0x90) // a note-on with velocity 0 is a note-off
        {
            event.kind = Kind::noteOff;
        }
        else if (status == 0xb0 && (data[1] == 120 || data[1] == 123)) // all sound off, all notes off
        {
            event.kind = Kind::allNotesOff;
        }
        return event;
    }

    static ChannelEvent read (const juce::MidiMessageMetadata& metadata) noexcept
    {
        return read (metadata.data, metadata.numBytes);
    }
};
