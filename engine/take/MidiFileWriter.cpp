#include "MidiFileWriter.h"
#include "engine/UserFolders.h"

#include <cmath>

namespace midiwriter
{
    juce::MidiFile buildMidiFile (const std::vector<NoteEvent>& events, double bpm, double originSec)
    {
        if (originSec < 0.0 && ! events.empty())
            originSec = events.front().startSec;

        const auto toTick = [bpm, originSec] (double t) { return (t - originSec) * bpm / 60.0 * ticksPerQuarter; };

        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / bpm)), 0.0);
        for (const auto& e : events)
        {
            const int note = e.note & 0x7f;
            track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) juce::jlimit (0, 127, e.velocity)), toTick (e.startSec));
            track.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), toTick (e.endSec));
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

        const auto temporary = target.getSiblingFile ("." + target.getFileName() + ".part");
        temporary.deleteFile();
        {
            auto stream = open (temporary);
            if (stream == nullptr)
            {
                temporary.deleteFile();
                return failed();
            }
            bool written = stream->write (bytes.getData(), bytes.getSize());
            stream->flush();
            if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (stream.get()))
                written = written && fileStream->getStatus().wasOk();
            stream.reset();
            if (! written)
            {
                temporary.deleteFile();
                return failed();
            }
        }

        if (temporary.getSize() != (juce::int64) bytes.getSize() || ! temporary.moveFileTo (target))
        {
            temporary.deleteFile();
            return failed();
        }
        return true;
    }

    juce::File uniqueDatedFile (const juce::File& folder, const juce::String& prefix, const juce::String& extension)
    {
        const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
        auto file = folder.getChildFile (prefix + stamp + extension);
        for (int n = 1; file.exists(); ++n)
            file = folder.getChildFile (prefix + stamp + "_" + juce::String (n) + extension);
        return file;
    }
}

juce::File exportMidiFile (const std::vector<NoteEvent>& events, double bpm, double originSec, juce::String* error)
{
    if (events.empty() || ! (bpm > 0.0) || ! std::isfinite (bpm))
        return {};

    juce::String message;
    const auto folder = getDocumentsFolder();
    if (folder == juce::File() || ! folder.createDirectory())
    {
        if (error != nullptr)
            *error = "Impossible de creer le dossier des exports.";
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
