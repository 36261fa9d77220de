// VST3 instruments through the framework's VST3 format: the test instrument built beside
// the tests (found by the scan, loaded through the processor, played and restored), and the
// system's own built bundle hosted as a second real VST3 that plays notes.

#include "tests/unit/HangWatchdog.h"
#include "tests/unit/PitchMeasure.h"
#include "tests/unit/Vst3StateBytes.h"
#include "tests/support/BlockFeeder.h"
#include "engine/TalvikProcessor.h"
#include "hosting/InstrumentScanner.h"
#include "platform/PluginFolders.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <atomic>
#include <filesystem>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    juce::File bundleFolder (const char* builtPath)
    {
        auto path = std::filesystem::path (builtPath).lexically_normal();
        if (! path.has_filename() && path.has_parent_path())
            path = path.parent_path();
        return juce::File (juce::String (path.string()));
    }

    /** Renders a second with `note` held from the start, then a block after its note-off. */
    juce::AudioBuffer<float> playNote (juce::AudioProcessor& processor, int note)
    {
        const int total = (int) sampleRate;
        const int channels = juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> out (1, total);
        const auto feed = BlockFeed (blockSize).withChannels (channels).lastBlockWhole().withHostMidi ([&] (juce::MidiBuffer& midi, int start)
        {
            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            if (start >= total)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        });
        feedBlocks (processor, FeedSignal::silence (total + blockSize), feed, [&] (juce::AudioBuffer<float>& block, juce::MidiBuffer&, int start)
        {
            if (start < total)
                out.copyFrom (0, start, block, 0, 0, juce::jmin (blockSize, total - start));
        });
        return out;
    }

    juce::PluginDescription describeTestSynth()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, PluginFolders::getVst3ModuleFile (bundleFolder (LUMVO_TEST_SYNTH_BUNDLE)).getFullPathName());
        return types.isEmpty() ? juce::PluginDescription() : *types[0];
    }

    /** The test synth's own state text: the framework wraps a VST3 plug-in's component state
        as base-64 text in an XML element of its binary form. */
    std::string stateBytes (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return componentBytes (state);
    }
}

TEST (Vst3Instruments, TheTestSynthIsScannedLoadedPlayedAndRestoredThroughTheProcessor)
{
    const auto synthBundle = bundleFolder (LUMVO_TEST_SYNTH_BUNDLE);
    const auto ownBundle = bundleFolder (LUMVO_VST3_BUNDLE);
    ASSERT_TRUE (synthBundle.isDirectory()) << synthBundle.getFullPathName();

    const auto root = juce::File::createTempFile ("vst3-sandbox");
    const auto folder = root.getChildFile ("vst3");
    folder.createDirectory();
    ASSERT_TRUE (synthBundle.createSymbolicLink (folder.getChildFile (synthBundle.getFileName()), true));
    ASSERT_TRUE (ownBundle.createSymbolicLink (folder.getChildFile (ownBundle.getFileName()), true));
    PluginFolders::overrideVst3Folders (juce::FileSearchPath (folder.getFullPathName()));
    PluginFolders::overrideVst2Folders (juce::FileSearchPath());

    TalvikProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    const auto found = processor.scanInstruments();
    PluginFolders::overrideVst3Folders (std::nullopt);
    PluginFolders::overrideVst2Folders (std::nullopt);

    ASSERT_EQ (found.size(), 1) << "the test synth only; the system never lists itself";
    EXPECT_EQ (found[0].name, "Lumvo Test Synth");
    EXPECT_EQ (found[0].pluginFormatName, "VST3");
    EXPECT_TRUE (found[0].isInstrument);

    juce::String error;
    ASSERT_TRUE (processor.loadInstrument (found[0], error)) << error;
    const auto audio = playNote (processor, 69);
    EXPECT_NEAR (measureFundamentalHz (audio, sampleRate, (int) (0.5 * sampleRate), 4096), 440.0, 2.0);

    auto& instrument = *processor.hostedInstrument;
    const auto log = stateBytes (instrument);
    EXPECT_NE (log.find ("Note on A3 Velocity 100 Channel 1 @0"), std::string::npos);
    EXPECT_NE (log.find ("Note off A3"), std::string::npos) << "the note-off reached the instrument";

    // Its state round-trips through the framework: the gain comes back.
    auto* gain = instrument.getParameters()[0];
    gain->setValueNotifyingHost (0.25f);
    juce::MemoryBlock saved;
    instrument.getStateInformation (saved);
    gain->setValueNotifyingHost (0.9f);
    instrument.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (gain->getValue(), 0.25f, 1.0e-4f);
    processor.unloadInstrument();
    root.deleteRecursively();
}

TEST (Vst3Instruments, TheSystemsOwnBundleHostedAsASecondVst3PlaysNotesThroughTheInstrumentItRestores)
{
    // The test synth installed where the bundle's restore looks for plug-ins (the test HOME).
    const auto synthBundle = bundleFolder (LUMVO_TEST_SYNTH_BUNDLE);
    const auto userFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3");
    userFolder.createDirectory();
    const auto installed = userFolder.getChildFile (synthBundle.getFileName());
    if (! installed.exists())
    {
        ASSERT_TRUE (synthBundle.createSymbolicLink (installed, true));
    }

    // A project whose instrument is the test synth, made in this process.
    juce::MemoryBlock project;
    {
        TalvikProcessor author;
        juce::String error;
        ASSERT_TRUE (author.loadInstrumentFile (installed, error)) << error;
        author.setParameterValue ("attack", 3.0f);
        author.getStateInformation (project);
    }

    // The built bundle opens that project as a host would (before it knows the rate it will run
    // at), then plays as the processor's instrument, at the pitch of each note it is sent.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, PluginFolders::getVst3ModuleFile (bundleFolder (LUMVO_VST3_BUNDLE)).getFullPathName());
    ASSERT_EQ (types.size(), 1);
    juce::String error;
    auto hosted = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    ASSERT_NE (hosted, nullptr) << error;
    hosted->enableAllBuses();
    juce::MemoryBlock hostState;
    hosted->getStateInformation (hostState);
    const auto opened = withComponentBytes (hostState, project);
    hosted->setStateInformation (opened.getData(), (int) opened.getSize());
    ASSERT_TRUE (waitUntilSounding (*hosted, sampleRate, blockSize)) << "the bundle did not load the test synth";

    TalvikProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    processor.swapHostedInstrument (std::move (hosted));
    processor.setParameterValue ("source", 1.0f);

    const struct { int note; double hz; } cases[] = { { 69, 440.0 }, { 57, 220.0 }, { 76, 659.255 } };
    for (const auto& c : cases)
    {
        const auto audio = playNote (processor, c.note);
        EXPECT_GT (audio.getMagnitude (0, (int) (0.2 * sampleRate), (int) (0.5 * sampleRate)), 0.01f) << c.note;
        EXPECT_NEAR (measureFundamentalHz (audio, sampleRate, (int) (0.4 * sampleRate), 4096), c.hz, c.hz * 0.005) << c.note;
    }
    processor.unloadInstrument();
}

TEST (Vst3Instruments, AMelodyRendersToWavThroughASecondInstanceGivenTheLiveOnesState)
{
    const auto synthBundle = bundleFolder (LUMVO_TEST_SYNTH_BUNDLE);
    ASSERT_TRUE (synthBundle.isDirectory()) << synthBundle.getFullPathName();

    TalvikProcessor processor;
    processor.setParameterValue ("micOn", 0.0f);
    processor.prepareToPlay (sampleRate, blockSize);
    juce::String error;
    ASSERT_TRUE (processor.loadInstrumentFile (synthBundle, error)) << error;
    auto* live = processor.hostedInstrument.get();
    auto* gain = live->getParameters()[0];

    NoteEvent note;
    note.startSec = 0.0;
    note.endSec = 1.0;
    note.note = 64;
    processor.takeEvents = { note };

    // The render's level follows the live instance's gain: the offline instance got its state.
    auto renderAtGain = [&] (float value, double& pitch)
    {
        gain->setValueNotifyingHost (value);
        const auto file = processor.exportWav (0.0, -1.0);
        EXPECT_TRUE (file.existsAsFile()) << processor.lastTakeError;
        EXPECT_TRUE (processor.wavRenderNotice.isEmpty()) << processor.wavRenderNotice;
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        juce::AudioBuffer<float> audio (2, (int) sampleRate);
        if (reader == nullptr)
            return 0.0f;
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        pitch = measureFundamentalHz (audio, sampleRate, (int) (0.4 * sampleRate), 4096);
        return audio.getRMSLevel (0, (int) (0.3 * sampleRate), (int) (0.4 * sampleRate));
    };
    double quietPitch = 0.0, loudPitch = 0.0;
    const float quiet = renderAtGain (0.2f, quietPitch), loud = renderAtGain (0.4f, loudPitch);
    const double expected = 440.0 * std::pow (2.0, (64 - 69) / 12.0);
    EXPECT_NEAR (quietPitch, expected, 2.0);
    EXPECT_NEAR (loudPitch, expected, 2.0);
    ASSERT_GT (quiet, 0.001f);
    EXPECT_GT (loud / quiet, 1.5f);

    // The live instance heard none of the take's notes.
    EXPECT_EQ (processor.hostedInstrument.get(), live);
    EXPECT_EQ (stateBytes (*live).find ("Note on"), std::string::npos);
    processor.unloadInstrument();
}

TEST (Vst3Instruments, AHostedVst3IsPreparedAgainWhenTheSampleRateChanges)
{
    const auto synth = describeTestSynth();
    ASSERT_EQ (synth.name, "Lumvo Test Synth");

    // Loaded at one rate, then the host prepares the plug-in at another: the instrument must
    // hear of it, or it plays A4 a semitone and a half sharp (478.9 Hz).
    TalvikProcessor processor;
    processor.prepareToPlay (44100.0, blockSize);
    juce::String error;
    ASSERT_TRUE (processor.loadInstrument (synth, error)) << error;
    processor.prepareToPlay (sampleRate, blockSize);
    const auto audio = playNote (processor, 69);
    EXPECT_NEAR (measureFundamentalHz (audio, sampleRate, (int) (0.5 * sampleRate), 4096), 440.0, 2.0);
    processor.unloadInstrument();
}

TEST (Vst3Instruments, PreparesAndSavesFromTheHostsThreadDuringInstrumentSwapsNeverDeadlock)
{
    const auto synth = describeTestSynth();
    ASSERT_EQ (synth.name, "Lumvo Test Synth");
    TalvikProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    // The host re-activates and saves the plug-in on its own thread while this thread, the
    // message thread, swaps a VST3 instrument in and out and goes on with its messages between.
    const HangWatchdog watchdog ("prepares and saves during instrument swaps", std::chrono::seconds (120));
    std::atomic<bool> running { true }, finished { false };
    std::atomic<int> calls { 0 };
    std::thread host ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            processor.prepareToPlay (i % 2 == 0 ? 44100.0 : sampleRate, blockSize);
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            calls.fetch_add (1);
        }
        finished.store (true);
    });

    juce::String error;
    bool loaded = true;
    for (int round = 0; round < 40 && loaded; ++round)
    {
        const int before = calls.load();
        if (round % 2 == 0)
            loaded = processor.loadInstrument (synth, error);
        else
            processor.unloadInstrument();
        while (calls.load() < before + 2)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    running.store (false);
    while (! finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    host.join();
    EXPECT_TRUE (loaded) << error;
    EXPECT_GE (calls.load(), 80);

    // Prepared last on the host's thread at the test's rate, the instrument plays in tune.
    ASSERT_TRUE (processor.loadInstrument (synth, error)) << error;
    std::atomic<bool> prepared { false };
    std::thread last ([&] { processor.prepareToPlay (44100.0, blockSize); processor.prepareToPlay (sampleRate, blockSize); prepared.store (true); });
    while (! prepared.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    last.join();
    EXPECT_NEAR (measureFundamentalHz (playNote (processor, 69), sampleRate, (int) (0.5 * sampleRate), 4096), 440.0, 2.0);
    processor.unloadInstrument();
}
