/*
 * Turns note events into a standard MIDI file and puts it on disk under a name not yet taken.
 * exportMidiFile drives the chain: it finds the folder, picks the dated name, builds the file in
 * memory, serialises it, then hands the bytes to writeFileSafely. Times are in seconds until
 * buildMidiFile converts them to ticks, after overlaps on one pitch have been resolved. A failure
 * in the folder or write step comes back as an empty File plus a message; no state is kept between
 * calls.
 */
#include "engine/take/MidiFileWriter.h"
#include "engine/take/Quantize.h"
#include "engine/state/UserFolders.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace midiwriter
{
    // Divides by bpm for the tempo event, so the caller must pass a finite tempo above zero;
    // exportMidiFile checks this first.
    juce::MidiFile buildMidiFile (const std::vector<NoteEvent>& events, double bpm, double originSec)
    {
        // Takes the first event in list order, not the earliest in time; if a later entry starts
        // sooner, its tick is negative and the shift below absorbs it.
        if (originSec < 0.0 && ! events.empty())
            originSec = events.front().startSec;

        // At 120 BPM, a time 0.5 s after the origin gives 0.5 * 120 / 60 * 960 = 960 ticks, one
        // quarter note.
        const auto toTick = [bpm, originSec] (double t) { return (t - originSec) * bpm / 60.0 * ticksPerQuarter; };

        // All notes go to one channel: a note struck again while it sounds (two channels of an
        // imported file, hits that quantize together) ends there, and the new one keeps its own
        // end. Left to the framework's pairing, the old note-off would end the new note early and
        // a stray note-off would follow.
        std::vector<NoteEvent> notes (events);
        // The pass below needs start order. Stability matters for equal starts: the event later in
        // the list counts as the later strike, and is the one kept.
        std::stable_sort (notes.begin(), notes.end(), [] (const NoteEvent& a, const NoteEvent& b) { return a.startSec < b.startSec; });
        // For each pitch, the index in notes of its latest strike, or -1 before the first one.
        std::array<int, 128> sounding;
        sounding.fill (-1);
        std::vector<bool> dropped (notes.size(), false);
        for (size_t i = 0; i < notes.size(); ++i)
        {
            int& previous = sounding[(size_t) (notes[i].note & 0x7f)];
            if (previous >= 0 && notes[(size_t) previous].endSec > notes[i].startSec)
            {
                // A note 60 lasting 0.0 to 1.0 s, struck again at 0.5 s, now ends at 0.5 s. If
                // both start together the earlier one is left with no length and is dropped.
                notes[(size_t) previous].endSec = notes[i].startSec;
                dropped[(size_t) previous] = ! (notes[(size_t) previous].endSec > notes[(size_t) previous].startSec);
            }
            previous = (int) i;
        }

        // Whole ticks, rounded as every take tool rounds. A note quantized to just before the
        // origin (a selection that starts between grid lines) has a negative tick: the whole
        // file moves by that much, so the first note falls on tick 0 with the tempo and every
        // later event keeps its distance to it.
        double earliest = 0.0;
        // Starting from 0 means the file is only ever moved later. A first note at tick 480 keeps
        // its lead, while one at -240 moves everything by 240.
        for (size_t i = 0; i < notes.size(); ++i)
            if (! dropped[i])
                earliest = std::min (earliest, roundHalfAway (toTick (notes[i].startSec)));
        // Rounds before subtracting; earliest is already whole, so the result is too, and
        // distances between rounded ticks do not change.
        const auto tickOf = [&toTick, earliest] (double t) { return roundHalfAway (toTick (t)) - earliest; };

        juce::MidiMessageSequence track;
        // MIDI stores tempo as whole microseconds per quarter note: 120 BPM gives 500000.
        track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / bpm)), 0.0);
        for (size_t i = 0; i < notes.size(); ++i)
        {
            if (dropped[i])
                continue; // struck twice at once: the later one sounds
            const auto& e = notes[i];
            const int note = e.note & 0x7f;
            // The sequence places an event after those already at the same time. Adding notes in
            // start order therefore puts the note-off of a shortened note before the note-on that
            // cut it.
            track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) juce::jlimit (0, 127, e.velocity)), tickOf (e.startSec));
            track.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), tickOf (e.endSec));
        }
        track.updateMatchedPairs();

        juce::MidiFile file;
        file.setTicksPerQuarterNote (ticksPerQuarter);
        file.addTrack (track);
        return file;
    }

    juce::MemoryBlock toBytes (const juce::MidiFile& file)
    {
        juce::MemoryOutputStream stream;
        file.writeTo (stream, 1);
        return stream.getMemoryBlock();
    }

    bool writeFileSafely (const juce::MemoryBlock& bytes, const juce::File& target, juce::String& error)
    {
        return writeFileSafely (bytes, target, error, [] (const juce::File& file) -> std::unique_ptr<juce::OutputStream>
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
            // A FileOutputStream that could not open its file still constructs, so the failure is
            // turned into the null that the other overload tests for.
            if (! stream->openedOk())
                return nullptr;
            return stream;
        });
    }

    bool writeFileSafely (const juce::MemoryBlock& bytes, const juce::File& target, juce::String& error, const StreamOpener& open)
    {
        const auto failed = [&error, &target]
        {
            error = "Impossible d'ecrire le fichier " + target.getFileName() + " (disque plein ou dossier protege).";
            return false;
        };

        if (target == juce::File() || ! target.getParentDirectory().createDirectory())
            return failed();

        // A sibling sits in the target's own folder, so the final move does not have to carry data
        // from another volume.
        const auto temporary = target.getSiblingFile ("." + target.getFileName() + ".part");
        // FileOutputStream appends to an existing file, so a leftover from an interrupted write
        // would end up in front of the new bytes.
        temporary.deleteFile();
        {
            auto stream = open (temporary);
            if (stream == nullptr)
            {
                temporary.deleteFile();
                return failed();
            }
            bool written = stream->write (bytes.getData(), bytes.getSize());
            // Small writes may sit in the stream's buffer, so a full disk can show up only at the
            // flush. The status is therefore read after it.
            stream->flush();
            if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (stream.get()))
                written = written && fileStream->getStatus().wasOk();
            // Closes the file before it is measured, moved or deleted; Windows can refuse to move
            // or delete a file that is still open.
            stream.reset();
            if (! written)
            {
                temporary.deleteFile();
                return failed();
            }
        }

        // The size check also covers streams that are not a FileOutputStream, whose status cannot
        // be read above.
        if (temporary.getSize() != (juce::int64) bytes.getSize() || ! temporary.moveFileTo (target))
        {
            temporary.deleteFile();
            return failed();
        }
        return true;
    }

    juce::File uniqueDatedFile (const juce::File& folder, const juce::String& prefix, const juce::String& extension)
    {
        return uniqueDatedFile (folder, prefix, extension, juce::Time::getCurrentTime());
    }

    juce::File uniqueDatedFile (const juce::File& folder, const juce::String& prefix, const juce::String& extension,
                                juce::Time when)
    {
        // Hyphens separate the time fields because Windows does not allow colons in file names.
        const auto stamp = when.formatted ("%Y-%m-%d_%H-%M-%S");
        auto file = folder.getChildFile (prefix + stamp + extension);
        // The first name has no number; if it exists, "_1" is tried, then "_2", until one is free.
        for (int n = 1; file.exists(); ++n)
            file = folder.getChildFile (prefix + stamp + "_" + juce::String (n) + extension);
        return file;
    }
}

juce::File exportMidiFile (const std::vector<NoteEvent>& events, double bpm, double originSec, juce::String* error)
{
    // Written as a negated comparison so that a NaN tempo is refused too. This return leaves error
    // untouched, unlike the two below.
    if (events.empty() || ! (bpm > 0.0) || ! std::isfinite (bpm))
        return {};

    juce::String message;
    const auto folder = prepareExportFolder (message);
    if (folder == juce::File())
    {
        if (error != nullptr)
            *error = message;
        return {};
    }

    const auto target = midiwriter::uniqueDatedFile (folder, "Lumvo_", ".mid");
    if (! midiwriter::writeFileSafely (midiwriter::toBytes (midiwriter::buildMidiFile (events, bpm, originSec)), target, message))
    {
        if (error != nullptr)
            *error = message;
        return {};
    }
    return target;
}
