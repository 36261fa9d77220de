// WAV rendering of takes: format, rate, length with its tail, the peak limit, names, and writes
// that fail (a full disk, a take too long to hold in memory) without leaving a file behind.

#include "engine/TalvikProcessor.h"
#include "tests/support/BlockFeeder.h"
#include "tests/support/DrumKitMaterial.h"
#include "tests/unit/FakeInstrument.h"
#include "tests/unit/TestHelpers.h"
#include "engine/state/UserFolders.h"
#include "engine/take/WavRenderer.h"

#include <gtest/gtest.h>

namespace
{
    // A slot of -1 makes a melody note. A slot of 0 or more makes a drum hit, and the tests rely
    // on that difference to choose between a melody render and a beat render. Velocity and mute
    // keep their defaults until a test sets them.
    NoteEvent event (double start, double end, int note, int slot = -1)
    {
        NoteEvent e;
        e.startSec = start;
        e.endSec = end;
        e.note = note;
        e.slot = slot;
        return e;
    }

    // The defaults describe no valid file: when readInfo() finds no reader, the zero rate,
    // channels, bits and length and the true `floating` fail the checks made on them.
    struct WavInfo { double rate = 0.0; int channels = 0, bits = 0; juce::int64 length = 0; bool floating = true; };

    WavInfo readInfo (const juce::File& file)
    {
        juce::WavAudioFormat format;
        // The reader takes over the released stream, and the `true` has the stream deleted as well
        // if the format cannot read it.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        return { reader->sampleRate, (int) reader->numChannels, (int) reader->bitsPerSample, reader->lengthInSamples, reader->usesFloatingPointData };
    }

    // The default range, 0.0 to -1.0, takes in the whole take; a negative end stands for no end
    // limit.
    WavRenderRequest request (std::vector<NoteEvent> events, double rate, double start = 0.0, double end = -1.0)
    {
        WavRenderRequest r;
        r.events = std::move (events);
        r.sampleRate = rate;
        r.startSec = start;
        r.endSec = end;
        return r;
    }
}

struct LengthCase
{
    const char* name;
    WavRenderRequest request;
    // Expected length per channel, tail included, at the request's own sample rate.
    int samples;
    bool beatbox;
};

// Test names and failure messages show the case by its name.
void PrintTo (const LengthCase& c, std::ostream* os) { *os << c.name; }

class RenderLengths : public ::testing::TestWithParam<LengthCase> {};

// The render must succeed before its size is read, hence the ASSERT; the two channels are expected
// of melodies and beats alike.
TEST_P (RenderLengths, CountFromTheFirstEventWithATwoSecondTail)
{
    RenderedTake rendered;
    juce::String error;
    ASSERT_TRUE (wavrender::render (GetParam().request, rendered, error)) << error;
    EXPECT_EQ (rendered.audio.getNumChannels(), 2);
    EXPECT_EQ (rendered.audio.getNumSamples(), GetParam().samples);
    EXPECT_EQ (rendered.beatbox, GetParam().beatbox);
}

// Melody: first start 1.0 to last end 11.0 is 10 s, plus the 2 s tail, so 12 x 48000 = 576000. A
// beat runs to its last start instead: 0.5 to 8.5 plus 2 is 10 s, or 441000. The selection cuts
// both notes at its edges: 4.0 to 6.0 plus 2 is 4 s, or 176400. In the mixed take the first event
// is a drum hit, so the 30 s note adds nothing and only the tail remains: 2 x 44100 = 88200.
INSTANTIATE_TEST_SUITE_P (WavRenderer, RenderLengths, ::testing::Values (
    LengthCase { "melody_spanning_10s_at_48k", request ({ event (1.0, 3.0, 60), event (9.0, 11.0, 62) }, 48000.0), 576000, false },
    LengthCase { "beat_to_the_last_start", request ({ event (0.5, 0.6, 36, 0), event (8.5, 8.6, 38, 1) }, 44100.0), 441000, true },
    LengthCase { "selection_4_to_6", request ({ event (3.0, 4.5, 60), event (4.5, 7.0, 62) }, 44100.0, 4.0, 6.0), 176400, false },
    LengthCase { "the_first_event_chooses_the_kind", request ({ event (0.0, 0.1, 36, 0), event (0.0, 30.0, 60) }, 44100.0), 88200, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Two ways to have nothing: an empty list, and a selection from 4 to 6 s that the only note,
// ending at 2 s, never reaches.
TEST (WavRenderer, NothingToRender)
{
    RenderedTake rendered;
    juce::String error;
    EXPECT_FALSE (wavrender::render (request ({}, 44100.0), rendered, error));
    EXPECT_EQ (error, "Rien a exporter");
    EXPECT_FALSE (wavrender::render (request ({ event (1.0, 2.0, 60) }, 44100.0, 4.0, 6.0), rendered, error));
}

TEST (WavRenderer, ATakeTooLongToHoldFailsInsteadOfThrowing)
{
    RenderedTake rendered;
    juce::String error;
    // The span is 18001 s plus the tail, so 18003 x 48000 = 864144000 samples per channel. That
    // count still fits an int, but two channels of floats need about 6.9 GB, so it is the size in
    // memory that has to be refused.
    EXPECT_FALSE (wavrender::render (request ({ event (0.0, 1.0, 60), event (5.0 * 3600.0, 5.0 * 3600.0 + 1.0, 62) }, 48000.0), rendered, error));
    EXPECT_TRUE (error.isNotEmpty());
    // A failed render leaves the buffer empty, so a caller cannot take a partly filled one for a
    // result.
    EXPECT_EQ (rendered.audio.getNumSamples(), 0);
}

TEST (WavRenderer, PeakLimit)
{
    juce::AudioBuffer<float> loud (2, 1000);
    loud.clear();
    // The highest peak is negative and in the second channel, so the limiter has to compare
    // absolute values over both channels.
    loud.setSample (1, 500, -1.2f);
    loud.setSample (0, 10, 0.6f);
    wavrender::limitPeak (loud);
    EXPECT_FLOAT_EQ (loud.getMagnitude (0, 1000), 0.89f);
    // One gain, 0.89 / 1.2 = 0.742, applies to both channels and keeps their balance: 0.6 becomes
    // 0.445. A gain worked out per channel would have left 0.6 as it was.
    EXPECT_FLOAT_EQ (loud.getSample (0, 10), 0.6f * 0.89f / 1.2f);

    // A peak under the limit stays at 0.5: the limiter only turns down and never raises a quiet
    // take.
    juce::AudioBuffer<float> quiet (2, 1000);
    quiet.clear();
    quiet.setSample (0, 3, 0.5f);
    wavrender::limitPeak (quiet);
    EXPECT_FLOAT_EQ (quiet.getMagnitude (0, 1000), 0.5f);
}

TEST (WavRenderer, Writes24BitStereoAndReadsBack)
{
    juce::AudioBuffer<float> audio (2, 48000);
    // The channels differ, a sine against a constant, so swapped or merged channels would show
    // when read back.
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        audio.setSample (1, i, -0.25f);
    }
    const auto file = getDocumentsFolder().getChildFile ("round.wav");
    juce::String error;
    ASSERT_TRUE (wavrender::writeWav (audio, 48000.0, file, error)) << error;
    const auto info = readInfo (file);
    EXPECT_EQ (info.rate, 48000.0);
    EXPECT_EQ (info.channels, 2);
    EXPECT_EQ (info.bits, 24);
    EXPECT_FALSE (info.floating);
    EXPECT_EQ (info.length, 48000);

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> back (2, 48000);
    reader->read (&back, 0, 48000, 0, true, true);
    // Steps of 997 check 49 positions spread over the file. The tolerance of 1e-6 is about eight
    // 24-bit steps (1.2e-7 each), while a 16-bit step of 3e-5 would be too coarse for the sine.
    for (int i = 0; i < 48000; i += 997)
    {
        EXPECT_NEAR (back.getSample (0, i), audio.getSample (0, i), 1e-6);
        EXPECT_NEAR (back.getSample (1, i), -0.25f, 1e-6);
    }
}

TEST (WavRenderer, AFailingDiskLeavesNoFileAndSaysSo)
{
    juce::AudioBuffer<float> audio (2, 100000);
    audio.clear();
    const auto file = getDocumentsFolder().getChildFile ("full.wav");
    juce::String error;
    // writeWav() opens its output through this function, so the stream writes to a real file at
    // whatever path it is given, and anything left behind can be found on disk.
    const auto fullDisk = [] (const juce::File& f) -> std::unique_ptr<juce::OutputStream>
    {
        struct FailsAfterAFewBlocks : juce::OutputStream
        {
            explicit FailsAfterAFewBlocks (const juce::File& target) : disk (target) {}
            void flush() override { disk.flush(); }
            bool setPosition (juce::int64 p) override { return disk.setPosition (p); }
            juce::int64 getPosition() override { return disk.getPosition(); }
            // Refuses a write that would bring the position to 50000 bytes or more; the samples
            // alone need 100000 x 2 x 3 = 600000. The test is on position, not on bytes written so
            // far, so going back to rewrite a header near the start can still succeed, and the
            // failure has to be noticed from the sample writes.
            bool write (const void* d, size_t n) override { return disk.getPosition() + (juce::int64) n < 50000 && disk.write (d, n); }
            juce::FileOutputStream disk;
        };
        return std::make_unique<FailsAfterAFewBlocks> (f);
    };
    EXPECT_FALSE (wavrender::writeWav (audio, 44100.0, file, error, fullDisk));
    EXPECT_TRUE (error.startsWith ("Impossible d'ecrire"));
    EXPECT_FALSE (file.exists());
    // Neither a file under the final name nor a hidden temporary one ending in .part may remain;
    // findChildFiles lists hidden files too unless told to ignore them.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "full*").size(), 0);
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*.part").size(), 0);
}

TEST (WavRenderer, TheProcessorExportsDatedFilesOfItsTake)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.takeEvents = { event (0.2, 0.7, 60), event (0.7, 1.2, 64) };
    const auto first = p.exportWav (0.0, -1.0);
    const auto second = p.exportWav (0.0, -1.0);
    ASSERT_TRUE (first.existsAsFile()) << p.lastTakeError;
    ASSERT_TRUE (second.existsAsFile());
    EXPECT_TRUE (first.getFileName().startsWith ("Lumvo_melodie_20")) << first.getFileName();
    // Two exports made one right after the other must get different names, or the second would
    // overwrite the first.
    EXPECT_NE (first, second);
    const auto info = readInfo (first);
    EXPECT_EQ (info.rate, 44100.0); // never prepared
    // From the first start at 0.2 to the last end at 1.2 is 1 s, plus the 2 s tail.
    EXPECT_EQ (info.length, (juce::int64) (3.0 * 44100.0));

    p.takeEvents = { event (0.0, 0.1, 36, 0), event (0.5, 0.6, 38, 1) };
    EXPECT_TRUE (p.exportWav (0.0, -1.0).getFileName().startsWith ("Lumvo_beat_20"));
    // Muted events are left out of the export, so a take with all of them muted counts as empty:
    // no file comes back and the reason is in lastTakeError.
    p.takeEvents[0].muted = p.takeEvents[1].muted = true;
    EXPECT_EQ (p.exportWav (0.0, -1.0), juce::File());
    EXPECT_EQ (p.lastTakeError, "Rien a exporter");
}

TEST (WavRenderer, TheRenderSoundsAsTheLoopPlaysTheTake)
{
    // The same take, played live by loop playback through the processor's synthesiser, and
    // rendered offline: both start at the first note and must carry the same sound.
    constexpr double rate = 48000.0;
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    // With the microphone off and silence fed in, the live output holds only what the loop plays.
    p.setParameterValue ("micOn", 0.0f);
    p.setParameterValue ("preset", 11.0f); // Brass: a filter envelope and detuned saws
    p.setParameterValue ("volume", 0.0f);
    p.prepareToPlay (rate, 512);
    p.takeEvents = { event (0.5, 0.9, 60), event (1.0, 1.3, 64), event (1.3, 1.8, 67), event (2.0, 2.6, 72), event (2.7, 3.0, 55) };
    for (auto& e : p.takeEvents)
        e.velocity = 90;

    const auto file = p.exportWav (0.0, -1.0);
    ASSERT_TRUE (file.existsAsFile()) << p.lastTakeError;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // 2.9 s is 139200 samples, short of the wrap at 144000 (a loop of 3.0 s) and well inside the
    // rendered file of 4.5 s.
    const int length = (int) (2.9 * rate); // the take's span, before the loop wraps
    juce::AudioBuffer<float> rendered (2, length);
    reader->read (&rendered, 0, length, 0, true, true);

    // The loop starts at the first note, 0.5 s, which is also where the render begins, so sample 0
    // is the same moment in both buffers.
    p.setLoopRegion (0.5, 3.5);
    juce::AudioBuffer<float> live (2, length);
    feedBlocks (p, FeedSignal::silence (length), BlockFeed (512), [&] (juce::AudioBuffer<float>& block, juce::MidiBuffer&, int done)
    {
        for (int c = 0; c < 2; ++c)
            live.copyFrom (c, done, block, c, 0, block.getNumSamples());
    });

    // Normalised correlation of the left channels: 1.0 means the same waveform whatever its level,
    // so scaling by the peak limit does no harm, while a shift in time or another timbre lowers
    // it. The sums of squares are checked first because silence would make the divisor zero.
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < length; ++i)
    {
        ab += (double) rendered.getSample (0, i) * live.getSample (0, i);
        aa += (double) rendered.getSample (0, i) * rendered.getSample (0, i);
        bb += (double) live.getSample (0, i) * live.getSample (0, i);
    }
    ASSERT_GT (aa, 0.0) << "the render is silent";
    ASSERT_GT (bb, 0.0) << "the loop is silent";
    EXPECT_GT (ab / std::sqrt (aa * bb), 0.999);
}

TEST (WavRenderer, ALoudRenderIsScaledToItsPeakLimit)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.setParameterValue ("preset", 10.0f); // Organ: eight voices at once
    for (int i = 0; i < 8; ++i)
    {
        p.takeEvents.push_back (event (0.0, 1.0, 36 + 7 * i));
        p.takeEvents.back().velocity = 127;
    }
    RenderedTake unlimited;
    juce::String error;
    // This request bypasses the processor, so it has to repeat the preset set above.
    WavRenderRequest request;
    request.events = p.takeEvents;
    request.preset = 10;
    request.sampleRate = 44100.0;
    ASSERT_TRUE (wavrender::render (request, unlimited, error)) << error;
    // render() applies the peak limit itself, despite the variable's name. As the limiter never
    // raises a level, a peak of exactly 0.89 shows that the eight voices went over it.
    EXPECT_NEAR (unlimited.audio.getMagnitude (0, unlimited.audio.getNumSamples()), 0.89f, 1e-6f);

    // Read back from the file: 24-bit, so within one step of the limit.
    const auto file = p.exportWav (0.0, -1.0);
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> back (2, (int) reader->lengthInSamples);
    reader->read (&back, 0, back.getNumSamples(), 0, true, true);
    EXPECT_NEAR (back.getMagnitude (0, back.getNumSamples()), 0.89f, 1e-4f);
}

TEST (WavRenderer, ABeatRenderPlaysTheSlotsUserSamples)
{
    const juce::File kick (juce::String (drumkit::root) + "The Black Pearl 1.0/PearlKick-Hard.wav");
    if (! kick.existsAsFile())
        GTEST_SKIP() << "the recorded kits are missing " << drumkit::package;

    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    ASSERT_TRUE (p.loadSlotSample (2, kick)); // the slot's sound becomes its sample
    p.takeEvents = { event (0.0, 0.1, 42, 2) };
    p.takeEvents[0].velocity = 127;
    const auto file = p.exportWav (0.0, -1.0);
    ASSERT_TRUE (file.existsAsFile()) << p.lastTakeError;

    juce::AudioFormatManager formats;
    // Without registered formats the manager has no reader to offer for either file.
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> rendered (formats.createReaderFor (file)), source (formats.createReaderFor (kick));
    ASSERT_TRUE (rendered != nullptr && source != nullptr);
    // Compares at most 4000 samples, or the whole recording if it is shorter. The buffers are
    // matched index by index with no resampling, so a late start or a changed playback speed would
    // lower the correlation.
    const int n = (int) juce::jmin ((juce::int64) 4000, source->lengthInSamples);
    juce::AudioBuffer<float> a (2, n), b (2, n);
    rendered->read (&a, 0, n, 0, true, true);
    source->read (&b, 0, n, 0, true, true);

    // The render is the recording itself (scaled), from the first sample.
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < n; ++i)
    {
        ab += (double) a.getSample (0, i) * b.getSample (0, i);
        aa += (double) a.getSample (0, i) * a.getSample (0, i);
        bb += (double) b.getSample (0, i) * b.getSample (0, i);
    }
    ASSERT_GT (aa, 0.0) << "the render is silent";
    EXPECT_GT (ab / std::sqrt (aa * bb), 0.99);
}

TEST (WavRenderer, AHostedInstrumentThatCannotBeOpenedAgainLeavesTheMelodyToTheSynthesiserAndSaysSo)
{
    // The live instance is no plug-in file any format can open a second time: the render must
    // neither play through the live instance nor fail, and must say it used the built-in sound.
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (48000.0, 512);
    auto fake = std::make_unique<FakeInstrument>();
    // Ownership moves to the processor below; this pointer stays usable as long as the processor
    // keeps the instance, which the check after the export confirms.
    auto* live = fake.get();
    p.swapHostedInstrument (std::move (fake));
    p.setParameterValue ("source", 1.0f);
    p.takeEvents = { event (0.2, 0.7, 60), event (0.7, 1.2, 64) };

    const auto file = p.exportWav (0.0, -1.0);
    ASSERT_TRUE (file.existsAsFile()) << p.lastTakeError;
    EXPECT_TRUE (p.wavRenderNotice.startsWith ("Rendu avec le synthe integre")) << p.wavRenderNotice;
    EXPECT_EQ (p.hostedInstrument.get(), live);
    // No MIDI received and no samples processed: the export did not run the live instance at all.
    EXPECT_TRUE (live->received.empty());
    EXPECT_EQ (live->samplesProcessed, 0);

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> rendered (2, (int) reader->lengthInSamples);
    reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);
    // The notes fill the first second of the file: 0.2 to 1.2 in the take becomes 0 to 1.0 in the
    // render.
    EXPECT_GT (rendered.getRMSLevel (0, 0, 48000), 0.01f);
    // Looks at 0.1 s from 2.5 s on, inside the 3 s file and 1.5 s after the last note's end, when
    // a note left hanging would still be heard.
    EXPECT_LT (rendered.getMagnitude (0, (int) (2.5 * 48000.0), 4800), 0.01f) << "the synthesiser's notes ended";
}
