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
