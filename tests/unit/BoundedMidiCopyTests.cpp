/*
 * Copies one mixed stream of notes, pitch wheel moves and note endings into buffers with less and
 * less room, and checks what addEventsWithinReservation keeps. Each case compares the returned
 * count of dropped events, the destination's contents as text from listOf, and its size in bytes.
 * All cases share the same source, so a change to one source event alters the expected lists and
 * counts together.
 */
#include "tests/unit/TestHelpers.h"
#include "engine/midi/BoundedMidiCopy.h"

#include <gtest/gtest.h>

namespace
{
    std::vector<std::string> listOf (const juce::MidiBuffer& midi)
    {
        std::vector<std::string> lines;
        for (const auto m : midi)
            lines.push_back (std::to_string (m.samplePosition) + " " + describe (m.getMessage()));
        return lines;
    }
}

TEST (BoundedMidiCopy, CopiesWhatFitsAndKeepsTheNoteEndingsOfWhatDoesNot)
{
    const auto on = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 90); };
    const auto off = [] (int note) { return juce::MidiMessage::noteOff (1, note); };
    // MIDI treats a note-on with velocity 0 as a note-off, so it has to be kept as an ending; the
    // expected lists show it as "Note off".
    const auto zeroVelocity = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 0); };
    const auto wheel = [] (int value) { return juce::MidiMessage::pitchWheel (1, value); };
    // Every message here is three bytes long, so a reservation can be written as a whole number of
    // events.
    const size_t event = midiBufferBytesPerEvent (3);

    juce::MidiBuffer source;
    source.addEvent (on (60), 0);
    source.addEvent (wheel (100), 1);
    source.addEvent (off (60), 2);        // an ending at the same sample as the next note-on
    source.addEvent (on (60), 2);
    source.addEvent (wheel (200), 3);
    source.addEvent (zeroVelocity (60), 4);
    source.addEvent (juce::MidiMessage::allNotesOff (1), 5);
    source.addEvent (on (61), 9);         // outside the range copied

    // `reserved` includes what is already there: 6 * event with one event present leaves room for
    // five. Three endings take their places first, two earlier events fill the rest, and the
    // note-on at 2 and the wheel at 3 are dropped.
    struct Case { const char* name; size_t reserved; int alreadyThere; std::vector<std::string> expected; int dropped; };
    const Case cases[] = {
        { "everything fits: a plain copy", 16 * event, 0,
          { "0 Note on C3 Velocity 90 Channel 1", "1 Pitch wheel 100 Channel 1", "2 Note off C3 Velocity 0 Channel 1",
            "2 Note on C3 Velocity 90 Channel 1", "3 Pitch wheel 200 Channel 1", "4 Note off C3 Velocity 0 Channel 1",
            "5 All notes off Channel 1" }, 0 },
        { "room for five: the three endings and what fits before them", 6 * event, 1,
          { "0 Note on C3 Velocity 90 Channel 1", "0 Note on C3 Velocity 90 Channel 1", "1 Pitch wheel 100 Channel 1",
            "2 Note off C3 Velocity 0 Channel 1", "4 Note off C3 Velocity 0 Channel 1", "5 All notes off Channel 1" }, 2 },
        { "room for the endings only", 4 * event, 1,
          { "0 Note on C3 Velocity 90 Channel 1", "2 Note off C3 Velocity 0 Channel 1", "4 Note off C3 Velocity 0 Channel 1",
            "5 All notes off Channel 1" }, 4 },
        { "no room at all", 1 * event, 1, { "0 Note on C3 Velocity 90 Channel 1" }, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiBuffer destination;
        destination.ensureSize (c.reserved);
        if (c.alreadyThere > 0)
            destination.addEvent (on (60), 0);

        // The range covers samples 0 to 5, so the event at 9 is neither copied nor counted: with
        // no room the count is 7, not 8.
        EXPECT_EQ (addEventsWithinReservation (destination, c.reserved, source, 0, 6), c.dropped);
        EXPECT_EQ (listOf (destination), c.expected);
        EXPECT_LE ((size_t) destination.data.size(), c.reserved);
    }
}
