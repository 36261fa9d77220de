/*
 * Turns a take's note events into a stereo WAV in two stages: a render into a float buffer in
 * memory, then a checked write to disk. The first event decides the kind of the whole render: a
 * slot of 0 or more goes to a drum machine, a negative one to a hosted instrument or the built-in
 * synthesiser. The three renderers share one time base, sample indexes counted from an origin, and
 * fill the same two-channel buffer block by block. Both stages set an error text on entry and
 * clear it just before returning true, so an early return already has its message.
 */
#include "engine/take/WavRenderer.h"
#include "engine/take/MidiFileWriter.h"
#include "engine/TalvikProcessor.h" // the drum machine type the processor plays
#include "engine/synth/BuiltInSynth.h"
#include "engine/state/UserFolders.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace wavrender
{
    namespace
    {
        /** Passes writes through to a file stream and remembers the first failure, so that a
            writer that owns its stream can still be checked after it is closed. */
        class CheckedStream : public juce::OutputStream
        {
        public:
            // The flag belongs to the caller and has to outlive this object: the writer deletes
            // the stream, and the result is read after that.
            CheckedStream (std::unique_ptr<juce::OutputStream> s, bool& failedFlag) : inner (std::move (s)), failed (failedFlag) {}
            // The body runs before the members are destroyed, so the last flush still has its
            // inner stream and can still set the flag.
            ~CheckedStream() override { flush(); }

            void flush() override
            {
                inner->flush();
                // flush() returns nothing, so a failed flush shows only in the file stream's
                // status. Another kind of stream reports failures through write and setPosition
                // alone.
                if (auto* file = dynamic_cast<juce::FileOutputStream*> (inner.get()); file != nullptr && file->getStatus().failed())
                    failed = true;
            }
            bool setPosition (juce::int64 pos) override
            {
                const bool ok = inner->setPosition (pos);
                // The flag only ever goes from false to true: a later success does not hide an
                // earlier failure.
                failed = failed || ! ok;
                return ok;
            }
            juce::int64 getPosition() override { return inner->getPosition(); }
            bool write (const void* data, size_t bytes) override
            {
                const bool ok = inner->write (data, bytes);
                failed = failed || ! ok;
                return ok;
            }

        private:
            std::unique_ptr<juce::OutputStream> inner;
            bool& failed;
        };

        // Rounds to the nearest sample, counted from the origin: 1.5 s with an origin of 1.0 s at
        // 44100 Hz gives 22050. A time before the origin gives a negative index.
        int sampleOf (double time, double origin, double rate) { return (int) std::llround ((time - origin) * rate); }

        // Relies on the hits being in time order: one cursor moves forward through them, and the
        // first hit past the current block ends the search. Only start times count here; a hit's
        // end is not read.
        void renderDrums (const std::vector<NoteEvent>& hits, double origin, const WavRenderRequest& request, juce::AudioBuffer<float>& audio)
        {
            DrumMachine drums;
            drums.prepare (request.sampleRate);
            drums.stopAllVoices();
            if (request.liveDrums != nullptr)
                drums.copySampleSet (*request.liveDrums); // under the live machine's samples lock

            const int total = audio.getNumSamples();
            // Lives outside the block loop, so a hit triggered in one block is not triggered again
            // in the next.
            size_t next = 0;
            for (int blockStart = 0; blockStart < total; blockStart += blockSize)
            {
                const int length = std::min (blockSize, total - blockStart);
                for (; next < hits.size(); ++next)
                {
                    // A hit 0.02 s after the origin at 44100 Hz lands on sample 882. The first
                    // block ends at 512, so the loop breaks and keeps the hit; the second block
                    // triggers it at offset 882 - 512 = 370.
                    const int at = sampleOf (hits[next].startSec, origin, request.sampleRate);
                    if (at >= blockStart + length)
                        break;
                    // Clamped before it indexes the six entries of slotSounds. The offset passed
                    // below is floored at 0, so a hit from before this block would sound at its
                    // first sample.
                    const int slot = juce::jlimit (0, 5, hits[next].slot);
                    drums.trigger (slot, request.slotSounds[(size_t) slot], (float) juce::jlimit (0, 127, hits[next].velocity) / 127.0f,
                                   std::max (0, at - blockStart));
                }
                // A window onto the take's own memory, not a copy: what the drum machine renders
                // lands in place at blockStart. The last block may be shorter than blockSize.
                juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, blockStart, length);
                drums.render (view, length);
            }
        }

        /** Plays the notes through an offline plug-in instance in 512-sample blocks, each block's
            note-ons and note-offs at their offsets; channel 0 left, channel 1 (or 0 again) right. */
        void renderHosted (juce::AudioPluginInstance& instrument, const std::vector<NoteEvent>& notes, double origin,
                           const WavRenderRequest& request, juce::AudioBuffer<float>& audio)
        {
            // Buses, offline mode and rate are settled before prepareToPlay, where a plug-in sets
            // up its resources. The channel counts are read further down because enabling buses
            // can change them.
            instrument.enableAllBuses();
            instrument.setNonRealtime (true);
            instrument.setRateAndBufferSizeDetails (request.sampleRate, blockSize);
            instrument.prepareToPlay (request.sampleRate, blockSize);

            const int outputs = instrument.getTotalNumOutputChannels();
            // The plug-in processes in place, so one buffer has to hold the larger of its input
            // and output counts. An instrument with no input and 16 outputs gets 16 channels, of
            // which two at most reach the take.
            juce::AudioBuffer<float> work (juce::jmax (2, instrument.getTotalNumInputChannels(), outputs), blockSize);
            const int channel = juce::jlimit (1, 16, request.midiChannel);
            juce::MidiBuffer midi;

            const int total = audio.getNumSamples();
            for (int blockStart = 0; blockStart < total; blockStart += blockSize)
            {
                const int length = std::min (blockSize, total - blockStart);
                midi.clear();
                // Offs before ons at a shared sample: a repeated note is released, then struck again.
                for (const bool on : { false, true })
                    for (const auto& e : notes)
                    {
                        // Every block looks through all the notes, so their order does not matter
                        // here. A sample index falls in one block at most, so a note's start and
                        // end are each sent once; those outside the take are not sent.
                        const int at = sampleOf (on ? e.startSec : e.endSec, origin, request.sampleRate) - blockStart;
                        if (at < 0 || at >= length)
                            continue;
                        // The MIDI buffer keeps events of equal time in the order they were added,
                        // which is why the outer loop's order is enough to put releases first.
                        if (on)
                            midi.addEvent (juce::MidiMessage::noteOn (channel, e.note & 0x7f, (juce::uint8) juce::jlimit (0, 127, e.velocity)), at);
                        else
                            midi.addEvent (juce::MidiMessage::noteOff (channel, e.note & 0x7f, (juce::uint8) 0), at);
                    }

                juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), work.getNumChannels(), length);
                // Without the clear, the previous block's output would reach the plug-in as input.
                view.clear();
                instrument.processBlock (view, midi);
                // The plug-in has still processed the block; the take just keeps the silence it
                // was cleared to.
                if (outputs <= 0)
                    continue;
                audio.copyFrom (0, blockStart, view, 0, 0, length);
                audio.copyFrom (1, blockStart, view, outputs > 1 ? 1 : 0, 0, length);
            }
            instrument.releaseResources();
        }

        // Cuts the render at each change, so notes start and end on their exact sample and not on
        // a block boundary.
        void renderMelody (const std::vector<NoteEvent>& notes, double origin, const WavRenderRequest& request, juce::AudioBuffer<float>& audio)
        {
            BuiltInSynth synth;
            synth.prepare ((float) request.sampleRate);
            synth.setSettings (juce::jlimit (0, 16, request.preset), request.attack, request.release, request.cutoff,
                               request.resonance, request.glide);

            // Every start and end as a sample-stamped change, in time order; ends first at a shared sample,
            // so a note that ends where the next one starts is released before the new one starts.
            struct Change { juce::int64 sample; bool on; int note; float velocity; };
            std::vector<Change> changes;
            changes.reserve (notes.size() * 2);
            for (const auto& e : notes)
            {
                changes.push_back ({ sampleOf (e.startSec, origin, request.sampleRate), true, e.note & 0x7f, (float) juce::jlimit (0, 127, e.velocity) / 127.0f });
                changes.push_back ({ sampleOf (e.endSec, origin, request.sampleRate), false, e.note & 0x7f, 0.0f });
            }
            // Stable, so changes of the same kind on one sample, such as the starts of a chord,
            // reach the synthesiser in the order of the events.
            std::stable_sort (changes.begin(), changes.end(), [] (const Change& a, const Change& b)
                              { return a.sample != b.sample ? a.sample < b.sample : (! a.on && b.on); });

            const int total = audio.getNumSamples();
            size_t next = 0;
            while (next < changes.size() && changes[next].sample < 0)
                ++next; // before the selection: not played
            int done = 0;
            while (done < total)
            {
                const int blockEnd = std::min (total, done + blockSize);
                int position = done;
                // In the block from 512 to 1024, a change at 700 first renders 188 samples, then
                // is applied, and the last 324 samples are rendered after the loop. A second
                // change at 700 finds position already there and renders nothing in between.
                // Changes at or past the end of the buffer are not applied.
                for (; next < changes.size() && changes[next].sample < blockEnd; ++next)
                {
                    const int at = (int) changes[next].sample;
                    if (at > position)
                    {
                        synth.render (audio, position, at - position);
                        position = at;
                    }
                    if (changes[next].on)
                        synth.noteOn (changes[next].note, changes[next].velocity);
                    else
                        synth.releaseNote (changes[next].note);
                }
                if (blockEnd > position)
                    synth.render (audio, position, blockEnd - position);
                done = blockEnd;
            }
        }
    }

    // One gain for both channels keeps the stereo balance: a peak of 1.78 gives 0.89 / 1.78 = 0.5.
    // The gain is applied only above the limit, so silence never leads to a division by zero.
    void limitPeak (juce::AudioBuffer<float>& audio)
    {
        if (audio.getNumSamples() == 0)
            return;
        const float peak = audio.getMagnitude (0, audio.getNumSamples());
        if (peak > peakLimit)
            audio.applyGain (peakLimit / peak);
    }

    bool render (const WavRenderRequest& request, RenderedTake& out, juce::String& error)
    {
        error = nothingToExport;
        if (request.events.empty())
            return false;

        // A zero, negative or non-finite rate falls back to 44100. exportTakeWav repeats this
        // choice so that the file's header matches the samples.
        const double rate = request.sampleRate > 0.0 && std::isfinite (request.sampleRate) ? request.sampleRate : 44100.0;
        // Taken from the first event of the request, before the range is applied; events of the
        // other kind are left out below.
        const bool beatbox = request.events.front().slot >= 0;
        const bool wholeTake = request.endSec < 0.0;

        std::vector<NoteEvent> selected;
        // Chosen by start time, with the end of the range excluded: an event at 2.0 s belongs to
        // the range 2 to 4, not to 0 to 2.
        for (const auto& e : request.events)
            if ((e.slot >= 0) == beatbox && (wholeTake || (e.startSec >= request.startSec && e.startSec < request.endSec)))
                selected.push_back (e);
        if (selected.empty())
            return false;

        // A range keeps its own start as origin, so silence before its first event is kept. A
        // whole take starts at its first event instead.
        double origin = request.startSec, duration = request.endSec - request.startSec;
        if (wholeTake)
        {
            origin = selected.front().startSec;
            double last = 0.0;
            // A melody lasts until its latest note end, which need not be the last note's; drums
            // count starts and ring out in the tail. Notes from 1.0 to 3.0 s and from 1.2 to 1.5 s
            // give a duration of 2.0 s, so 4 s with the tail, or 176400 samples at 44100 Hz.
            for (const auto& e : selected)
                last = std::max (last, beatbox ? e.startSec : e.endSec);
            duration = last - origin;
        }

        // Worked out as a double and checked before the cast to int below. At 8 bytes per stereo
        // sample the cap allows 268435456 samples, about 101 minutes at 44100 Hz.
        const double samples = std::floor ((duration + tailSec) * rate);
        if (! std::isfinite (samples) || samples < 1.0 || samples * 2.0 * sizeof (float) > (double) maxBufferBytes)
        {
            error = "Prise trop longue pour un rendu WAV.";
            return false;
        }

        try
        {
            out.audio.setSize (2, (int) samples);
        }
        catch (const std::bad_alloc&)
        {
            error = "Memoire insuffisante pour le rendu WAV.";
            return false;
        }
        // setSize leaves the samples undefined; clearing gives silence wherever a renderer writes
        // nothing.
        out.audio.clear();
        out.beatbox = beatbox;

        // The copy carries the checked rate, so the renderers can use sampleRate as it is.
        WavRenderRequest atRate = request;
        atRate.sampleRate = rate;
        if (beatbox)
            renderDrums (selected, origin, atRate, out.audio);
        else
        {
            auto instrument = request.makeInstrument != nullptr ? request.makeInstrument (rate, blockSize) : nullptr;
            out.hosted = instrument != nullptr;
            if (instrument != nullptr)
                renderHosted (*instrument, selected, origin, atRate, out.audio);
            else
                renderMelody (selected, origin, atRate, out.audio);
        }

        limitPeak (out.audio);
        error.clear();
        return true;
    }

    bool writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& target, juce::String& error)
    {
        return writeWav (audio, sampleRate, target, error, [] (const juce::File& file) -> std::unique_ptr<juce::OutputStream>
        {
            // Writes are buffered, so a full disk may show only at a flush; the checked stream
            // looks at the status there.
            auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
            if (! stream->openedOk())
                return nullptr;
            return stream;
        });
    }

    bool writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& target, juce::String& error,
                   const StreamOpener& open)
    {
        error = "Impossible d'ecrire le fichier " + target.getFileName() + " (disque plein ou dossier protege).";
        if (target == juce::File() || audio.getNumChannels() < 2 || ! target.getParentDirectory().createDirectory())
            return false;

        // In the target's own folder, so the final move stays on one volume. "a.wav" is written as
        // ".a.wav.part", and the target's name appears only once the content is complete.
        const auto temporary = target.getSiblingFile ("." + target.getFileName() + ".part");
        // A file stream opens an existing file at its end, so a leftover would be appended to.
        temporary.deleteFile();

        // Declared outside the block because the stream holds a reference to it until the writer
        // is closed.
        bool failed = false;
        {
            auto inner = open (temporary);
            if (inner == nullptr)
            {
                temporary.deleteFile();
                return false;
            }
            auto* stream = new CheckedStream (std::move (inner), failed);
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, sampleRate, 2, 24, {}, 0));
            if (writer == nullptr)
            {
                delete stream; // the writer owns the stream only when it was created
                temporary.deleteFile();
                return false;
            }
            // Stops at the first failure, whether the writer returns false or the stream has set
            // the flag during an earlier chunk.
            for (int start = 0; start < audio.getNumSamples() && ! failed; start += 65536)
                if (! writer->writeFromAudioSampleBuffer (audio, start, std::min (65536, audio.getNumSamples() - start)))
                    failed = true;
            writer.reset(); // closing writes the final header: checked through the stream
        }

        // The move comes after the writer is closed, since the header is completed on closing and
        // an open file may refuse to move. After a failure it is not tried.
        if (failed || ! temporary.moveFileTo (target))
        {
            temporary.deleteFile();
            return false;
        }
        error.clear();
        return true;
    }
}

juce::File exportTakeWav (const WavRenderRequest& request, juce::String* error)
{
    RenderedTake rendered;
    juce::String message;
    if (! wavrender::render (request, rendered, message))
    {
        if (error != nullptr)
            *error = message;
        return {};
    }

    // Asked for only once there is audio to write.
    const auto folder = prepareExportFolder (message);
    if (folder == juce::File())
    {
        if (error != nullptr)
            *error = message;
        return {};
    }
    const double rate = request.sampleRate > 0.0 && std::isfinite (request.sampleRate) ? request.sampleRate : 44100.0;
    const auto target = midiwriter::uniqueDatedFile (folder, rendered.beatbox ? "Lumvo_beat_" : "Lumvo_melodie_", ".wav");
    if (! wavrender::writeWav (rendered.audio, rate, target, message))
    {
        if (error != nullptr)
            *error = message;
        return {};
    }
    return target;
}
