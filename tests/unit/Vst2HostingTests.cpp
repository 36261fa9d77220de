// The system's own VST2 host on real instruments that nobody here wrote (Debian's amsynth,
// Kars, Nekobi and ZynAddSubFX in /usr/lib/vst), on a fixture plug-in that reports what the
// host tells it, and on broken binaries that must be refused with a French error.

#include "tests/unit/PitchMeasure.h"
#include "tests/support/BlockFeeder.h"
#include "hosting/Vst2Instance.h"
#include "hosting/Vst2LiteFormat.h"
#include "platform/PluginFolders.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
    // Both values differ from the 44100 and 512 that the fixture reports from its entry point, so
    // a test can tell defaults from prepared settings. The expected strings further down spell out
    // 256 and must change along with blockSize.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    // getVst2Extension() gives no leading dot, so it is added here. LUMVO_VST2_FIXTURES must be
    // defined by the build as the folder of the fixture binaries.
    juce::File fixture (const char* name) { return juce::File (LUMVO_VST2_FIXTURES).getChildFile (juce::String ("fixture-") + name + "." + PluginFolders::getVst2Extension()); }

    // Returns null unless the file yields exactly one description. The result is a copy because
    // the OwnedArray deletes its own entries on return.
    std::unique_ptr<juce::PluginDescription> describe (Vst2LiteFormat& format, const juce::File& file)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, file.getFullPathName());
        return types.size() == 1 ? std::make_unique<juce::PluginDescription> (*types[0]) : nullptr;
    }

    // Describes, loads and prepares in that order, so callers can process audio straight away. The
    // format object is gone by the time the instance is returned. On failure the result is null
    // and `error` says which stage gave up.
    std::unique_ptr<Vst2Instance> load (const juce::File& file, juce::String& error)
    {
        Vst2LiteFormat format;
        auto description = describe (format, file);
        if (description == nullptr)
        {
            error = "no description";
            return nullptr;
        }
        auto instance = loadVst2Plugin (*description, sampleRate, blockSize, error);
        if (instance != nullptr)
            instance->prepareToPlay (sampleRate, blockSize);
        return instance;
    }

    /** Renders `seconds` of audio with a note held from the start (no note-off). */
    juce::AudioBuffer<float> renderNote (juce::AudioPluginInstance& instance, int note, double seconds)
    {
        // One second is 48000 frames, or 187.5 blocks, so the last block is only half needed.
        const int total = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> out (2, total);
        // Blocks have at least two channels, and more if the plug-in has more outputs; only the
        // first two are kept.
        const auto feed = BlockFeed (blockSize).withChannels (juce::jmax (2, instance.getTotalNumOutputChannels())).lastBlockWhole()
                              .withHostMidi ([note] (juce::MidiBuffer& midi, int start)
                              {
                                  // The callback runs for each block, so the note goes in only at
                                  // start 0; otherwise it would be struck again every 256 frames.
                                  if (start == 0)
                                      midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                              });
        feedBlocks (instance, FeedSignal::silence (total), feed, [&] (juce::AudioBuffer<float>& block, juce::MidiBuffer&, int start)
        {
            // The last block arrives whole but may overrun the output: for one second it starts at
            // 47872 and only 128 frames are copied.
            const int n = juce::jmin (blockSize, total - start);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, start, block, juce::jmin (c, block.getNumChannels() - 1), 0, n);
        });
        return out;
    }

    // Reads channels 0 and 1 without checking, so it needs a buffer with two channels, as
    // renderNote returns.
    float peakOf (const juce::AudioBuffer<float>& audio)
    {
        return juce::jmax (audio.getMagnitude (0, 0, audio.getNumSamples()), audio.getMagnitude (1, 0, audio.getNumSamples()));
    }

    // Reads back what the fixture reports about the host through its saved state: a 32-bit 1, a
    // 32-bit size, then that many bytes of text. Since each call takes a new snapshot, call it
    // again after further processing.
    juce::String chunkText (Vst2Instance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        juce::MemoryInputStream in (state, false);
        EXPECT_EQ (in.readInt(), 1);
        const int size = in.readInt();
        juce::MemoryBlock text;
        in.readIntoMemoryBlock (text, size);
        return text.toString();
    }

    // `name` is what the plug-in must report about itself and also becomes part of the test's
    // name, so it may contain only letters, digits and underscores.
    struct RealInstrument { const char* file; const char* name; bool checkPitch; };
    // gtest finds this by argument-dependent lookup, so it must stay in the same namespace as the
    // struct.
    void PrintTo (const RealInstrument& i, std::ostream* out) { *out << i.name; }
}

class RealVst2Instruments : public testing::TestWithParam<RealInstrument> {};

TEST_P (RealVst2Instruments, AreDescribedLoadedPlayedAndRoundTripTheirState)
{
    const juce::File file (juce::String ("/usr/lib/vst/") + GetParam().file);
    if (! file.existsAsFile())
        GTEST_SKIP() << "not installed: " << file.getFullPathName();

    Vst2LiteFormat format;
    auto description = describe (format, file);
    ASSERT_NE (description, nullptr);
    EXPECT_EQ (description->name, GetParam().name);
    EXPECT_TRUE (description->isInstrument);
    EXPECT_EQ (description->category, "Synth");
    EXPECT_EQ (description->pluginFormatName, "VST2");
    EXPECT_EQ (description->lastFileModTime.toMilliseconds(), file.getLastModificationTime().toMilliseconds());
    // The description has just been made from the unchanged file, so its stored time still
    // matches.
    EXPECT_FALSE (format.pluginNeedsRescanning (*description));

    juce::String error;
    auto instance = load (file, error);
    ASSERT_NE (instance, nullptr) << error;

    const auto audio = renderNote (*instance, 69, 1.0);
    EXPECT_GT (peakOf (audio), 0.01f) << "a held note 69 gives sound";
    if (GetParam().checkPitch)
    {
        // Note 69 is A4, 440 Hz. Measuring starts half a second in, past the attack. The 4 Hz
        // margin is about 16 cents, far less than the semitone to 415 or 466 Hz.
        EXPECT_NEAR (measureFundamentalHz (audio, sampleRate, (int) (0.5 * sampleRate), 4096), 440.0, 4.0);
    }

    // Save, disturb, restore: every parameter as saved. (Bytes are not compared: amsynth
    // writes an unnamed preset whose reader then takes the first parameter line as the name,
    // so its own chunk is not byte-stable; parameter 0 is left alone for the same reason.)
    auto* effect = instance->getEffect();
    // Reads the values from the plug-in's own effect structure, so the comparison does not pass
    // through the host's parameter objects. The pointer belongs to `instance` and is valid only
    // while that lives.
    auto parameterValues = [effect]
    {
        std::vector<float> values;
        for (int i = 0; i < effect->numParams; ++i)
            values.push_back (effect->getParameter (effect, i));
        return values;
    };
    const auto before = parameterValues();
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    // The version and size fields take 8 bytes, so anything above that is the plug-in's own data.
    ASSERT_GT (saved.getSize(), 8u);
    ASSERT_GT (effect->numParams, 2);
    // Moves parameters 1 to 4 at most. Each goes to 0.37, or to 0.71 if it already lies within
    // 0.01 of 0.37, so the value written always differs from the current one.
    for (int i = 1; i < juce::jmin (5, (int) effect->numParams); ++i)
        effect->setParameter (effect, i, std::abs (effect->getParameter (effect, i) - 0.37f) < 0.01f ? 0.71f : 0.37f);
    // Without a visible change, the comparison after restoring would prove nothing.
    ASSERT_NE (parameterValues(), before);
    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto after = parameterValues();
    // This has to be an ASSERT, because the loop below indexes both vectors by the size of one.
    ASSERT_EQ (after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR (after[i], before[i], 1.0e-4f) << "parameter " << i;
}

INSTANTIATE_TEST_SUITE_P (Debian, RealVst2Instruments, testing::Values (
    RealInstrument { "amsynth_vst.so", "amsynth", true },
    RealInstrument { "Kars-vst.so", "Kars", false },
    RealInstrument { "Nekobi-vst.so", "Nekobi", false },
    RealInstrument { "ZynAddSubFX.so", "ZynAddSubFX", false }),
    [] (const testing::TestParamInfo<RealInstrument>& param) { return std::string (param.param.name); });

// The fixture notes the host's answers at two moments, in its entry point and when opened, and
// hands them back as text in its state.
TEST (Vst2Host, AnswersThePluginAsTheHostItIs)
{
    juce::String error;
    auto instance = load (fixture ("good"), error);
    ASSERT_NE (instance, nullptr) << error;

    const auto text = chunkText (*instance);
    // In the entry point no instance is known yet: the defaults.
    for (const char* expected : { "entry.version=2400;", "entry.rate=44100;", "entry.block=512;",
                                  "entry.vendor=Lumvo Studio;", "entry.product=Lumvo Studio;", "entry.vendorVersion=1;",
                                  "entry.language=1;", "entry.time=0;", "entry.level=1;", "entry.canDo=111100;",
                                  "open.version=2400;", "open.canDo=111100;" })
        EXPECT_TRUE (text.contains (expected)) << expected << " in " << text;
    // Set by the prepareToPlay call in load(), replacing the 512 seen at entry.
    EXPECT_TRUE (text.contains ("blockSet=256;")) << text;
}

// The expected counts build on each other: the fixture keeps its totals across processBlock calls,
// so adding or moving a call changes the later strings.
TEST (Vst2Host, DeliversEventsClampedLimitedAndLongBlocksInPreparedPieces)
{
    juce::String error;
    auto instance = load (fixture ("good"), error);
    ASSERT_NE (instance, nullptr) << error;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // One note lies before the block and 599 lie past its end at 256, so both directions of
    // clamping are exercised, as well as the limit on their number.
    for (int i = 0; i < 600; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), i == 0 ? -5 : 700);
    const auto sysex = juce::MidiMessage::createSysExMessage ("ab", 2);
    midi.addEvent (sysex, 3);
    instance->processBlock (buffer, midi);
    // Of the 601 events, 512 get through; -5 has become 0, and 700 has become 255, the last frame
    // of the block.
    EXPECT_TRUE (chunkText (*instance).contains ("events=1,512,0,255;")) << chunkText (*instance);
    // 600 notes plus the sysex: clamping and limiting must not alter the caller's buffer.
    EXPECT_EQ (midi.getNumEvents(), 601) << "the host's MIDI is left as it was";
    // The fixture's two outputs have opposite signs, so swapped channels would show.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.5f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 10), -0.5f);

    // Four times the prepared size: rendered in pieces, never re-prepared here.
    juce::AudioBuffer<float> longBlock (2, 4 * blockSize);
    juce::MidiBuffer none;
    instance->processBlock (longBlock, none);
    const auto text = chunkText (*instance);
    // One call for the first block plus 1024 / 256 = 4 for the long one makes 5, with pieces of
    // 256 frames.
    EXPECT_TRUE (text.contains ("process=5,256,256;")) << text;
    EXPECT_TRUE (text.contains ("blockSet=256;")) << text;
    // Checks the very last frame, to show that the final piece was written at its proper offset.
    EXPECT_FLOAT_EQ (longBlock.getSample (0, 4 * blockSize - 1), 0.5f);

    // A mono host buffer gets the left output; extra host channels are cleared.
    juce::AudioBuffer<float> mono (1, blockSize), wide (4, blockSize);
    wide.applyGain (0.0f);
    // Filling with 9 makes leftovers visible: channels 2 and 3 have no plug-in output and must
    // come back as 0.
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill (wide.getWritePointer (c), 9.0f, blockSize);
    instance->processBlock (mono, none);
    instance->processBlock (wide, none);
    EXPECT_FLOAT_EQ (mono.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (wide.getSample (2, 0), 0.0f);
    EXPECT_FLOAT_EQ (wide.getSample (3, 100), 0.0f);
}

// The text "hello" is restored first and serves as a marker: a later block that wrongly reached
// the plug-in would replace it.
TEST (Vst2Host, StateBlocksCutShortOrUnknownApplyOnlyTheirReadablePart)
{
    juce::String error;
    auto instance = load (fixture ("good"), error);
    ASSERT_NE (instance, nullptr) << error;

    juce::MemoryOutputStream chunk;
    // Same layout as chunkText reads: the number 1, a size, then the data.
    chunk.writeInt (1);
    chunk.writeInt (1000);   // claims more than follows
    chunk.write ("hello", 5);
    instance->setStateInformation (chunk.getData(), (int) chunk.getDataSize());
    // Only the 5 bytes present are passed on, not the 1000 claimed.
    EXPECT_TRUE (chunkText (*instance).contains ("set=hello;"));

    // Lengths are listed separately because the strings contain zero bytes, where strlen would
    // stop. The first three are too short to hold both header fields.
    const char* garbage[] = { "", "\x01", "\x01\x00\x00\x00", "\x07\x00\x00\x00zzzz", "\x01\x00\x00\x00\xff\xff\xff\xff" };
    const int sizes[] = { 0, 1, 4, 8, 8 };
    for (int i = 0; i < 5; ++i)
        instance->setStateInformation (garbage[i], sizes[i]);
    EXPECT_TRUE (chunkText (*instance).contains ("set=hello;")) << "nothing readable was sent";
    // A null pointer with a non-zero length must not be read; returning at all is the test.
    instance->setStateInformation (nullptr, 100);
}

TEST (Vst2Host, BrokenBinariesAreRefusedWithAFrenchError)
{
    const auto ext = "." + PluginFolders::getVst2Extension();
    // createTempFile only picks an unused name, so the folder still has to be created.
    const auto folder = juce::File::createTempFile ("vst2-broken");
    folder.createDirectory();
    const auto textFile = folder.getChildFile ("notes" + ext);
    textFile.replaceWithText ("this is not a library");
    const auto missing = folder.getChildFile ("gone" + ext);

    struct Case { juce::File file; juce::String expected; };
    // Two messages are told apart: the first two files cannot be opened as libraries at all, while
    // the three fixtures get the one for an unreadable plug-in. Both give the file name without
    // its folder.
    const Case cases[] = {
        { textFile, "Impossible d'ouvrir notes" + ext },
        { missing, "Impossible d'ouvrir gone" + ext },
        { fixture ("bad_magic"), "fixture-bad_magic" + ext + " n'est pas un plugin VST2 lisible." },
        { fixture ("no_effect"), "fixture-no_effect" + ext + " n'est pas un plugin VST2 lisible." },
        { fixture ("no_entry"), "fixture-no_entry" + ext + " n'est pas un plugin VST2 lisible." },
    };

    Vst2LiteFormat format;
    for (const auto& c : cases)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, c.file.getFullPathName());
        EXPECT_EQ (types.size(), 0) << c.file.getFullPathName();

        // Since scanning finds nothing, the load() helper would stop early. A description filled
        // in by hand takes the file on to loadVst2Plugin itself.
        juce::PluginDescription description;
        description.fileOrIdentifier = c.file.getFullPathName();
        description.pluginFormatName = "VST2";
        juce::String error;
        EXPECT_EQ (loadVst2Plugin (description, sampleRate, blockSize, error), nullptr);
        EXPECT_EQ (error, c.expected);
    }
    // Only EXPECT checks are used above, so a failed check does not skip this clean-up.
    folder.deleteRecursively();
}

TEST (Vst2Format, FindsOnlySharedLibrariesAndSkipsFlStudioFiles)
{
    const auto ext = "." + PluginFolders::getVst2Extension();
    const auto folder = juce::File::createTempFile ("vst2-search");
    const auto nested = folder.getChildFile ("sub");
    nested.createDirectory();
    // The files hold just "x", so the search has to judge by name. The FL Studio prefix is matched
    // in any letter case but only at the start, so "MyFL Studio" is still found.
    for (const char* name : { "a", "FL Studio ASIO", "fl studio bridge", "MyFL Studio" })
        folder.getChildFile (name + ext).replaceWithText ("x");
    folder.getChildFile ("readme.txt").replaceWithText ("x");
    nested.getChildFile ("b" + ext).replaceWithText ("x");
    nested.getChildFile ("loop").createSymbolicLink (folder, true);

    Vst2LiteFormat format;
    auto found = format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);
    // Directory order is not fixed, so the result is sorted. Ignoring case puts "a" before "MyFL
    // Studio", as the expected string has it.
    found.sort (true);
    EXPECT_EQ (found.joinIntoString ("|"), folder.getChildFile ("a" + ext).getFullPathName() + "|"
                                           + folder.getChildFile ("MyFL Studio" + ext).getFullPathName() + "|"
                                           + nested.getChildFile ("b" + ext).getFullPathName());
    // A wrong extension, a folder and an empty path are all turned down.
    EXPECT_FALSE (format.fileMightContainThisPluginType (folder.getChildFile ("readme.txt").getFullPathName()));
    EXPECT_FALSE (format.fileMightContainThisPluginType (nested.getFullPathName()));
    EXPECT_FALSE (format.fileMightContainThisPluginType ({}));

    // A touched file asks for a rescan.
    juce::PluginDescription d;
    d.fileOrIdentifier = folder.getChildFile ("a" + ext).getFullPathName();
    // Path and time are all this check fills in; the time comes straight from the file, so the
    // first answer must be no.
    d.lastFileModTime = juce::Time (PluginFolders::lastWriteTimeMs (juce::File (d.fileOrIdentifier)));
    EXPECT_FALSE (format.pluginNeedsRescanning (d));
    // Ten seconds ahead gives a clearly different time even on file systems with coarse time
    // stamps.
    juce::File (d.fileOrIdentifier).setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (10));
    EXPECT_TRUE (format.pluginNeedsRescanning (d));
    folder.deleteRecursively();
}
