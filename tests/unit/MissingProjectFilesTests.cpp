// A project that names files the machine does not have when it opens (a plug-in folder or a
// sample drive not mounted yet): the instrument and the samples stay the project's, the user
// is told, and the next save writes them back as they came.

#include "tests/unit/EditorFixture.h"
#include "tests/unit/FakeInstrument.h"
#include "tests/unit/ProcessorTestAccess.h"
#include "tests/unit/TestHelpers.h"
#include "tests/support/BlockFeeder.h"
#include "tests/support/HostStateRoundTrip.h"
#include "engine/TalvikProcessor.h"
#include "engine/state/HostState.h"
#include "hosting/Vst2Instance.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;

    juce::File homeFolder() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }
    const juce::File installedAmsynth ("/usr/lib/vst/amsynth_vst.so");

    HostState readState (const juce::MemoryBlock& bytes)
    {
        auto state = HostStateFormat::read (bytes.getData(), (int) bytes.getSize());
        return state ? std::move (*state) : HostState();
    }

    float plain (TalvikProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

    float amsynthValue (juce::AudioPluginInstance& instrument, int index)
    {
        auto* effect = dynamic_cast<Vst2Instance&> (instrument).getEffect();
        return effect->getParameter (effect, index);
    }

    juce::File writeClick (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, 16, {}, 0));
        juce::AudioBuffer<float> click (1, 441);
        for (int i = 0; i < 441; ++i)
            click.setSample (0, i, (float) std::sin (i * 0.3) * (1.0f - (float) i / 441.0f));
        writer->writeFromAudioSampleBuffer (click, 0, 441);
        return file;
    }

    /** The peak of the first 0.1 s after a slot's TEST in the beatbox engine, microphone off. */
    float previewPeak (TalvikProcessor& processor, int slot)
    {
        processor.previewSlot.store (slot);
        float peak = 0.0f;
        feedBlocks (processor, FeedSignal::silence ((int) (0.1 * sampleRate)), BlockFeed (blockSize).lastBlockWhole(),
                    [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&, int)
                    {
                        peak = juce::jmax (peak, buffer.getMagnitude (0, blockSize));
                    });
        return peak;
    }
}

//==============================================================================
TEST (MissingProjectFiles, AnInstrumentNotFoundAtOpenStaysInTheProjectUntilTheUserReplacesOrRemovesIt)
{
    if (! installedAmsynth.existsAsFile())
        GTEST_SKIP() << "amsynth is not installed";

    // The project plays amsynth from the user's own plug-in folder, one setting changed.
    const auto folder = homeFolder().getChildFile (".vst");
    folder.createDirectory();
    const auto link = folder.getChildFile ("amsynth_vst.so");
    link.deleteFile();
    ASSERT_TRUE (installedAmsynth.createSymbolicLink (link, true));

    juce::MemoryBlock project;
    {
        TalvikProcessor author;
        author.prepareToPlay (sampleRate, blockSize);
        juce::String error;
        ASSERT_TRUE (author.loadInstrumentFile (link, error)) << error;
        auto* effect = dynamic_cast<Vst2Instance&> (*author.hostedInstrument).getEffect();
        effect->setParameter (effect, 3, 0.37f);
        project = saveOf (author);
        author.unloadInstrument();
    }
    const auto saved = readState (project);
    ASSERT_TRUE (saved.instrument.has_value());

    // Opened with the folder gone, in an instance that played another instrument before.
    ASSERT_TRUE (link.deleteFile());
    TalvikProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    processor.swapHostedInstrument (std::make_unique<FakeInstrument>());
    restore (processor, project);

    EXPECT_EQ (processor.hostedInstrument, nullptr) << "the previous project's instrument stays";
    EXPECT_EQ (plain (processor, "source"), 0.0f);
    EXPECT_EQ (TalvikProcessorTestAccess::unopenedInstrumentName (processor), "amsynth");
    const auto notice = processor.takeInstrumentNotice();
    EXPECT_TRUE (notice.startsWith ("L'instrument amsynth du projet n'a pas pu etre ouvert")) << notice;
    EXPECT_EQ (processor.takeInstrumentNotice(), juce::String()) << "told once";

    // Saved (twice, through another opening with the folder still gone) as it came.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass);
        const auto again = readState (saveOf (processor));
        ASSERT_TRUE (again.instrument.has_value()) << "the project lost its instrument at the first save";
        EXPECT_EQ (again.instrument->description.createXml()->toString(), saved.instrument->description.createXml()->toString());
        EXPECT_TRUE (again.instrument->state == saved.instrument->state);
        EXPECT_TRUE (again.instrument->active);
        restore (processor, saveOf (processor));
        EXPECT_EQ (processor.hostedInstrument, nullptr);
    }

    // The folder is back: the next opening plays amsynth as the project left it.
    ASSERT_TRUE (installedAmsynth.createSymbolicLink (link, true));
    {
        TalvikProcessor reopened;
        reopened.prepareToPlay (sampleRate, blockSize);
        restore (reopened, saveOf (processor));
        ASSERT_NE (reopened.hostedInstrument, nullptr);
        EXPECT_EQ (reopened.hostedInstrument->getName(), "amsynth");
        EXPECT_NEAR (amsynthValue (*reopened.hostedInstrument, 3), 0.37f, 1e-6f);
        EXPECT_EQ (plain (reopened, "source"), 1.0f);
        EXPECT_EQ (reopened.takeInstrumentNotice(), juce::String());
        reopened.unloadInstrument();
    }

    // Another instrument takes its place in the project; removing that one leaves none.
    processor.swapHostedInstrument (std::make_unique<FakeInstrument>());
    EXPECT_EQ (TalvikProcessorTestAccess::unopenedInstrumentName (processor), juce::String());
    processor.unloadInstrument();
    EXPECT_FALSE (readState (saveOf (processor)).instrument.has_value());

    restore (processor, project);
    ASSERT_NE (processor.hostedInstrument, nullptr) << "opened again with the folder there";
    link.deleteFile();
    restore (processor, project);
    processor.unloadInstrument();
    EXPECT_EQ (TalvikProcessorTestAccess::unopenedInstrumentName (processor), juce::String());
    EXPECT_FALSE (readState (saveOf (processor)).instrument.has_value()) << "removed by the user: gone from the project";
}

TEST (MissingProjectFiles, ProjectsWithoutTheirInstrumentOrWithNoneKeepNothingOfAnEarlierOne)
{
    // A description the restore accepts (a VST2 file of the user's folder) that is not there.
    juce::PluginDescription absent;
    absent.name = "Absent";
    absent.pluginFormatName = "VST2";
    absent.fileOrIdentifier = homeFolder().getChildFile (".vst/absent.so").getFullPathName();
    absent.isInstrument = true;

    TalvikProcessor processor;
    restore (processor, projectWithInstrument (absent));
    EXPECT_EQ (TalvikProcessorTestAccess::unopenedInstrumentName (processor), "Absent");

    // A project without an instrument replaces the kept one, and its notice, with nothing.
    juce::MemoryBlock none;
    {
        TalvikProcessor fresh;
        none = saveOf (fresh);
    }
    restore (processor, none);
    EXPECT_EQ (TalvikProcessorTestAccess::unopenedInstrumentName (processor), juce::String());
    EXPECT_EQ (processor.takeInstrumentNotice(), juce::String());
    EXPECT_FALSE (readState (saveOf (processor)).instrument.has_value());

    // A "HOSTED" without a plug-in description names nothing to keep.
    TalvikProcessor other;
    restore (other, projectWithInstrument ({}));
    EXPECT_FALSE (readState (saveOf (other)).instrument.has_value());
    EXPECT_NE (other.takeInstrumentNotice(), juce::String()) << "the user is still told";
}

//==============================================================================
class MissingInstrumentInTheEditor : public EditorFixture {};

TEST_F (MissingInstrumentInTheEditor, TheWindowSaysOnceThatTheInstrumentCouldNotBeOpened)
{
    juce::PluginDescription absent;
    absent.name = "Absent";
    absent.pluginFormatName = "VST2";
    absent.fileOrIdentifier = homeFolder().getChildFile (".vst/absent.so").getFullPathName();
    absent.isInstrument = true;

    open();
    tick();
    EXPECT_TRUE (dialogs->messages.empty());

    const auto project = projectWithInstrument (absent);
    processor->setStateInformation (project.getData(), (int) project.getSize());
    TalvikProcessorTestAccess::handleUpdateNowIfNeeded (*processor);
    tick();
    tick();
    ASSERT_EQ (dialogs->messages.size(), 1u);
    EXPECT_EQ (dialogs->messages[0].icon, EditorDialogs::Icon::warning);
    EXPECT_EQ (dialogs->messages[0].title, "Instrument introuvable");
    EXPECT_TRUE (dialogs->messages[0].text.contains ("Absent")) << dialogs->messages[0].text;

    // A window opened later on the same instance does not say it again.
    editor.reset();
    editor = std::make_unique<TalvikEditor> (*processor);
    auto fresh = std::make_unique<RecordingDialogs>();
    dialogs = fresh.get();
    editor->setDialogs (std::move (fresh));
    tick();
    EXPECT_TRUE (dialogs->messages.empty());
}

//==============================================================================
TEST (MissingProjectFiles, AMissingSampleKeepsItsPathWhileTheSlotPlaysItsBuiltInSound)
{
    const auto drive = homeFolder().getChildFile ("samples-drive");
    const auto snare = writeClick (drive.getChildFile ("my snare.wav"));

    juce::MemoryBlock project;
    {
        TalvikProcessor author;
        ASSERT_TRUE (author.loadSlotSample (1, snare));
        project = saveOf (author);
    }
    ASSERT_TRUE (drive.deleteRecursively());

    TalvikProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    restore (processor, project);
    processor.setParameterValue ("engine", 1.0f);
    processor.setParameterValue ("micOn", 0.0f);

    EXPECT_EQ (processor.slotSamplePaths[1], snare.getFullPathName());
    EXPECT_EQ (processor.getSlotSampleName (1), "my snare.wav");
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ (processor.isSlotSampleMissing (slot), slot == 1) << "slot " << slot;
    EXPECT_EQ (plain (processor, "bbSound2"), 8.0f) << "the slot's choice stays the user sample";

    // Meanwhile the slot sounds (its built-in snare), and the next save writes the path back.
    EXPECT_GT (previewPeak (processor, 1), 0.05f) << "the slot is silent";
    const auto again = readState (saveOf (processor));
    ASSERT_TRUE (again.beatbox.has_value());
    ASSERT_EQ (again.beatbox->samplePaths.size(), 6u);
    EXPECT_EQ (again.beatbox->samplePaths[1], snare.getFullPathName()) << "the sample was lost at the first save";

    // The rendered WAV of a beat on that slot sounds the same way.
    NoteEvent hit;
    hit.startSec = 0.0;
    hit.endSec = 0.1;
    hit.note = 38;
    hit.slot = 1;
    processor.takeEvents = { hit };
    processor.takeLength = 0.5;
    const auto wav = processor.exportWav (0.0, -1.0);
    ASSERT_TRUE (wav.existsAsFile()) << processor.lastTakeError;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> rendered ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);
        EXPECT_GT (rendered.getMagnitude (0, rendered.getNumSamples()), 0.05f) << "the rendered slot is silent";
    }

    // The drive is back: the next opening plays the sample; a sample loaded by hand ends the wait too.
    writeClick (snare);
    {
        TalvikProcessor reopened;
        restore (reopened, saveOf (processor));
        EXPECT_FALSE (reopened.isSlotSampleMissing (1));
        EXPECT_NE (reopened.drumMachine.getSlotSample (1), nullptr);
    }
    ASSERT_TRUE (processor.loadSlotSample (1, snare));
    EXPECT_FALSE (processor.isSlotSampleMissing (1));
    drive.deleteRecursively();
}
