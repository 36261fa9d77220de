/*
 * Copies MIDI events into a buffer of fixed capacity in at most two passes over the same sample
 * range. The first pass only measures: the bytes of all events, and of those that end notes. If
 * the total fits, the range is copied in bulk; otherwise a second pass decides event by event,
 * holding back room for the endings still ahead.
 */
#include "engine/midi/BoundedMidiCopy.h"

namespace
{
    bool endsNotes (const juce::MidiMessageMetadata& event) noexcept
    {
        if (event.numBytes < 3)
            return false;

        const auto status = event.data[0] & 0xf0;
        return status == 0x80
            || (status == 0x90 && event.data[2] == 0)
            || (status == 0xb0 && (event.data[1] == 120 || event.data[1] == 123));
    }

    template <typename Visit>
    void forEachInRange (const juce::MidiBuffer& source, int startSample, int numSamples, Visit&& visit)
    {
        // The buffer is ordered by sample position, so the first event past the range ends the
        // walk.
        for (auto i = source.findNextSamplePosition (startSample); i != source.cend(); ++i)
        {
            const auto event = *i;
            if (numSamples >= 0 && event.samplePosition >= startSample + numSamples)
                break;
            visit (event);
        }
    }
}

int addEventsWithinReservation (juce::MidiBuffer& destination, size_t reservedBytes,
                                const juce::MidiBuffer& source, int startSample, int numSamples)
{
    size_t allBytes = 0, endingBytes = 0;
    forEachInRange (source, startSample, numSamples, [&] (const juce::MidiMessageMetadata& event)
    {
        const auto size = midiBufferBytesPerEvent ((size_t) event.numBytes);
        allBytes += size;
        if (endsNotes (event))
            endingBytes += size;
    });

    const auto used = [&destination] { return (size_t) destination.data.size(); };
    if (used() + allBytes <= reservedBytes)
    {
        destination.addEvents (source, startSample, numSamples, 0);
        return 0;
    }

    // Too much: every event may use only the room that the endings still to come leave free.
    int dropped = 0;
    // Example with 30 bytes reserved, an empty destination and three note-ons before one note-off,
    // 9 bytes each: two note-ons go in (18 bytes), the third would need 18 + 9 + 9 = 36 and is
    // dropped, the note-off brings the total to 27.
    forEachInRange (source, startSample, numSamples, [&] (const juce::MidiMessageMetadata& event)
    {
        const auto size = midiBufferBytesPerEvent ((size_t) event.numBytes);
        const bool ending = endsNotes (event);
        if (ending)
            endingBytes -= size;

        if (used() + size + (ending ? 0 : endingBytes) <= reservedBytes)
            destination.addEvent (event.data, event.numBytes, event.samplePosition);
        else
            ++dropped;
    });
    return dropped;
}
