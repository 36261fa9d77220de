#include "MidiFileReader.h"
#include "platform/FileKinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace midireader
{
    namespace
    {
        MidiImportResult refuse (const juce::String& reason = unreadableMessage)
        {
            MidiImportResult result;
            result.error = reason;
            return result;
        }

        juce::uint32 bigEndian32 (const juce::uint8* p) { return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3]; }
        int bigEndian16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }

        /** Tempo changes in ticks with the seconds elapsed at each, for an O(log n) conversion. */
        struct TempoMap
        {
            struct Change { double tick, seconds, secondsPerTick; };
            std::vector<Change> changes;

            double toSeconds (double tick) const
            {
                auto it = std::upper_bound (changes.begin(), changes.end(), tick, [] (double t, const Change& c) { return t < c.tick; });
                const auto& c = *(it == changes.begin() ? it : it - 1);
                return c.seconds + (tick - c.tick) * c.secondsPerTick;
            }
        };
    }

    MidiImportResult readBytes (const void* data, size_t size, const std::array<int, 6>* slotNotes)
    {
        if (size > (size_t) maxFileBytes)
            return refuse (tooLargeMessage);
        if (data == nullptr || size < 14)
            return refuse();

        const auto* bytes = static_cast<const juce::uint8*> (data);
        if (std::memcmp (bytes, "MThd", 4) != 0 || bigEndian32 (bytes + 4) != 6)
            return refuse();

        const int numTracks = bigEndian16 (bytes + 10);
        const int division = bigEndian16 (bytes + 12);
        double smpteTicksPerSecond = 0.0;
        if ((division & 0x8000) != 0)
        {
            const int frameCode = -(juce::int8) (division >> 8);
            const int ticksPerFrame = division & 0xff;
            if (ticksPerFrame == 0 || (frameCode != 24 && frameCode != 25 && frameCode != 29 && frameCode != 30))
                return refuse();
            smpteTicksPerSecond = (frameCode == 29 ? 29.97 : (double) frameCode) * ticksPerFrame;
        }
        else if (division == 0)
        {
            return refuse();
        }

        // Find where the declared tracks end: what follows is ignored rather than refusing the file.
        size_t end = 8 + bigEndian32 (bytes + 4);
        if (end > size || numTracks == 0)
            return refuse();
        for (int t = 0; t < numTracks; ++t)
        {
            if (end + 8 > size)
                return refuse();
            const size_t chunk = bigEndian32 (bytes + end + 4);
            if (chunk > size - end - 8)
                return refuse();
            end += 8 + chunk;
        }

        juce::MemoryInputStream stream (data, end, false);
        juce::MidiFile file;
        if (! file.readFrom (stream, false))
            return refuse();

        MidiImportResult result;
        result.ok = true;

        // Tempo events, in tick order; the earliest gives the take's tempo.
        TempoMap map;
        juce::MidiMessageSequence tempoEvents;
        file.findAllTempoEvents (tempoEvents);
        tempoEvents.sort();
        const double ticksPerQuarter = (double) (division & 0x7fff);
        double secondsPerTick = smpteTicksPerSecond > 0.0 ? 1.0 / smpteTicksPerSecond : 0.5 / ticksPerQuarter;
        map.changes.push_back ({ 0.0, 0.0, secondsPerTick });
        bool tempoFound = false;
        for (const auto* holder : tempoEvents)
        {
            const auto& m = holder->message;
            if (m.getMetaEventLength() != 3)
                return refuse();
            const double secondsPerQuarter = m.getTempoSecondsPerQuarterNote();
            if (! (secondsPerQuarter > 0.0))
                return refuse();
            if (! tempoFound)
                result.bpm = 60.0 / secondsPerQuarter;
            tempoFound = true;
            if (smpteTicksPerSecond > 0.0)
                continue; // SMPTE time does not follow the tempo

            const double tick = m.getTimeStamp();
            auto& last = map.changes.back();
            const double seconds = last.seconds + (tick - last.tick) * last.secondsPerTick;
            secondsPerTick = secondsPerQuarter / ticksPerQuarter;
            if (tick == last.tick)
                last.secondsPerTick = secondsPerTick;
            else
                map.changes.push_back ({ tick, seconds, secondsPerTick });
        }

        for (int t = 0; t < file.getNumTracks(); ++t)
        {
            const auto& track = *file.getTrack (t);
            std::array<int, 16 * 128> open;
            open.fill (-1);
            const size_t firstOfTrack = result.events.size();
            std::vector<bool> closed;

            for (const auto* holder : track)
            {
                const auto& m = holder->message;
                if (! m.isNoteOnOrOff())
                    continue;
                // The framework takes the two bytes after a status byte as they come: a corrupt
                // file can carry a "note" above 127.
                const auto* raw = m.getRawData();
                if (m.getRawDataSize() < 3 || raw[1] > 127 || raw[2] > 127)
                    continue;

                const double time = map.toSeconds (m.getTimeStamp());
                if (! std::isfinite (time) || time < 0.0 || time > maxEventTimeSec)
                    return refuse();

                const int key = (m.getChannel() - 1) * 128 + m.getNoteNumber();
                if (int& index = open[(size_t) key]; index >= 0)
                {
                    // A second note-on of a sounding note ends the first one, as the framework pairs them.
                    result.events[(size_t) index].endSec = time;
                    closed[(size_t) index - firstOfTrack] = true;
                    index = -1;
                }
                if (! m.isNoteOn()) // a note-on with velocity 0 is a note-off
                    continue;

                if (result.events.size() >= maxNotes)
                    return refuse (tooManyNotesMessage);
                NoteEvent e;
                e.startSec = time;
                e.endSec = -1.0;
                e.note = m.getNoteNumber();
                e.velocity = juce::jlimit (1, 127, (int) m.getVelocity());
                e.slot = -1;
                open[(size_t) key] = (int) result.events.size();
                result.events.push_back (e);
                closed.push_back (false);
            }

            for (size_t i = firstOfTrack; i < result.events.size(); ++i)
                if (! closed[i - firstOfTrack])
                    result.events[i].endSec = result.events[i].startSec + 0.25;
        }

        // Beatbox mapping and the shortest length, after pairing, as the take expects.
        std::vector<NoteEvent> events;
        events.reserve (result.events.size());
        for (auto e : result.events)
        {
            if (slotNotes != nullptr)
            {
                const auto slot = std::find (slotNotes->begin(), slotNotes->end(), e.note);
                if (slot == slotNotes->end())
                    continue;
                e.slot = (int) (slot - slotNotes->begin());
                e.endSec = e.startSec + 0.1;
            }
            if (! (e.endSec > e.startSec))
                e.endSec = e.startSec + 0.05;
            events.push_back (e);
        }
        result.events = std::move (events);
        if (result.events.empty())
            return refuse();
        return result;
    }

    MidiImportResult readFile (const juce::File& file, const std::array<int, 6>* slotNotes)
    {
        // Only a regular file is opened: a FIFO blocks its reader and a device such as
        // /dev/zero never ends, whatever name or link the user chose.
        if (! FileKinds::isRegularFile (file))
            return file.exists() ? refuse ("Ce n'est pas un fichier .mid ordinaire (dossier, peripherique ou tube) : " + file.getFileName())
                                 : refuse();
        if (file.getSize() > maxFileBytes)
            return refuse (tooLargeMessage);

        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
            return refuse();
        return readBytes (data.getData(), data.getSize(), slotNotes);
    }
}
