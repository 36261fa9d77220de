#include "engine/take/MidiFileReader.h"
#include "platform/FileKinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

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

        // The shifts work on unsigned values, because a first byte of 128 or more would overflow a
        // signed int.
        juce::uint32 bigEndian32 (const juce::uint8* p) { return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3]; }
        int bigEndian16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }

        /** Tempo changes in ticks with the seconds elapsed at each, for an O(log n) conversion. */
        struct TempoMap
        {
            struct Change { double tick, seconds, secondsPerTick; };
            std::vector<Change> changes;

            // upper_bound finds the first change after the tick, so the entry before it is the one
            // in force. The list must be sorted by tick and hold at least one entry. With 960
            // ticks per quarter, 120 BPM at first and 60 BPM from tick 1920 (1 s), tick 2880 gives
            // 1 + 960 / 960 = 2 s.
            double toSeconds (double tick) const
            {
                auto it = std::upper_bound (changes.begin(), changes.end(), tick, [] (double t, const Change& c) { return t < c.tick; });
                const auto& c = *(it == changes.begin() ? it : it - 1);
                return c.seconds + (tick - c.tick) * c.secondsPerTick;
            }
        };
    }

    namespace
    {
        /** What the header chunk says, and where the declared tracks end. */
        struct Header
        {
            int division = 0;
            double smpteTicksPerSecond = 0.0;   // 0 for a file timed in quarter notes
            size_t end = 0;
        };

        /** Checks the header chunk and the extent of every declared track; false refuses the file. */
        bool readHeader (const juce::uint8* bytes, size_t size, Header& header)
        {
            if (std::memcmp (bytes, "MThd", 4) != 0 || bigEndian32 (bytes + 4) != 6)
                return false;

            const int numTracks = bigEndian16 (bytes + 10);
            header.division = bigEndian16 (bytes + 12);
            if ((header.division & 0x8000) != 0)
            {
                const int frameCode = -(juce::int8) (header.division >> 8);
                const int ticksPerFrame = header.division & 0xff;
                if (ticksPerFrame == 0 || (frameCode != 24 && frameCode != 25 && frameCode != 29 && frameCode != 30))
                    return false;
                header.smpteTicksPerSecond = (frameCode == 29 ? 29.97 : (double) frameCode) * ticksPerFrame;
            }
            else if (header.division == 0)
            {
                return false;
            }

            // Find where the declared tracks end: what follows is ignored rather than refusing the file.
            size_t end = 8 + bigEndian32 (bytes + 4);
            if (end > size || numTracks == 0)
                return false;
            for (int t = 0; t < numTracks; ++t)
            {
                if (end + 8 > size)
                    return false;
                const size_t chunk = bigEndian32 (bytes + end + 4);
                if (chunk > size - end - 8)
                    return false;
                end += 8 + chunk;
            }
            header.end = end;
            return true;
        }

        /** The tempo events in tick order; the earliest gives the take's tempo (into `bpm`). */
        bool readTempoMap (const juce::MidiFile& file, const Header& header, TempoMap& map, double& bpm)
        {
            juce::MidiMessageSequence tempoEvents;
            file.findAllTempoEvents (tempoEvents);
            tempoEvents.sort();
            const double ticksPerQuarter = (double) (header.division & 0x7fff);
            double secondsPerTick = header.smpteTicksPerSecond > 0.0 ? 1.0 / header.smpteTicksPerSecond : 0.5 / ticksPerQuarter;
            map.changes.push_back ({ 0.0, 0.0, secondsPerTick });
            bool tempoFound = false;
            for (const auto* holder : tempoEvents)
            {
                const auto& m = holder->message;
                if (m.getMetaEventLength() != 3)
                    return false;
                const double secondsPerQuarter = m.getTempoSecondsPerQuarterNote();
                if (! (secondsPerQuarter > 0.0))
                    return false;
                if (! tempoFound)
                    bpm = 60.0 / secondsPerQuarter;
                tempoFound = true;
                if (header.smpteTicksPerSecond > 0.0)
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
            return true;
        }

        /** Pairs one track's note-ons and note-offs into `events`; an error text refuses the file. */
        std::optional<juce::String> readTrackNotes (const juce::MidiMessageSequence& track, const TempoMap& map,
                                                    std::vector<NoteEvent>& events)
        {
            std::array<int, 16 * 128> open;
            open.fill (-1);
            const size_t firstOfTrack = events.size();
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
                    return unreadableMessage;

                const int key = (m.getChannel() - 1) * 128 + m.getNoteNumber();
                if (int& index = open[(size_t) key]; index >= 0)
                {
                    // A second note-on of a sounding note ends the first one, as the framework pairs them.
                    events[(size_t) index].endSec = time;
                    closed[(size_t) index - firstOfTrack] = true;
                    index = -1;
                }
                if (! m.isNoteOn()) // a note-on with velocity 0 is a note-off
                    continue;

                if (events.size() >= maxNotes)
                    return tooManyNotesMessage;
                NoteEvent e;
                e.startSec = time;
                e.endSec = -1.0;
                e.note = m.getNoteNumber();
                e.velocity = juce::jlimit (1, 127, (int) m.getVelocity());
                e.slot = -1;
                open[(size_t) key] = (int) events.size();
                events.push_back (e);
                closed.push_back (false);
            }

            for (size_t i = firstOfTrack; i < events.size(); ++i)
                if (! closed[i - firstOfTrack])
                    events[i].endSec = events[i].startSec + 0.25;
            return std::nullopt;
        }

        /** Beatbox mapping and the shortest length, after pairing, as the take expects. */
        std::vector<NoteEvent> asTakeEvents (const std::vector<NoteEvent>& paired, const std::array<int, 6>* slotNotes)
        {
            std::vector<NoteEvent> events;
            events.reserve (paired.size());
            for (auto e : paired)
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
            return events;
        }
    }

    MidiImportResult readBytes (const void* data, size_t size, const std::array<int, 6>* slotNotes)
    {
        if (size > (size_t) maxFileBytes)
            return refuse (tooLargeMessage);
        if (data == nullptr || size < 14)
            return refuse();

        Header header;
        if (! readHeader (static_cast<const juce::uint8*> (data), size, header))
            return refuse();

        juce::MemoryInputStream stream (data, header.end, false);
        juce::MidiFile file;
        if (! file.readFrom (stream, false))
            return refuse();

        MidiImportResult result;
        result.ok = true;
        TempoMap map;
        if (! readTempoMap (file, header, map, result.bpm))
            return refuse();

        for (int t = 0; t < file.getNumTracks(); ++t)
            if (const auto error = readTrackNotes (*file.getTrack (t), map, result.events))
                return refuse (*error);

        result.events = asTakeEvents (result.events, slotNotes);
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
