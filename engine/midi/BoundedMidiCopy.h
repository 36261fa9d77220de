#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    Copies the events of `source` that lie in samples startSample .. startSample + numSamples - 1
    (all from startSample on when numSamples is negative) into `destination`, never letting it
    hold more than `reservedBytes`, the storage reserved for it: the audio thread must not grow
    a MIDI buffer. When not everything fits, the events that end notes (note-offs, note-ons with
    velocity 0, all-notes-off and all-sound-off) are kept before any other, in their order, and
    the rest is dropped: a flood of MIDI may lose notes but never leaves one sounding.
    Returns the number of events dropped.
*/
int addEventsWithinReservation (juce::MidiBuffer& destination, size_t reservedBytes,
                                const juce::MidiBuffer& source, int startSample, int numSamples);

/** The bytes a MIDI buffer uses to store one event of `messageBytes` bytes. */
constexpr size_t midiBufferBytesPerEvent (size_t messageBytes)
{
    return sizeof (juce::int32) + sizeof (juce::uint16) + messageBytes;
}
