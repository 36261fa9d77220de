// User samples for the beatbox slots: real kit files in WAV, AIFF and FLAC, long and wide
// files cut to size, and damaged or crafted files refused without touching the slot.

#include "tests/unit/TestHelpers.h"
#include "tests/support/VoiceRendering.h"
#include "engine/TalvikProcessor.h"

#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    // Paths are built by plain concatenation with this string, so the trailing slash has to stay.
    const juce::String kits = "/usr/share/hydrogen/data/drumkits/";

    // Slots count from 0 but parameter ids from 1, so slot 1 reads "bbSound2". The looked-up
    // pointer is dereferenced directly, so pass only slots that have such a parameter.
    int soundChoice (TalvikProcessor& p, int slot)
    {
        return (int) p.parameters.getRawParameterValue ("bbSound" + juce::String (slot + 1))->load();
    }

    // A gtest ASSERT returns from the function it stands in, which is why this helper returns
    // void. A failed write marks the calling test as failed but does not stop it.
    void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.deleteFile();
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // Writes the low `bytes` bytes of the value, lowest first, as RIFF fields require: 44100
    // (0xAC44) in 4 bytes becomes 44 AC 00 00. Higher bytes are dropped silently. Keep `bytes` at
    // 4 or less, since shifting a 32-bit value by 32 is undefined.
    void appendLE (juce::MemoryBlock& block, juce::uint32 value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
        {
            const char c = (char) ((value >> (8 * i)) & 0xff);
            block.append (&c, 1);
        }
    }

    // strlen leaves out the terminating zero, which would otherwise shift the fields that follow a
    // chunk id.
    void appendText (juce::MemoryBlock& block, const char* text) { block.append (text, strlen (text)); }

    /** A WAV header with the given format and a data chunk that claims `dataBytes`, followed by
        `actualBytes` bytes of silence: 44 + actualBytes bytes in all. */
    juce::MemoryBlock craftedWav (int channels, juce::uint32 rate, int bits, juce::uint32 dataBytes, int actualBytes)
    {
        juce::MemoryBlock b;
        appendText (b, "RIFF");
        // 36 counts what lies between this field and the audio: 4 for WAVE, 8 + 16 for the fmt
        // chunk and 8 for the data header. The unsigned sum may wrap: a claim of 0xfffffff0 gives
        // 20 here, while the data chunk still carries the full claim.
        appendLE (b, 36 + dataBytes, 4);
        appendText (b, "WAVEfmt ");
        appendLE (b, 16, 4);
        appendLE (b, 1, 2);
        appendLE (b, (juce::uint32) channels, 2);
        appendLE (b, rate, 4);
        appendLE (b, rate * (juce::uint32) (channels * bits / 8), 4);
        // The field has two bytes, so very wide frames lose their high bits: 65535 channels of 16
        // bits make 131070 bytes, stored as 65534. The channel count itself still fits its own
        // field.
        appendLE (b, (juce::uint32) (channels * bits / 8), 2);
        appendLE (b, (juce::uint32) bits, 2);
        appendText (b, "data");
        appendLE (b, dataBytes, 4);
        juce::MemoryBlock zeros ((size_t) actualBytes, true);
        b.append (zeros.getData(), zeros.getSize());
        return b;
    }

    /** An AIFF file whose COMM chunk claims `frames` frames of the given shape while the file
        holds none. */
    juce::MemoryBlock craftedAiff (juce::uint32 frames, juce::uint32 channels = 2, juce::uint32 bits = 16)
    {
        // AIFF numbers are big-endian, so this is appendLE with the highest byte first.
        auto appendBE = [] (juce::MemoryBlock& block, juce::uint32 value, int bytes)
        {
            for (int i = bytes - 1; i >= 0; --i)
            {
                const char c = (char) ((value >> (8 * i)) & 0xff);
                block.append (&c, 1);
            }
        };
        juce::MemoryBlock b;
        appendText (b, "FORM");
        // 4 for the AIFF id, 26 for COMM (8 of header, 18 of content) and 16 for SSND (8 of
        // header, 8 of content).
        appendBE (b, 4 + 26 + 16, 4);
        appendText (b, "AIFFCOMM");
        appendBE (b, 18, 4);
        appendBE (b, channels, 2);
        appendBE (b, frames, 4);
        appendBE (b, bits, 2);
        // AIFF holds the rate as a ten-byte extended float, which appendBE cannot produce from an
        // integer, hence the ready-made bytes.
        const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        b.append (rate44100, 10);
        appendText (b, "SSND");
        // These 8 bytes are just the offset and block size fields, so the file ends without audio
        // however many frames COMM claims.
        appendBE (b, 8, 4);
        appendBE (b, 0, 4);
        appendBE (b, 0, 4);
        return b;
    }

    // Each channel carries the same sine at its own level, 0.1 for the first, 0.2 for the second
    // and so on, so a test can tell from the peak which channel it got. The file is returned even
    // if no writer could be made; the caller then notices when loading.
    juce::File writeToneWav (const juce::File& file, double rate, int channels, double seconds)
    {
        // FileOutputStream appends to an existing file, so an old one must go first.
        file.deleteFile();
        juce::AudioBuffer<float> audio (channels, (int) (rate * seconds));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, 0.1f * (float) (c + 1) * (float) std::sin (0.05 * i));
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        // The writer owns the stream only once it has been created, so release() waits for the
        // null check; on failure the unique_ptr still frees the stream. The writer's destructor
        // completes the file before the caller gets to open it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) channels, 16, {}, 0));
        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        return file;
    }
}

// The position in the table is also the slot number, so the five files fill slots 0 to 4 of one
// processor and slot 5 stays empty for the name checks at the end.
TEST (UserSamples, RealKitFilesLoadIntoTheirSlot)
{
    struct Case { const char* file; int channels; double rate; int frames; };
    const Case cases[] = {
        { "The Black Pearl 1.0/PearlKick-Med.wav", 1, 44100, 19640 },
        { "ForzeeStereo/HiHatClosed-0.wav", 2, 48000, 96000 },
        { "BJA_Pacific/BD_08.aiff", 2, 44100, 31916 },
        { "rumpf_kit_z01_h2/beats_06-38.flac", 1, 48000, 30079 },
        { "HardElectro1/emptySample.flac", -1, 0, -1 },   // all zeros: loads like any sample
    };
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (48000.0, 512);
    for (int slot = 0; slot < 5; ++slot)
    {
        const auto& c = cases[slot];
        SCOPED_TRACE (c.file);
        const juce::File file (kits + c.file);
        // GTEST_SKIP returns from the whole test, so one missing kit file also leaves the later
        // cases and the name checks unrun.
        if (! file.existsAsFile())
            GTEST_SKIP() << "missing " << c.file << " (Debian package hydrogen-drumkits)";

        juce::String error;
        ASSERT_TRUE (p.loadSlotSample (slot, file, error)) << error;
        EXPECT_TRUE (error.isEmpty());
        const auto sample = p.drumMachine.getSlotSample (slot);
        ASSERT_NE (sample, nullptr);
        // A channel count of -1 switches off the shape and level checks; the silent file could not
        // pass the level check anyway.
        if (c.channels > 0)
        {
            EXPECT_EQ (sample->getNumChannels(), c.channels);
            EXPECT_EQ (sample->getNumSamples(), c.frames);
            // Samples keep the file's own rate and frame count: the first case still has 19640
            // frames at 44100 Hz although the processor runs at 48000.
            EXPECT_EQ (p.drumMachine.slotSampleRates[(size_t) slot], c.rate);
            EXPECT_GT (sample->getMagnitude (0, sample->getNumSamples()), 0.05f);
        }
        EXPECT_EQ (p.slotSamplePaths[slot], file.getFullPathName());
        EXPECT_EQ (p.getSlotSampleName (slot), file.getFileName()) << "the name, not the whole Linux path";
        EXPECT_EQ (soundChoice (p, slot), 8) << "the slot now plays \"Sample (WAV)\"";
    }
    // Slot 5 exists but holds nothing, while -1 and 6 lie just outside the range; all three must
    // give an empty name.
    EXPECT_EQ (p.getSlotSampleName (5), juce::String());
    EXPECT_EQ (p.getSlotSampleName (-1), juce::String());
    EXPECT_EQ (p.getSlotSampleName (6), juce::String());
}

// The file holds 20 s, or 882000 frames, of six channels. The cap is counted at the file's rate:
// 10 x 44100 = 441000 frames, not the 480000 that the processor's rate would give.
TEST (UserSamples, ALongWideFileKeepsTenSecondsAndTwoChannels)
{
    voicerendering::ScratchFolder scratch;
    ASSERT_NE (scratch.folder, juce::File());
    const auto file = writeToneWav (scratch.folder.getChildFile ("long six.wav"), 44100.0, 6, 20.0);

    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (48000.0, 512);
    juce::String error;
    ASSERT_TRUE (p.loadSlotSample (2, file, error)) << error;
    const auto sample = p.drumMachine.getSlotSample (2);
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->getNumChannels(), 2);
    EXPECT_EQ (sample->getNumSamples(), 441000);
    // The second channel was written with a peak of 0.2 and the first with 0.1, so a swapped or
    // duplicated channel would miss this range. At 0.05 radians a frame, 1000 frames cover almost
    // eight cycles, enough to reach the peak.
    EXPECT_NEAR (sample->getMagnitude (1, 0, 1000), 0.2f, 0.01f) << "the second channel is the file's second";

    // Triggered at 48 kHz it steps through the file at 44.1 / 48.
    p.drumMachine.trigger (2, userSampleSound, 1.0f, 0);
    // 44100 / 48000 = 0.91875. This is the first trigger on a new processor, so the test looks for
    // it in voice 0.
    EXPECT_DOUBLE_EQ (p.drumMachine.voices[0].playStep, 0.91875);
}

// Slot 1 is loaded and its sound changed first; then each bad file must fail with a message and
// leave the sample, path, sound choice and the other slots alone.
TEST (UserSamples, UnusableFilesAreRefusedAndTheSlotStaysAsItWas)
{
    voicerendering::ScratchFolder scratch;
    ASSERT_NE (scratch.folder, juce::File());
    const auto dir = scratch.folder;

    // Files are made when `make` is called inside the loop. The default slot is 1, the one already
    // filled, so a load that wrote before refusing would show; only the last two cases replace it.
    struct Case { const char* name; std::function<juce::File()> make; int slot = 1; };
    // Some cases sit just past a limit: the one-frame WAV has 2 bytes of 16-bit mono, and the
    // 2000-channel one has 6000 bytes a frame, so its 18000 bytes are three complete frames. The 1
    // Hz and 2 MHz files hold 1000 real frames each, leaving only the rate to object to.
    const std::vector<Case> cases = {
        { "a missing file", [&] { return dir.getChildFile ("absent.wav"); } },
        { "a folder", [&] { auto f = dir.getChildFile ("folder.wav"); f.createDirectory(); return f; } },
        { "text named .wav", [&] { auto f = dir.getChildFile ("text.wav"); f.replaceWithText ("pas du son"); return f; } },
        { "a 100-byte WAV claiming 4 GB", [&] { auto f = dir.getChildFile ("huge.wav"); writeBytes (f, craftedWav (2, 44100, 16, 0xfffffff0u, 56)); return f; } },
        { "a WAV claiming 1 GB at 384 kHz", [&] { auto f = dir.getChildFile ("fast.wav"); writeBytes (f, craftedWav (1, 384000, 32, 1u << 30, 56)); return f; } },
        { "an AIFF claiming 4 billion frames", [&] { auto f = dir.getChildFile ("huge.aiff"); writeBytes (f, craftedAiff (0xfffffff0u)); return f; } },
        { "an AIFF of 0-bit samples", [&] { auto f = dir.getChildFile ("zero.aiff"); writeBytes (f, craftedAiff (3, 2, 0)); return f; } },
        { "a WAV of 2000 channels", [&] { auto f = dir.getChildFile ("wide.wav"); writeBytes (f, craftedWav (2000, 44100, 24, 18000, 18000)); return f; } },
        { "a WAV of one frame", [&] { auto f = dir.getChildFile ("one.wav"); writeBytes (f, craftedWav (1, 44100, 16, 2, 2)); return f; } },
        { "a WAV of no frame", [&] { auto f = dir.getChildFile ("none.wav"); writeBytes (f, craftedWav (1, 44100, 16, 0, 0)); return f; } },
        { "a rate of 1 Hz", [&] { auto f = dir.getChildFile ("slow.wav"); writeBytes (f, craftedWav (1, 1, 16, 2000, 2000)); return f; } },
        { "a rate of 2 MHz", [&] { auto f = dir.getChildFile ("quick.wav"); writeBytes (f, craftedWav (1, 2000000, 16, 2000, 2000)); return f; } },
        { "a slot out of range", [&] { return juce::File (kits + "The Black Pearl 1.0/PearlKick-Med.wav"); }, 6 },
        { "a negative slot", [&] { return juce::File (kits + "The Black Pearl 1.0/PearlKick-Med.wav"); }, -1 },
    };

    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (44100.0, 512);
    const juce::File good (kits + "The Black Pearl 1.0/PearlSnare-Med.wav");
    ASSERT_TRUE (p.loadSlotSample (1, good));
    // Loading set the choice to 8. Moving it to 4 exposes a refused load that still selects the
    // sample sound.
    p.setParameterValue ("bbSound2", 4.0f);   // the user picked another sound since
    const auto before = p.drumMachine.getSlotSample (1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.make();
        // Declared inside the loop so that a message from an earlier case cannot satisfy the
        // check.
        juce::String error;
        EXPECT_FALSE (p.loadSlotSample (c.slot, file, error));
        EXPECT_TRUE (error.isNotEmpty()) << "no message for the user";
        EXPECT_EQ (p.drumMachine.getSlotSample (1), before);
        EXPECT_EQ (p.slotSamplePaths[1], good.getFullPathName());
        EXPECT_EQ (soundChoice (p, 1), 4);
        // Catches an out-of-range slot number that ends up clamped or wrapped onto another slot.
        for (const int other : { 0, 2, 3, 4, 5 })
            EXPECT_EQ (p.drumMachine.getSlotSample (other), nullptr);
    }
}

// The message must quote the header's own count. 65535 is the most a 16-bit field can hold, and
// 40000 is above the signed 16-bit limit, so reading the field as signed would show -25536
// instead.
TEST (UserSamples, AFileOfTooManyChannelsIsToldTheNumberItsHeaderDeclares)
{
    voicerendering::ScratchFolder scratch;
    ASSERT_NE (scratch.folder, juce::File());
    const struct { const char* name; juce::MemoryBlock bytes; const char* expected; } table[] = {
        { "wide.wav", craftedWav (2000, 44100, 24, 18000, 18000), "(24 bits, 2000 canaux) : wide.wav" },
        { "widest.wav", craftedWav (65535, 44100, 16, 18000, 18000), "(16 bits, 65535 canaux) : widest.wav" },
        { "wider.wav", craftedWav (40000, 44100, 16, 18000, 18000), "(16 bits, 40000 canaux) : wider.wav" },
        { "widest.aiff", craftedAiff (3, 65535, 16), "(16 bits, 65535 canaux) : widest.aiff" },
    };
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        const auto file = scratch.folder.getChildFile (row.name);
        writeBytes (file, row.bytes);
        juce::String error;
        EXPECT_FALSE (p.loadSlotSample (0, file, error));
        EXPECT_EQ (error, juce::String ("Format d'echantillons non pris en charge ") + row.expected);
    }
}

// Loading and refusing are both accepted here; the result only decides which checks run.
TEST (UserSamples, DamagedRecordingsNeverCrashOrOverrun)
{
    // Real kit files cut short or with their audio overwritten: the framework's readers decode
    // what they can. Whatever they give, the call returns, the sample stays within its caps, and
    // a file that is refused leaves a French reason.
    voicerendering::ScratchFolder scratch;
    ASSERT_NE (scratch.folder, juce::File());
    // A `keep` of 0 means the file keeps its full length.
    struct Case { const char* name; const char* source; size_t keep; bool scramble; };
    const Case cases[] = {
        { "a FLAC cut after its header", "rumpf_kit_z01_h2/beats_01-21.flac", 200, false },
        { "a FLAC cut in its middle", "rumpf_kit_z01_h2/beats_01-21.flac", 20000, false },
        { "a FLAC whose frames are noise", "rumpf_kit_z01_h2/beats_01-21.flac", 0, true },
        { "an AIFF cut in its middle", "BJA_Pacific/SN_06.aiff", 5000, false },
        { "an AIFF whose header is noise", "BJA_Pacific/SN_06.aiff", 0, true },
        { "a WAV cut in its middle", "The Black Pearl 1.0/PearlSnare-Med.wav", 3001, false },
    };
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    p.prepareToPlay (48000.0, 512);
    // The fixed seed gives the same noise on each run. The cases share one generator, so
    // reordering them changes the bytes each one gets.
    std::mt19937 rng (5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock bytes;
        if (! juce::File (kits + c.source).loadFileAsData (bytes))
            GTEST_SKIP() << "missing " << c.source << " (Debian package hydrogen-drumkits)";
        // jmin stops setSize from growing a file shorter than `keep`, which would add
        // uninitialised bytes.
        if (c.keep > 0)
            bytes.setSize (juce::jmin (c.keep, bytes.getSize()));
        // Noise starts at byte 12 in an AIFF, keeping the FORM id, size and AIFF id, and at byte
        // 8192 in a FLAC, so the start of the file still identifies its format.
        if (c.scramble)
            for (size_t i = juce::String (c.source).endsWith (".flac") ? 8192 : 12; i < bytes.getSize(); ++i)
                static_cast<char*> (bytes.getData())[i] = (char) (rng() & 0xff);
        // The pointer difference gives the index of the case, so names stay distinct. This works
        // only while the loop variable is a reference into the array.
        const auto file = scratch.folder.getChildFile (juce::String ("damaged-") + juce::String ((int) (&c - cases)) + juce::File (c.source).getFileExtension());
        writeBytes (file, bytes);

        juce::String error;
        const bool loaded = p.loadSlotSample (3, file, error);
        if (loaded)
        {
            const auto sample = p.drumMachine.getSlotSample (3);
            ASSERT_NE (sample, nullptr);
            // Ten seconds at 48 kHz, the upper bound for any source rate up to that.
            EXPECT_LE (sample->getNumSamples(), 10 * 48000);
            EXPECT_LE (sample->getNumChannels(), 2);
        }
        else
        {
            EXPECT_TRUE (error.isNotEmpty());
        }
        std::cout << "[ sample ] " << c.name << ": " << (loaded ? "loaded, " + juce::String (p.drumMachine.getSlotSample (3)->getNumSamples()) + " frames" : "refused: " + error) << "\n";
    }
}
