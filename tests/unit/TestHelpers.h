#pragma once

// Shared helpers for the unit tests: a recording MIDI port backend, MIDI buffers as plain
// event lists, and a checker that finds notes left sounding.

#include "engine/midi/MidiPortBackend.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

/** How many devices a RecordingMidiBackend made and how many still exist. */
struct RecordingMidiCounters
{
    int created = 0;   // virtual devices created
    int opened = 0;    // existing devices opened
    int alive = 0;     // devices not yet deleted
};

/** A device that appends every message it is sent to a list the test keeps. */
class RecordingMidiDevice final : public MidiPortDevice
{
public:
    RecordingMidiDevice (juce::String deviceName,
                         std::shared_ptr<std::vector<juce::MidiMessage>> sentList,
                         std::shared_ptr<RecordingMidiCounters> counterSet)
        : name (std::move (deviceName)), sent (std::move (sentList)), counters (std::move (counterSet))
    {
        ++counters->alive;
    }

    ~RecordingMidiDevice() override { --counters->alive; }

    juce::String getName() const override { return name; }
    void sendMessageNow (const juce::MidiMessage& message) override { sent->push_back (message); }

private:
    juce::String name;
    std::shared_ptr<std::vector<juce::MidiMessage>> sent;
    std::shared_ptr<RecordingMidiCounters> counters;
};

/**
    A MIDI backend for tests. Every device it makes records into one shared list.
    Creating succeeds while `canCreate` is set; opening succeeds while `canOpen` is set and the
    identifier is one of `devices`. Keep `sentMessages()` and `counters()` before handing the
    backend over: they outlive it.
*/
class RecordingMidiBackend final : public MidiPortBackend
{
public:
    std::unique_ptr<MidiPortDevice> openDevice (const juce::String& identifier) override
    {
        if (! canOpen)
            return nullptr;

        for (const auto& info : devices)
            if (info.identifier == identifier)
            {
                ++counterSet->opened;
                return std::make_unique<RecordingMidiDevice> (info.name, sent, counterSet);
            }
        return nullptr;
    }

    std::unique_ptr<MidiPortDevice> createNewDevice (const juce::String& name) override
    {
        if (! canCreate)
            return nullptr;

        ++counterSet->created;
        return std::make_unique<RecordingMidiDevice> (name, sent, counterSet);
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return devices; }

    std::shared_ptr<std::vector<juce::MidiMessage>> sentMessages() const { return sent; }
    std::shared_ptr<RecordingMidiCounters> counters() const { return counterSet; }

    bool canCreate = true;
    bool canOpen = true;
    juce::Array<juce::MidiDeviceInfo> devices;   // existing ports that can be opened

private:
    std::shared_ptr<std::vector<juce::MidiMessage>> sent = std::make_shared<std::vector<juce::MidiMessage>>();
    std::shared_ptr<RecordingMidiCounters> counterSet = std::make_shared<RecordingMidiCounters>();
};

/** One MIDI message at an absolute sample position. */
struct TimedMidi
{
    juce::int64 sample = 0;
    juce::MidiMessage message;
};

/** The events of one block's buffer, in buffer order, placed at blockStart + their offset. */
inline std::vector<TimedMidi> toEvents (const juce::MidiBuffer& buffer, juce::int64 blockStart = 0)
{
    std::vector<TimedMidi> events;
    for (const auto metadata : buffer)
        events.push_back ({ blockStart + metadata.samplePosition, metadata.getMessage() });
    return events;
}

inline bool sameBytes (const juce::MidiMessage& a, const juce::MidiMessage& b)
{
    return a.getRawDataSize() == b.getRawDataSize()
        && std::equal (a.getRawData(), a.getRawData() + a.getRawDataSize(), b.getRawData());
}

inline std::string describe (const juce::MidiMessage& message)
{
    return message.getDescription().toStdString();
}

/**
    Problems with the notes of an event sequence, as readable lines; empty when every note-on
    is ended by a note-off of the same note on the same channel and no note is struck again
    while it still sounds. A note-on with velocity 0 counts as a note-off. With
    `reportStrayNoteOffs`, a note-off of a note that was not sounding is listed too.
*/
inline std::vector<std::string> findStuckNotes (const std::vector<TimedMidi>& events, bool reportStrayNoteOffs = true)
{
    std::vector<std::string> problems;
    std::vector<int> sounding (16 * 128, 0);
    const auto where = [] (int channel, int note, juce::int64 sample)
    {
        return "note " + std::to_string (note) + " on channel " + std::to_string (channel + 1)
             + " at sample " + std::to_string (sample);
    };

    for (const auto& event : events)
    {
        const auto& m = event.message;
        if (! m.isNoteOnOrOff())
            continue;

        const int channel = m.getChannel() - 1;
        const int note = m.getNoteNumber();
        int& count = sounding[(size_t) (channel * 128 + note)];

        if (m.isNoteOn())
        {
            if (count > 0)
                problems.push_back ("struck again while sounding: " + where (channel, note, event.sample));
            ++count;
        }
        else if (count > 0)
        {
            --count;
        }
        else if (reportStrayNoteOffs)
        {
            problems.push_back ("note-off of a silent note: " + where (channel, note, event.sample));
        }
    }

    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note)
            if (sounding[(size_t) (channel * 128 + note)] > 0)
                problems.push_back ("note " + std::to_string (note) + " on channel " + std::to_string (channel + 1)
                                    + " still sounding at the end");
    return problems;
}
