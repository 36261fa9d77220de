// The host state: what a project keeps of an instance and gives back. Round trips through the
// processor and through the built VST3 bundle as a host drives it, a restore that replaces a
// live instance's project, the file and plug-in checks on what a state names, and hostile
// bytes that must change nothing and crash nothing.

#include "tests/support/TestSystem.h"
#include "tests/unit/FakeInstrument.h"
#include "tests/unit/HangWatchdog.h"
#include "tests/unit/PitchMeasure.h"
#include "tests/unit/ProcessorTestAccess.h"
#include "tests/unit/TestHelpers.h"
#include "tests/support/HostStateRoundTrip.h"
#include "tests/unit/Vst3StateBytes.h"
#include "engine/synth/SynthPresets.h"
#include "engine/TalvikProcessor.h"
#include "engine/state/UserFolders.h"
#include "engine/state/HostState.h"
#include "hosting/Vst2Instance.h"
#include "platform/PluginFolders.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <filesystem>
#include <mutex>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    const juce::File debianVst2 ("/usr/lib/vst");
    // Tests that load the real plug-in ask this first and skip without it, before an
    // InstalledPlugins makes a link to a file that is not there.
    bool haveAmsynth() { return debianVst2.getChildFile ("amsynth_vst.so").existsAsFile(); }

    juce::File homeFolder() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

    /** The plug-ins a test may load from a saved state, linked into the test HOME's own
        plug-in folders (where the restore looks, in this process and in the bundle). */
    struct InstalledPlugins
    {
        // The members are initialised in the order of their declaration, so vst2 has to stay ahead
        // of amsynth, whose path is built from it.
        juce::File vst2 = homeFolder().getChildFile (".vst"), vst3 = homeFolder().getChildFile (".vst3");
        juce::File amsynth = vst2.getChildFile ("amsynth_vst.so");

        InstalledPlugins()
        {
            vst2.createDirectory();
            vst3.createDirectory();
            // The link is made once and left in place: no destructor removes it, so later tests
            // that need the plug-in find it already there.
            if (! amsynth.exists())
                debianVst2.getChildFile ("amsynth_vst.so").createSymbolicLink (amsynth, true);
        }
    };

    // Turns the bundle path given by the build into one without a trailing separator.
    // "/build/X.vst3/" has no file name after normalising, so its parent path, "/build/X.vst3", is
    // taken; a path that already ends in a name passes through unchanged.
    juce::File bundleFolder (const char* builtPath)
    {
        auto path = std::filesystem::path (builtPath).lexically_normal();
        if (! path.has_filename() && path.has_parent_path())
            path = path.parent_path();
        return juce::File (juce::String (path.string()));
    }

    // Reads a parameter in its own units, unlike getValue(), which gives the host's 0 to 1. The id
    // must be one of the layout's: the framework returns a null pointer for an unknown id, and it
    // is dereferenced here.
    float plain (TalvikProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

    /** Every parameter moved to a value of its range that is not its current one. */
    void disturbEveryParameter (juce::AudioProcessor& processor, juce::Random& random)
    {
        // The caller owns the generator and seeds it with a fixed number, so a failing run can be
        // repeated, and two calls with one generator draw different values. The limit of 20 tries
        // bounds the loop.
        for (auto* parameter : processor.getParameters())
        {
            const float old = parameter->getValue();
            float next = old;
            for (int tries = 0; tries < 20 && next == old; ++tries)
                next = random.nextFloat();
            parameter->setValueNotifyingHost (next);
        }
    }

    // The values are the host's normalised ones, in the order of getParameters(). Two such lists
    // can be compared only if they come from the same set of parameters.
    std::vector<float> valuesOf (juce::AudioProcessor& processor)
    {
        std::vector<float> values;
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    /** The system's parameters as plain values (what its state keeps), through the layout's
        ranges; the same for an instance in this process and one behind the VST3 bundle. */
    std::vector<float> plainValuesOf (juce::AudioProcessor& processor)
    {
        // The layout instance is built on the first call and kept for the whole run. It is needed
        // because a hosted bundle shows only normalised values: parameter i of the bundle is
        // converted with the range of parameter i here, so both must list their parameters in the
        // same order. Parameters past the end of the shorter list are left out.
        static const TalvikProcessor layout;
        std::vector<float> values;
        const auto& ranges = layout.getParameters();
        for (int i = 0; i < ranges.size() && i < processor.getParameters().size(); ++i)
            values.push_back (static_cast<juce::RangedAudioParameter*> (ranges[i])->convertFrom0to1 (processor.getParameters()[i]->getValue()));
        return values;
    }

    std::string xmlOf (const juce::MemoryBlock& state)
    {
        // A state that cannot be read becomes a fixed word, so that a comparison of two states
        // fails with readable text and does not go through a null pointer.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        return xml == nullptr ? std::string ("(none)") : xml->toString().toStdString();
    }

    /** A VST2 instrument's own parameters (the instance shows none to the framework). */
    std::vector<float> instrumentValues (juce::AudioPluginInstance& instrument)
    {
        // The values are read through the plug-in's own C interface, whose functions take the
        // effect as their first argument. Any other kind of instrument falls back to the
        // framework's parameter list.
        auto* vst2 = dynamic_cast<Vst2Instance*> (&instrument);
        if (vst2 == nullptr)
            return valuesOf (instrument);
        std::vector<float> values;
        auto* effect = vst2->getEffect();
        for (int i = 0; i < effect->numParams; ++i)
            values.push_back (effect->getParameter (effect, i));
        return values;
    }

    // For VST2 instruments only: the cast is to a reference, so another kind of instrument throws
    // std::bad_cast. The index is passed on unchecked and must be below the effect's numParams.
    void setInstrumentValue (juce::AudioPluginInstance& instrument, int index, float value)
    {
        auto* effect = dynamic_cast<Vst2Instance&> (instrument).getEffect();
        effect->setParameter (effect, index, value);
    }

    /** A small 16-bit WAV, a slot's user sample. */
    juce::File writeSample (const juce::File& file)
    {
        // The old file is deleted first because the framework's file stream continues at the end
        // of an existing file, which would leave the new header behind the old data. The writer
        // owns the stream, and both are destroyed on return, so the file is complete when the
        // caller gets it. The content is a fading sine of 441 samples at 44100 Hz, 10 ms.
        juce::WavAudioFormat wav;
        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> click (1, 441);
        for (int i = 0; i < 441; ++i)
            click.setSample (0, i, (float) std::sin (i * 0.3) * (1.0f - (float) i / 441.0f));
        writer->writeFromAudioSampleBuffer (click, 0, 441);
        return file;
    }

    // In each event come start, end, note, velocity, slot and muted. The times have at most four
    // decimals and are exact in binary (3.0625 is 3 + 1/16), so the four-decimal text of the state
    // gives back the same doubles and the tests can compare them with ==.
    const std::vector<NoteEvent> threeEvents { { 0.5, 1.25, 60, 100, -1, false }, { 1.5, 2.0, 64, 90, -1, true },
                                                { 2.125, 3.0625, 67, 127, -1, false } };

    /** A processor carrying every part of a project: parameters off their defaults, amsynth
        with a changed parameter, a MIDI port choice, learned examples, awkward slot names,
        user samples and a take with its file in the export folder. */
    void fillProject (TalvikProcessor& processor, const InstalledPlugins& plugins, const juce::File& samples)
    {
        // The parameters are scattered first, since that also moves "source"; setting it to 1
        // after the instrument is loaded makes the project play the hosted instrument whatever
        // value was drawn. The fixed seed gives each caller the same project.
        juce::Random random (7);
        disturbEveryParameter (processor, random);
        juce::String error;
        ASSERT_TRUE (processor.loadInstrumentFile (plugins.amsynth, error)) << error;
        setInstrumentValue (*processor.hostedInstrument, 3, 0.37f);
        processor.setParameterValue ("source", 1.0f);

        // Each record is a slot number and eleven features with four decimals, the form the store
        // writes itself, so its text after a restore can be compared with this one character for
        // character.
        processor.hitExamples.fromString ("0,0.1000,0.2000,0.3000,0.4000,0.5000,0.6000,0.7000,0.8000,0.9000,1.0000,1.1000;3,0.5000,0.2500,0.0000,1.0000,2.0000,3.0000,4.0000,5.0000,6.0000,7.0000,8.0000");
        // The names contain the bar that separates the slots in the state, the backslash that
        // escapes it, and both in a row. A writer that escaped only one of the two would split or
        // merge names on the way back.
        processor.slotNames = { "BOUM|KICK", "KA\\", "T\\|S", "TSSS", "CLAP", "" };
        samples.createDirectory();
        // The first sample's file name contains a bar too, so the paths depend on the same
        // escaping as the names. Slots 0 and 3 are the ones with a file.
        processor.slotSamplePaths = { writeSample (samples.getChildFile ("kick|1.wav")).getFullPathName(), "", "",
                                      writeSample (samples.getChildFile ("clap.wav")).getFullPathName(), "", "" };
        processor.takeEvents = threeEvents;
        processor.takeBpm = 97.25;
        processor.takeLength = 3.5;
        processor.barOffset = 0.125;
        // Only the path is set; no file is written here. It is a .mid file directly in the export
        // folder, the kind of path a restore agrees to keep.
        processor.takeMidiFile = getDocumentsFolder().getChildFile ("Lumvo_take_1.mid");
    }

    // Returns null when the module does not describe exactly one plug-in type, and in that case
    // leaves the error text untouched; a failed creation fills it. The returned instance has its
    // buses enabled but has not been prepared to play.
    std::unique_ptr<juce::AudioPluginInstance> createBundle (juce::VST3PluginFormat& format, juce::String& error)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, PluginFolders::getVst3ModuleFile (bundleFolder (LUMVO_VST3_BUNDLE)).getFullPathName());
        if (types.size() != 1)
            return nullptr;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        if (instance != nullptr)
            instance->enableAllBuses();
        return instance;
    }

}

//==============================================================================
TEST (HostState, EveryPartRoundTripsExactlyAndASecondSaveIsTheSameBytes)
{
    if (! haveAmsynth())
        GTEST_SKIP() << "amsynth is not installed";
    const InstalledPlugins plugins;
    const auto samples = homeFolder().getChildFile ("round-trip-samples");

    auto backend = std::make_unique<RecordingMidiBackend>();
    // The device is added before the processor takes over the backend. Its identifier, "port-7",
    // is what openExistingMidiOutput is given below and what the saved choice has to find again.
    backend->devices.add ({ "Synth port", "port-7" });
    TalvikProcessor processor (std::move (backend));
    processor.prepareToPlay (sampleRate, blockSize);
    fillProject (processor, plugins, samples);
    juce::String error;
    ASSERT_TRUE (processor.openExistingMidiOutput ("port-7", error)) << error;

    // amsynth names an unnamed preset after its first reload, which changes its own chunk
    // once; from then on its bytes are stable, and so must ours be.
    restore (processor, saveOf (processor));
    const auto saved = saveOf (processor);
    // The reference values are read after the extra reload above, together with the saved bytes,
    // so that both describe the same moment.
    const auto parameters = plainValuesOf (processor);
    const auto instrumentParameters = instrumentValues (*processor.hostedInstrument);

    // Everything changed, then restored: every value comes back, and so do the bytes.
    juce::Random random (99);
    disturbEveryParameter (processor, random);
    // Parameters 1 to 5 get 0.55, 0.60, 0.65, 0.70 and 0.75. Number 3 was saved at 0.37 and now
    // stands at 0.65, so finding the old value later proves that the instrument's own chunk was
    // applied.
    for (int i = 1; i < 6; ++i)
        setInstrumentValue (*processor.hostedInstrument, i, 0.5f + 0.05f * (float) i);
    processor.slotNames = { "a", "b", "c", "d", "e", "f" };
    processor.slotSamplePaths = { "", "", "", "", "", "" };
    processor.takeEvents.clear();
    processor.hitExamples.fromString ("");
    // With the port closed, the check for a MIDI output after the restore can pass only if the
    // restore opened the port again.
    processor.midiPort.closeMidiOutput();

    restore (processor, saved);
    // The comparison has no tolerance: the number written for a parameter must read back as the
    // very same float.
    EXPECT_EQ (plainValuesOf (processor), parameters);
    ASSERT_NE (processor.hostedInstrument, nullptr);
    EXPECT_EQ (processor.hostedInstrument->getName(), "amsynth");
    EXPECT_EQ (instrumentValues (*processor.hostedInstrument), instrumentParameters);
    EXPECT_EQ (processor.slotNames, juce::StringArray ({ "BOUM|KICK", "KA\\", "T\\|S", "TSSS", "CLAP", "" }));
    EXPECT_EQ (processor.slotSamplePaths[0], samples.getChildFile ("kick|1.wav").getFullPathName());
    EXPECT_EQ (processor.slotSamplePaths[3], samples.getChildFile ("clap.wav").getFullPathName());
    // The paths alone would not show that the audio was read, so the drum machine is asked as
    // well: slots 0 and 3 must hold a loaded sample and the other four none.
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ (processor.drumMachine.getSlotSample (slot) != nullptr, slot == 0 || slot == 3) << "slot " << slot;
    EXPECT_EQ (processor.hitExamples.toString(), "0,0.1000,0.2000,0.3000,0.4000,0.5000,0.6000,0.7000,0.8000,0.9000,1.0000,1.1000;3,0.5000,0.2500,0.0000,1.0000,2.0000,3.0000,4.0000,5.0000,6.0000,7.0000,8.0000");
    ASSERT_EQ (processor.takeEvents.size(), threeEvents.size());
    for (size_t i = 0; i < threeEvents.size(); ++i)
    {
        const auto &a = processor.takeEvents[i], &b = threeEvents[i];
        EXPECT_TRUE (a.startSec == b.startSec && a.endSec == b.endSec && a.note == b.note && a.velocity == b.velocity
                     && a.slot == b.slot && a.muted == b.muted) << "event " << i;
    }
    EXPECT_EQ (processor.takeBpm, 97.25);
    EXPECT_EQ (processor.takes.size(), 1u);
    EXPECT_TRUE (processor.takeRestored.load());
    EXPECT_EQ (processor.takeMidiFile, getDocumentsFolder().getChildFile ("Lumvo_take_1.mid"));
    EXPECT_TRUE (processor.hasMidiOutput());

    const auto again = saveOf (processor);
    // The XML is compared before the raw bytes, since a difference there is printed as readable
    // text while two memory blocks only report that they differ.
    EXPECT_EQ (xmlOf (again), xmlOf (saved));
    EXPECT_TRUE (again == saved) << "the second save is not the same bytes";
    const auto text = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize())->toString();
    EXPECT_TRUE (text.contains ("notes=\"0.5000,1.2500,60,100,-1,0;1.5000,2.0000,64,90,-1,1;2.1250,3.0625,67,127,-1,0\"")) << text;
    processor.unloadInstrument();
    samples.deleteRecursively();
}

TEST (HostState, TheBuiltBundleRoundTripsItsProjectAsAHostDrivesIt)
{
    if (! haveAmsynth())
        GTEST_SKIP() << "amsynth is not installed";
    const InstalledPlugins plugins;
    const auto samples = homeFolder().getChildFile ("bundle-samples");

    // The project comes from a processor in this process; the bundle gets it as a host's bytes.
    juce::MemoryBlock project;
    {
        TalvikProcessor source;
        source.prepareToPlay (sampleRate, blockSize);
        fillProject (source, plugins, samples);
        source.setParameterValue ("soundOn", 1.0f);   // the reload is heard before the project is compared
        // fillProject drew these at random. Without fixed values the volume could be too low or
        // the attack too slow for the reloaded instrument to be heard while the test waits for
        // sound.
        source.setParameterValue ("volume", 0.0f);
        source.setParameterValue ("attack", 3.0f);
        source.unopenedMidiOutputChoice = "existing:gone-port"; // a port the machine does not have
        project = saveOf (source);
    }

    juce::VST3PluginFormat format;
    juce::String error;
    auto bundle = createBundle (format, error);
    ASSERT_NE (bundle, nullptr) << error;

    // Each opening goes through a project without an instrument first: what sounds after it
    // is the instrument the bundle reloaded on its own message thread, not the one before.
    juce::MemoryBlock silentProject;
    {
        TalvikProcessor silent;
        silent.setParameterValue ("attack", 3.0f);
        silent.getStateInformation (silentProject);
    }
    // One opening as a host does it: load the silent project, wait for quiet, run the caller's
    // hook, load the wanted bytes, wait for sound. The hook runs after the silent project has been
    // applied, so what it changes is still in place when the wanted bytes arrive. The result is
    // true only if both the quiet and the sound came.
    auto open = [&] (const juce::MemoryBlock& hostBytes, std::function<void()> beforeOpening = nullptr)
    {
        // A bundle's saved bytes are the host's wrapping around the plug-in's own. The wrapping is
        // taken from a save of this very instance, and only the inner part is replaced.
        const auto silent = withComponentBytes (saveOf (*bundle), silentProject);
        bundle->setStateInformation (silent.getData(), (int) silent.getSize());
        const bool quiet = waitUntilSounding (*bundle, sampleRate, blockSize, false);
        if (beforeOpening)
            beforeOpening();
        bundle->setStateInformation (hostBytes.getData(), (int) hostBytes.getSize());
        const bool sounding = waitUntilSounding (*bundle, sampleRate, blockSize);
        bundle->prepareToPlay (sampleRate, blockSize);
        return quiet && sounding;
    };
    ASSERT_TRUE (open (withComponentBytes (saveOf (*bundle), project))) << "the bundle did not reload amsynth";

    const auto first = saveOf (*bundle);
    const auto firstBytes = componentBytes (first);
    // The inner bytes are read with the same reader the processor uses, so the checks below look
    // at what the bundle saved and need no access to the object inside it.
    const auto read = HostStateFormat::read (firstBytes.data(), (int) firstBytes.size());
    ASSERT_TRUE (read.has_value());
    ASSERT_TRUE (read->instrument.has_value()) << "the bundle reloaded amsynth from the project";
    EXPECT_EQ (read->instrument->description.name, "amsynth");
    EXPECT_EQ (read->midiOutputSpec, "existing:gone-port") << "a port that is not there stays the project's choice";
    ASSERT_TRUE (read->beatbox.has_value() && read->beatbox->names.has_value());
    EXPECT_EQ (read->beatbox->names->joinIntoString ("/"), "BOUM|KICK/KA\\/T\\|S/TSSS/CLAP/");
    ASSERT_TRUE (read->take.has_value());
    EXPECT_EQ (read->take->events.size(), 3u);

    const auto values = plainValuesOf (*bundle);
    juce::Random random (5);
    // The hook moves the parameters between the silent project and the saved one. Equal values
    // afterwards therefore come from the restore and are not left over from the first opening.
    ASSERT_TRUE (open (first, [&] { disturbEveryParameter (*bundle, random); }));
    EXPECT_EQ (plainValuesOf (*bundle), values) << "every parameter as saved, the preset's four included";

    // Our bytes again, the instrument's own chunk aside: amsynth's depends on whether another
    // of its instances was alive when it was restored (its preset name is shared).
    auto withoutInstrumentChunk = [] (std::string bytes)
    {
        // The searched text is 15 characters long, so from + 15 is the first character of the
        // value and the search ends at its closing quote. The text from the tag up to that quote
        // is cut out. If either end is missing, the bytes are returned unchanged.
        const auto from = bytes.find ("<HOSTED state=\""), to = bytes.find ('"', from + 15);
        return from == std::string::npos || to == std::string::npos ? bytes : bytes.erase (from, to - from);
    };
    const auto second = saveOf (*bundle);
    // The first eight bytes are the framework's header, a marker and the text's length. The length
    // counts the instrument's chunk too, which may differ between the saves, so the header is left
    // out of the comparison.
    EXPECT_EQ (withoutInstrumentChunk (componentBytes (second)).substr (8), withoutInstrumentChunk (firstBytes).substr (8))
        << "the second save is not the same bytes";
    // The bundle is released and destroyed before the folder with its slots' samples is deleted.
    bundle->releaseResources();
    bundle.reset();
    samples.deleteRecursively();
}

TEST (HostState, ARestoreIntoALiveInstanceLeavesNothingOfThePreviousProject)
{
    if (! haveAmsynth())
        GTEST_SKIP() << "amsynth is not installed";
    const InstalledPlugins plugins;
    const auto samples = homeFolder().getChildFile ("live-samples");

    // The state of an untouched instance serves twice: it is what gets restored, and it is the
    // measure of what the processor must look like afterwards.
    juce::MemoryBlock empty;
    {
        TalvikProcessor fresh;
        empty = saveOf (fresh);
    }

    TalvikProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    fillProject (processor, plugins, samples);
    restore (processor, empty);

    EXPECT_EQ (processor.hostedInstrument, nullptr);
    EXPECT_EQ (plain (processor, "source"), 0.0f);
    EXPECT_EQ (processor.slotNames, juce::StringArray ({ "BOUM", "KA", "TS", "TSSS", "CLAP", "PSHH" }));
    EXPECT_EQ (processor.slotSamplePaths.joinIntoString (""), "");
    EXPECT_TRUE (processor.takeEvents.empty());
    EXPECT_TRUE (processor.takes.empty());
    EXPECT_EQ (processor.takeMidiFile, juce::File());
    // The checks above name single parts; this one compares the whole saved text with that of the
    // fresh instance, so a part that has no check of its own would show here if it had stayed.
    EXPECT_EQ (xmlOf (saveOf (processor)), xmlOf (empty));
    samples.deleteRecursively();
}

TEST (HostState, OnlyTheFirstOfDuplicatedPartsCountsAndNoneSurvivesIntoTheNextSave)
{
    TalvikProcessor processor;
    // Two saves are made in one expression, one for the address and one for the size. Both
    // temporaries live until the full expression ends, and the processor does not change between
    // them, so the size of one fits the other. The same form is used in later tests.
    auto xml = juce::AudioProcessor::getXmlFromBinary (saveOf (processor).getData(), (int) saveOf (processor).getSize());
    ASSERT_NE (xml, nullptr);
    for (const char* notes : { "0.5000,1.0000,60,100,-1,0", "2.0000,3.0000,72,100,-1,0" })
        xml->createNewChildElement ("TAKE")->setAttribute ("notes", notes);
    // A save already writes a BEATBOX element and a PARAM for the gate, so the ones appended here
    // come second. The two TAKE elements above are told apart by their notes, 60 in the first and
    // 72 in the second.
    auto* extraBeatbox = xml->createNewChildElement ("BEATBOX");
    extraBeatbox->setAttribute ("names", "1|2|3|4|5|6");
    auto* duplicateParameter = xml->createNewChildElement ("PARAM");
    duplicateParameter->setAttribute ("id", "gate");
    duplicateParameter->setAttribute ("value", -20.0);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);

    restore (processor, state);
    ASSERT_EQ (processor.takeEvents.size(), 1u);
    EXPECT_EQ (processor.takeEvents[0].note, 60);
    EXPECT_EQ (processor.slotNames[0], "BOUM") << "the first BEATBOX counts";

    const auto next = juce::AudioProcessor::getXmlFromBinary (saveOf (processor).getData(), (int) saveOf (processor).getSize());
    int takes = 0, beatboxes = 0, gates = 0;
    // The processor's next save is counted, not the bytes it was given: a duplicate that the
    // reader had kept in its parameter tree would be written out again and raise a count to 2.
    for (auto* child : next->getChildIterator())
    {
        takes += child->hasTagName ("TAKE") ? 1 : 0;
        beatboxes += child->hasTagName ("BEATBOX") ? 1 : 0;
        gates += child->getStringAttribute ("id") == "gate" ? 1 : 0;
    }
    EXPECT_EQ (takes, 1);
    EXPECT_EQ (beatboxes, 1);
    EXPECT_EQ (gates, 1);
}

TEST (HostState, ANumberPastAnyDoubleIsRefusedAndTheWritersNumbersStillRead)
{
    // Exponents whose digits overflow an int: added up in one, 4294967296 wraps to 0 and the
    // text would read as its mantissa (0.5, 97, 2) instead of a value no double holds.
    const struct { const char* text; std::optional<double> expected; } table[] = {
        { "0.5e4294967296", std::nullopt },
        { "0.299e999821186066", std::nullopt },
        { "5e-4294967295", std::nullopt },
        { "1e400", std::nullopt },
        { "0.5e1", 5.0 },
        { "0.35", 0.35 },
        { "-48", -48.0 },
        { "+0.25", 0.25 },
        { "1e-05", 1.0e-05 },
        { " 2.5 ", 2.5 },
        { "1.5.2", std::nullopt },
        { "1-2", std::nullopt },
        { "e5", std::nullopt },
        { "-", std::nullopt },
    };
    for (const auto& row : table)
    {
        const auto text = juce::String ("<PARAMS><PARAM id=\"attack\" value=\"") + row.text + "\"/></PARAMS>";
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), state);
        const auto read = HostStateFormat::read (state.getData(), (int) state.getSize());
        ASSERT_TRUE (read.has_value() && read->parameters != nullptr) << row.text;
        const auto* attack = read->parameters->getChildByAttribute ("id", "attack");
        // A refused number shows as a missing parameter: the reader drops the whole PARAM element.
        // "1.5.2" must therefore leave nothing behind, not a parameter reading 1.5.
        ASSERT_EQ (attack != nullptr, row.expected.has_value()) << row.text;
        if (row.expected)
        {
            EXPECT_DOUBLE_EQ (attack->getDoubleAttribute ("value"), *row.expected) << row.text;
        }
    }

    // The same reader serves the take's numbers.
    const auto take = juce::parseXML ("<PARAMS><TAKE bpm=\"97e4294967296\" dur=\"3e4294967296\" "
                                      "notes=\"0.5,2e4294967296,60,100,-1,0;1.0000,1.5000,62,100,-1,0\"/></PARAMS>");
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*take, state);
    const auto read = HostStateFormat::read (state.getData(), (int) state.getSize());
    ASSERT_TRUE (read.has_value() && read->take.has_value());
    // Numbers of the take that cannot be read fall back to 120 for the tempo and 0 for the length.
    // The first event has an unreadable end and is dropped alone, so one event remains, the one
    // with note 62.
    EXPECT_EQ (read->take->bpm, 120.0);
    EXPECT_EQ (read->take->lengthSec, 0.0);
    ASSERT_EQ (read->take->events.size(), 1u);
    EXPECT_EQ (read->take->events[0].note, 62);
}

TEST (HostState, SlotTextsWithBarsAndBackslashesRoundTripAndOldStatesStillRead)
{
    const struct { juce::StringArray parts; } tables[] = {
        { { "a|b", "c", "d\\", "\\|", "||", "" } },
        { { "C:\\kits\\kick.wav", "", "", "", "", "x" } },
    };
    for (const auto& t : tables)
    {
        // The joined text must split back into the same parts. "a|b" would become two parts if its
        // bar were not escaped, and the backslash that ends "d\" would turn the separator behind
        // it into text if it were not escaped itself.
        const auto joined = HostStateFormat::joinEscaped (t.parts);
        EXPECT_EQ (HostStateFormat::split (joined, true), t.parts) << joined;
    }
    // A state written before escaping existed: bars only separate, backslashes are text.
    EXPECT_EQ (HostStateFormat::split ("K\\|A|\\\\srv\\s.wav", false), juce::StringArray ({ "K\\", "A", "\\\\srv\\s.wav" }));
}

TEST (HostState, RestoringAPresetKeepsTheSavedSoundWhileChoosingOneCopiesItsValues)
{
    TalvikProcessor processor;
    processor.setParameterValue ("preset", 3.0f);
    // The preset's values are copied in the processor's asynchronous update. This call runs a
    // pending update at once, so the test does not have to keep a message loop going. The copied
    // value is compared after snapping, because the parameter keeps the nearest legal value of its
    // range.
    TalvikProcessorTestAccess::handleUpdateNowIfNeeded (processor);
    EXPECT_EQ (plain (processor, "attack"), processor.parameters.getParameterRange ("attack").snapToLegalValue (synthPresets[3].attack));

    // Attack and cutoff now differ from what preset 3 holds, while the preset parameter still says
    // 3. A restore that copied the preset again would lose exactly these two edits.
    processor.setParameterValue ("attack", 1.5f);
    processor.setParameterValue ("cutoff", 900.0f);
    const auto saved = saveOf (processor);
    const float attack = plain (processor, "attack"), cutoff = plain (processor, "cutoff");

    // The message thread may run the asynchronous update in the middle of a restore from
    // another thread: here it runs at every parameter change.
    struct UpdateRunsAtOnce final : juce::AudioProcessorValueTreeState::Listener
    {
        explicit UpdateRunsAtOnce (TalvikProcessor& p) : processor (p) {}
        void parameterChanged (const juce::String&, float) override { TalvikProcessorTestAccess::handleUpdateNowIfNeeded (processor); }
        TalvikProcessor& processor;
    } racer (processor);
    // The listener is declared after the processor and so is destroyed before it; it has to be
    // taken off every parameter again at the end of the test, or the processor would keep pointers
    // to a dead object.
    for (auto* parameter : processor.getParameters())
        processor.parameters.addParameterListener (static_cast<juce::RangedAudioParameter*> (parameter)->paramID, &racer);

    // A host that randomises the preset between save and restore.
    processor.setParameterValue ("preset", 7.0f);
    TalvikProcessorTestAccess::handleUpdateNowIfNeeded (processor);
    restore (processor, saved);
    EXPECT_EQ (plain (processor, "preset"), 3.0f);
    EXPECT_EQ (plain (processor, "attack"), attack);
    EXPECT_EQ (plain (processor, "cutoff"), cutoff);

    // The preset parameter changed after a restore by the host's automation: the copy happens.
    processor.parameters.getParameter ("preset")->setValueNotifyingHost (processor.parameters.getParameterRange ("preset").convertTo0to1 (5.0f));
    // Preset 5 arrives as a plain parameter change this time, so the copy must happen; a processor
    // that went on ignoring preset changes after a restore would still show the cutoff of 900.
    TalvikProcessorTestAccess::handleUpdateNowIfNeeded (processor);
    EXPECT_EQ (plain (processor, "cutoff"), processor.parameters.getParameterRange ("cutoff").snapToLegalValue (synthPresets[5].cutoff));
    for (auto* parameter : processor.getParameters())
        processor.parameters.removeParameterListener (static_cast<juce::RangedAudioParameter*> (parameter)->paramID, &racer);
}

TEST (HostState, APresetMovedByTheHostJustBeforeItRestoresAProjectLeavesTheProjectsSound)
{
    // The host runs on its own thread, as in a DAW; this thread is the framework's message
    // thread and keeps running. Like the framework's VST3 hosting, the host takes the edits
    // it hears on its own thread at once, and delivers the ones that arrive from another
    // thread later, into whatever the processor holds by then.
    struct Host final : juce::AudioProcessorListener
    {
        std::thread::id thread;
        std::mutex mutex;
        std::vector<std::pair<int, float>> lateEdits;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // An edit made on the host's own thread has already taken effect in its proper order
            // and needs no delivery. Only edits from another thread are queued, under the mutex,
            // because they arrive while the host thread is running.
            if (std::this_thread::get_id() == thread)
                return;
            const std::lock_guard<std::mutex> lock (mutex);
            lateEdits.emplace_back (index, value);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } host;

    std::atomic<bool> done { false };
    // These vectors and the count are plain variables written by the host thread. They are read
    // only after the join, which makes the writes visible here; the flag polled in the meantime is
    // atomic.
    std::vector<float> saved, reopened;
    size_t lateEditCount = 0;
    std::thread hostThread ([&]
    {
        host.thread = std::this_thread::get_id();
        TalvikProcessor processor;
        processor.addListener (&host);
        processor.setParameterValue ("preset", 3.0f);
        processor.setParameterValue ("attack", 1.5f);
        processor.setParameterValue ("cutoff", 900.0f);
        const auto project = saveOf (processor);
        saved = { plain (processor, "attack"), plain (processor, "release"), plain (processor, "cutoff"), plain (processor, "reso") };

        // The host moves `preset`, gives the plug-in's message thread its chance to act on it
        // (the worst case: it acts before the host goes on), then restores the project.
        const auto& chosen = synthPresets[7];
        processor.setParameterValue ("preset", 7.0f);
        const float chosenAttack = processor.parameters.getParameterRange ("attack").snapToLegalValue (chosen.attack);
        // Waits in steps of 5 ms until the attack shows preset 7's value, for at most 2 s. The
        // wait ends either way, so the restore below runs whether or not the copy was seen.
        for (int waited = 0; plain (processor, "attack") != chosenAttack && waited < 2000; waited += 5)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        processor.setStateInformation (project.getData(), (int) project.getSize());

        std::vector<std::pair<int, float>> late;
        {
            const std::lock_guard<std::mutex> lock (host.mutex);
            // The queue is emptied by one swap under the lock, and the edits are replayed after it
            // has been released, in the order in which they arrived.
            late.swap (host.lateEdits);
        }
        lateEditCount = late.size();
        // This is where late edits would do their damage: the attack of preset 7, delivered now,
        // would overwrite the 1.5 that the project has just brought back.
        for (const auto& [index, value] : late)
            processor.getParameters()[index]->setValueNotifyingHost (value);

        reopened = { plain (processor, "attack"), plain (processor, "release"), plain (processor, "cutoff"), plain (processor, "reso") };
        processor.removeListener (&host);
        done.store (true);
    });
    // The message loop has to keep turning here, since the processor's updates run on this thread
    // while the host thread waits for their effect. Slices of 5 ms let the loop notice the end
    // soon.
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    hostThread.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // what the processor left behind

    EXPECT_EQ (lateEditCount, 0u) << "the preset's edits reached the host from another thread, after it went on";
    EXPECT_EQ (reopened, saved) << "the reopened project holds the preset's attack, release, cutoff and resonance";
}

TEST (HostState, AMidiPortMissingWhenTheProjectOpensStaysItsChoice)
{
    auto backend = std::make_unique<RecordingMidiBackend>();
    // The processor owns the backend from the next line on. This pointer stays valid as long as
    // the processor lives and lets the test plug in a device later.
    auto* devices = &backend->devices;
    TalvikProcessor processor (std::move (backend));
    auto xml = juce::AudioProcessor::getXmlFromBinary (saveOf (processor).getData(), (int) saveOf (processor).getSize());
    // The choice is written into the XML as "existing:" followed by the port's identifier, the
    // same text that the processor must write back although no such port can be opened yet.
    xml->setAttribute ("vmidi", "existing:usb-42");
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);

    restore (processor, state);
    EXPECT_FALSE (processor.hasMidiOutput());
    const auto reread = HostStateFormat::read (saveOf (processor).getData(), (int) saveOf (processor).getSize());
    EXPECT_EQ (reread->midiOutputSpec, "existing:usb-42");

    // The device is back at the next opening of the project; a port the user opens replaces the choice.
    devices->add ({ "USB", "usb-42" });
    // The processor restores its own save. That the port opens now depends on the choice having
    // survived the earlier failed attempt.
    restore (processor, saveOf (processor));
    EXPECT_TRUE (processor.hasMidiOutput());
    juce::String error;
    EXPECT_TRUE (processor.createVirtualMidiOutput ("Lumvo Studio", error));
    EXPECT_EQ (HostStateFormat::read (saveOf (processor).getData(), (int) saveOf (processor).getSize())->midiOutputSpec, "auto");
}

TEST (HostState, TheTakeFileNamedByAStateIsKeptOnlyInsideTheExportFolderAndForOneInstance)
{
    const auto exports = getDocumentsFolder();
    exports.createDirectory();
    const auto victim = homeFolder().getChildFile ("victim.mid");
    // The file stands outside the export folder with known content. The last look at it shows
    // whether a restore wrote to it through one of the paths below.
    victim.replaceWithText ("precious");
    const auto link = exports.getChildFile ("link.mid");
    victim.createSymbolicLink (link, true);

    // Each refused path breaks one rule: outside the folder, no .mid file, leaving the folder
    // through "..", a link whose target lies elsewhere, a relative name, the folder itself. The
    // one with ".." and the link both begin with the export folder's path, so comparing the
    // beginning of the text would not be enough.
    const struct { juce::String path; bool kept; } cases[] = {
        { exports.getChildFile ("Lumvo_1.mid").getFullPathName(), true },
        { victim.getFullPathName(), false },
        { "/etc/passwd", false },
        { exports.getChildFile ("notes.txt").getFullPathName(), false },
        { exports.getFullPathName() + "/../victim.mid", false },
        { link.getFullPathName(), false },
        { "Lumvo_1.mid", false },
        { exports.getFullPathName(), false },
    };
    for (const auto& c : cases)
    {
        // The state is built by hand and not saved from a processor, so the path reaches the
        // reader exactly as the table gives it.
        HostState written;
        written.parameters = std::make_unique<juce::XmlElement> ("PARAMS");
        written.take = HostState::TakePart { threeEvents, 120.0, 3.5, 0.0, c.path };
        juce::MemoryBlock state;
        HostStateFormat::write (written, state);

        TalvikProcessor restored;
        restore (restored, state);
        EXPECT_EQ (restored.takeMidiFile != juce::File(), c.kept) << c.path;
        if (c.kept)
        {
            EXPECT_EQ (restored.takeMidiFile.getFullPathName(), c.path);
        }
        EXPECT_EQ (restored.takeEvents.size(), 3u) << "the take itself is kept: " << c.path;
    }
    EXPECT_EQ (victim.loadFileAsString(), "precious");

    // Two instances opened from one state: the second writes a file of its own.
    TalvikProcessor first, second;
    first.takeEvents = threeEvents;
    first.takeMidiFile = exports.getChildFile ("Lumvo_shared.mid");
    const auto state = saveOf (first);
    restore (second, state);
    // The first instance is still alive and holds this file, so the second must give up the path
    // while it keeps the three events. Were both to keep it, each would overwrite the other's
    // export.
    EXPECT_EQ (second.takeMidiFile, juce::File()) << "the file the first instance writes";
    EXPECT_EQ (second.takeEvents.size(), 3u);
}

TEST (HostState, ASavedInstrumentIsOnlyLoadedFromAPluginFileTheScanWouldAccept)
{
    if (! haveAmsynth())
        GTEST_SKIP() << "amsynth is not installed";
    const InstalledPlugins plugins;
    const auto stray = homeFolder().getChildFile ("elsewhere/amsynth_vst.so");
    stray.getParentDirectory().createDirectory();
    // A real copy of the plug-in, not a link: only its place differs from the accepted one, so a
    // refusal can only be due to the folder.
    debianVst2.getChildFile ("amsynth_vst.so").copyFileTo (stray);
    const auto textFile = plugins.vst2.getChildFile ("notes.so");
    textFile.replaceWithText ("not a plug-in");

    TalvikProcessor reference;
    juce::String error;
    ASSERT_TRUE (reference.loadInstrumentFile (plugins.amsynth, error)) << error;
    const auto good = saveOf (reference);
    reference.unloadInstrument();

    // The cases differ from the good state only in the plug-in's file and name. The fifth has the
    // right file with the name of another plug-in, so the file alone is not enough to be loaded.
    // The messages mention the file's name without its folder.
    const struct { juce::String file, name, message; bool loads; } cases[] = {
        { plugins.amsynth.getFullPathName(), "amsynth", "", true },
        { stray.getFullPathName(), "amsynth", "Aucun plugin lisible dans amsynth_vst.so", false },
        { textFile.getFullPathName(), "notes", "Impossible d'ouvrir notes.so", false },
        { "/etc/passwd", "amsynth", "Aucun plugin lisible dans passwd", false },
        { plugins.amsynth.getFullPathName(), "Lumvo Studio", "Aucun plugin lisible dans amsynth_vst.so", false },
    };
    for (const auto& c : cases)
    {
        // The good state is parsed anew for each case, because the attributes are changed in place
        // and must not carry over into the next one.
        auto xml = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize());
        auto* plugin = xml->getChildByName ("HOSTED")->getChildByName ("PLUGIN");
        plugin->setAttribute ("file", c.file);
        plugin->setAttribute ("name", c.name);
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*xml, state);

        // The instance had an instrument of its own: a failure still leaves the built-in sound.
        TalvikProcessor processor;
        // The instrument already in place makes the failure visible: it has to be gone afterwards
        // and "source" back at 0, so a refused project does not go on playing the previous one's
        // instrument.
        processor.swapHostedInstrument (std::make_unique<FakeInstrument>());
        restore (processor, state);
        EXPECT_EQ (processor.hostedInstrument != nullptr && processor.hostedInstrument->getName() == "amsynth", c.loads) << c.file;
        if (! c.loads)
        {
            EXPECT_EQ (processor.hostedInstrument, nullptr) << c.file;
            EXPECT_EQ (plain (processor, "source"), 0.0f) << c.file;
        }
        EXPECT_EQ (processor.instrumentRestoreError, c.message) << c.file;
        processor.unloadInstrument();
    }
}

TEST (HostState, AnAutosaveNeverTakesTheInstrumentAwayFromTheAudioThread)
{
    // The instrument's own save lets the audio thread run a block in the middle of it.
    struct SavingInstrument final : TestInstrumentBase
    {
        SavingInstrument() : TestInstrumentBase ("Saver", juce::AudioChannelSet::stereo()) {}
        std::function<void()> duringSave;
        int blocks = 0;
        // Counting the blocks shows whether the processor really called the instrument. The using
        // line after it keeps the framework's other overload of processBlock visible, which this
        // override would otherwise hide.
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { ++blocks; buffer.clear(); }
        using juce::AudioPluginInstance::processBlock;
        void getStateInformation (juce::MemoryBlock& dest) override { if (duringSave) duringSave(); dest.append ("s", 1); }
    };

    TalvikProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    auto instrument = std::make_unique<SavingInstrument>();
    // The pointer is taken before the instrument is moved into the processor and is good until the
    // instrument is unloaded at the end.
    auto* saver = instrument.get();
    processor.swapHostedInstrument (std::move (instrument));
    processor.setParameterValue ("source", 1.0f);

    // The block runs on a thread of its own and is joined inside the save. If the processor held a
    // lock that the block waits for, the join would not return; if the block gave up on the
    // instrument, the counter would not move. The join also makes the plain counter readable here.
    saver->duringSave = [&]
    {
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            processor.processBlock (buffer, midi);
        });
        audio.join();
    };
    const int before = saver->blocks;
    saveOf (processor);
    EXPECT_EQ (saver->blocks, before + 1) << "the block that fell into the save was not played by the instrument";
    saver->duringSave = nullptr;
    processor.unloadInstrument();
}

TEST (HostState, HostileBytesChangeNothingAndCrashNothing)
{
    const auto scratch = homeFolder().getChildFile ("hostile");
    scratch.createDirectory();
    // Opening a FIFO for reading waits until somebody writes to it, and nobody does here. A
    // restore that opened it without first looking at what kind of file it is would hang.
    const auto fifo = scratch.getChildFile ("sample.fifo");
    ASSERT_TRUE (TestSystem::makeFifo (fifo)) << "a FIFO is needed here";

    TalvikProcessor model;
    const auto valid = saveOf (model);
    // For text that is well formed but has wrong content: it is parsed first, and the result of
    // the parse is dereferenced unchecked. Text that the parser may reject goes through rawXml
    // instead.
    auto withXml = [] (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
        return block;
    };
    // Writes the framework's binary form by hand, that is the marker, the text's length in bytes,
    // the text and a closing zero, so that text no parser has seen can be handed to the reader.
    auto rawXml = [] (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    std::vector<std::pair<std::string, juce::MemoryBlock>> cases;
    // The cuts fall at nothing at all, inside the marker, right after the eight-byte header, one
    // byte into the text, in the middle, and before the last two bytes, which takes the closing
    // zero and the last byte of the text.
    for (size_t cut : { (size_t) 0, (size_t) 3, (size_t) 8, (size_t) 9, valid.getSize() / 2, valid.getSize() - 2 })
        cases.push_back ({ "truncated at " + std::to_string (cut), juce::MemoryBlock (valid.getData(), cut) });
    juce::Random random (3);
    for (int i = 0; i < 20; ++i)
    {
        juce::MemoryBlock bytes ((size_t) random.nextInt (4096) + 1);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        if (i % 2 == 0)
            bytes.copyFrom (valid.getData(), 0, 8);   // a valid header over garbage
        cases.push_back ({ "random " + std::to_string (i), bytes });
    }
    // 200000 open elements, none of them closed: a parser that calls itself for each level would
    // run out of stack.
    const auto deep = juce::String::repeatedString ("<a>", 200000);
    cases.push_back ({ "deeply nested", rawXml ("<PARAMS>" + deep) });
    cases.push_back ({ "an instruction inside an element, then text", rawXml ("<PARAMS><?xml version=\"1.0\"?> x<PARAM/></PARAMS>") });
    cases.push_back ({ "a comment", rawXml ("<PARAMS><!-- - --><PARAM id=\"gate\" value=\"-20\"/></PARAMS>") });
    cases.push_back ({ "announced length past the end", rawXml ("<PARAMS/>") });
    // The second 32-bit number of the block is the text's length. It now announces about two
    // billion bytes where eight characters follow, so a reader that believed it would run past the
    // end.
    static_cast<juce::uint32*> (cases.back().second.getData())[1] = 0x7fffffff;
    // The nine events are each broken in one way: a start that is no number, an infinite end, a
    // huge note, a negative note, slot 77, an end before the start, five fields, seven fields, and
    // velocity 0.
    cases.push_back ({ "numbers", withXml ("<PARAMS><PARAM id=\"gate\" value=\"nan\"/><PARAM id=\"volume\" value=\"inf\"/>"
                                           "<PARAM id=\"bpm\" value=\"1e300\"/><PARAM id=\"octave\" value=\"-99999999999\"/>"
                                           "<TAKE bpm=\"nan\" dur=\"-inf\" bar=\"1e308\" notes=\"nan,1,60,100,-1,0;0.1,inf,60,100,-1,0;"
                                           "0.1,0.2,999999999999,100,-1,0;0.1,0.2,-5,100,-1,0;0.1,0.2,60,100,77,0;0.2,0.1,60,100,-1,0;"
                                           "0.1,0.2,60,100,-1;0.1,0.2,60,100,-1,0,0;1,2,61,0,-1,0\"/></PARAMS>") });
    cases.push_back ({ "hosted lies", withXml ("<PARAMS><HOSTED state=\"4294967295.AAAA\" active=\"nan\"><PLUGIN name=\"x\" "
                                               "format=\"VST2\" file=\"/dev/zero\" uniqueId=\"-1\" numInputs=\"-5\"/></HOSTED>"
                                               "<HOSTED state=\"4000000000.\"/></PARAMS>") });
    // In the framework's text form of a memory block the number before the dot is the count of
    // bytes. 1.5 billion are announced here and four characters follow.
    cases.push_back ({ "memory block count past its text", withXml ("<PARAMS><HOSTED state=\"1500000000.AAAA\"><PLUGIN/></HOSTED></PARAMS>") });
    // From slot 0 on, the paths are a FIFO, a folder, an endless device, a relative name and a
    // file that does not exist. Only the last of these, in slot 4, is still there after the
    // restore.
    cases.push_back ({ "samples that cannot be read", withXml ("<PARAMS><BEATBOX names=\"|||||\" samples=\"" + fifo.getFullPathName()
                                                              + "|" + scratch.getFullPathName() + "|/dev/zero|relative.wav|"
                                                              + scratch.getFullPathName() + "/gone.wav|\"/></PARAMS>") });
    cases.push_back ({ "not the parameters", withXml ("<SOMETHING><PARAM id=\"gate\" value=\"-1\"/></SOMETHING>") });

    for (const auto& [name, bytes] : cases)
    {
        TalvikProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        restore (processor, bytes);

        for (auto* parameter : processor.getParameters())
            EXPECT_TRUE (std::isfinite (parameter->getValue()) && parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f)
                << name << ": " << parameter->getName (32);
        // Nothing unreadable is kept; a file that is not there at all is (its drive may come back).
        const auto gone = scratch.getChildFile ("gone.wav").getFullPathName();
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ (processor.slotSamplePaths[slot], name == "samples that cannot be read" && slot == 4 ? gone : juce::String())
                << name << ": slot " << slot;
        // The events need not be gone; those that remain must have a note of 0 to 127, a velocity
        // of 1 to 127, a slot of -1 to 5 and finite times in order.
        for (const auto& e : processor.takeEvents)
            EXPECT_TRUE (e.note >= 0 && e.note <= 127 && e.velocity >= 1 && e.velocity <= 127 && e.slot >= -1 && e.slot <= 5
                         && std::isfinite (e.startSec) && std::isfinite (e.endSec) && e.endSec >= e.startSec) << name;
        EXPECT_TRUE (std::isfinite (processor.takeBpm) && processor.takeBpm > 0.0) << name;
        EXPECT_EQ (processor.hostedInstrument, nullptr) << name;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // Playing a block and saving come last in each case, because damage done by a restore may
        // show only when the processor uses what it was given.
        processor.processBlock (buffer, midi);
        EXPECT_FALSE (saveOf (processor).isEmpty()) << name;
    }
    scratch.deleteRecursively();
}

TEST (HostState, ASaveBeforeTheRestoreCompletesKeepsTheProjectsInstrument)
{
    if (! haveAmsynth())
        GTEST_SKIP() << "amsynth is not installed";
    const InstalledPlugins plugins;
    juce::MemoryBlock project;
    {
        TalvikProcessor author;
        juce::String error;
        ASSERT_TRUE (author.loadInstrumentFile (plugins.amsynth, error)) << error;
        project = saveOf (author);
    }

    // A host that saves right after opening the project, before the message thread ran.
    TalvikProcessor processor;
    // The state is handed over directly, and the update that loads the instrument is left pending.
    // The save that follows finds no hosted instrument yet and has to take it from the project
    // just read.
    processor.setStateInformation (project.getData(), (int) project.getSize());
    const auto early = HostStateFormat::read (saveOf (processor).getData(), (int) saveOf (processor).getSize());
    ASSERT_TRUE (early.has_value() && early->instrument.has_value()) << "the instrument vanished from the save";
    EXPECT_EQ (early->instrument->description.name, "amsynth");
    EXPECT_TRUE (early->instrument->state == HostStateFormat::read (project.getData(), (int) project.getSize())->instrument->state);

    // Now the pending update runs and the instrument is really loaded; the early save must not
    // have used up or cancelled the request.
    TalvikProcessorTestAccess::handleUpdateNowIfNeeded (processor);
    ASSERT_NE (processor.hostedInstrument, nullptr);
    processor.unloadInstrument();
}

TEST (HostState, StatesTheFuzzerFoundAreReadSafely)
{
    // Inputs that once crashed the reader (text that is not UTF-8 walked past its end; a
    // parameter's exponent overflowed the framework's number parser; the sanitizer build of
    // the tests is where these show) or hung it (an instruction followed by text inside an
    // element sends the framework's parser round for ever).
    const juce::File folder (juce::String (LUMVO_SOURCE_DIR) + "/tests/fixtures/host-state-fuzz");
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.state");
    // Without this check a missing or empty folder would let the test pass without having read a
    // single file.
    ASSERT_FALSE (files.isEmpty()) << folder.getFullPathName();
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        TalvikProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        restore (processor, bytes);
        EXPECT_FALSE (saveOf (processor).isEmpty()) << file.getFileName();
    }
    // Text that is not UTF-8 is refused as a whole.
    const char text[] = "<PARAMS><BEATBOX names=\"a\xe9z\"/></PARAMS>";
    // The byte 0xE9 opens a three-byte UTF-8 sequence, and the "z" behind it cannot continue one.
    // The bytes are written raw, since going through the framework's string class could change
    // them. The length leaves out the array's closing zero.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) sizeof (text) - 1);
    out.write (text, sizeof (text) - 1);
    EXPECT_FALSE (HostStateFormat::read (out.getData(), (int) out.getDataSize()).has_value());
}

TEST (HostState, RestoresOnTheHostsThreadWhileTheMessageThreadTurnsThePresetNeverDeadlock)
{
    TalvikProcessor processor;
    processor.setParameterValue ("preset", 3.0f);
    processor.setParameterValue ("attack", 1.5f);
    // The project has preset 3 with an attack of its own, so the end of the test can tell a proper
    // restore from a copy of the preset's values.
    const auto project = saveOf (processor);
    const float attack = plain (processor, "attack");

    // The host opens the project again and again on its own thread; this thread, the
    // message thread, turns the preset meanwhile, each turn copying its values at once.
    const HangWatchdog watchdog ("restores while the preset turns", std::chrono::seconds (120));
    std::atomic<bool> restoring { true };
    std::thread host ([&]
    {
        for (int i = 0; i < 1000; ++i)
            processor.setStateInformation (project.getData(), (int) project.getSize());
        restoring.store (false);
    });
    int turns = 0;
    // The preset alternates between 0 and 1, so the value handed over differs from turn to turn,
    // and the turns go on until the last of the 1000 restores is done. Threads that took two locks
    // in opposite orders would soon stop each other; the watchdog ends such a wait.
    for (; restoring.load(); ++turns)
        processor.setParameterValue ("preset", (float) (turns % 2));
    host.join();
    EXPECT_GT (turns, 0);

    // Both still work: a preset chosen now copies its values, a restore brings the project back.
    processor.setParameterValue ("preset", 6.0f);
    // No update has to be run by hand here: on the message thread the values are copied within the
    // call that sets the preset.
    EXPECT_EQ (plain (processor, "attack"), processor.parameters.getParameterRange ("attack").snapToLegalValue (synthPresets[6].attack));
    restore (processor, project);
    EXPECT_EQ (plain (processor, "preset"), 3.0f);
    EXPECT_EQ (plain (processor, "attack"), attack);
}

TEST (HostState, AnInstanceDestroyedOnTheHostsThreadWaitsForTheMessageThreadsUpdate)
{
    // A restore leaves the message thread an instrument to unload; the host destroys the
    // instance from its own thread while that update is still under way.
    juce::MemoryBlock withoutInstrument;
    {
        TalvikProcessor empty;
        empty.getStateInformation (withoutInstrument);
    }
    auto processor = std::make_unique<TalvikProcessor>();
    auto instrument = std::make_unique<FakeInstrument>();
    // Both are atomic because the instrument may be destroyed on either thread, and the point of
    // the test is to find out on which one.
    std::atomic<int> destroyed { 0 };
    std::atomic<bool> destroyedOnMessageThread { false };
    instrument->onDestroy = [&]
    {
        destroyed.fetch_add (1);
        destroyedOnMessageThread.store (juce::MessageManager::existsAndIsCurrentThread());
    };
    processor->swapHostedInstrument (std::move (instrument));

    struct DestroyDuringUpdate final : juce::ChangeListener
    {
        std::unique_ptr<TalvikProcessor>& processor;
        std::thread host;
        std::atomic<bool> gone { false };
        explicit DestroyDuringUpdate (std::unique_ptr<TalvikProcessor>& p) : processor (p) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            // The order of the two tests matters. Once the thread has been started the processor
            // may already be gone, so a later callback must return on joinable() without touching
            // it. Before that, change messages that arrive with no swap pending are let through.
            if (host.joinable() || ! processor->instrumentSwapPending.load())
                return;
            // The callback returns while the host thread is already destroying the processor, so
            // the rest of the update runs against the destructor. The flag is set only after the
            // destructor has finished.
            host = std::thread ([this] { processor.reset(); gone.store (true); });
        }
    } listener (processor);
    processor->addChangeListener (&listener);

    const HangWatchdog watchdog ("destroying the instance during its update", std::chrono::seconds (60));
    processor->setStateInformation (withoutInstrument.getData(), (int) withoutInstrument.getSize());
    // The destructor on the host thread waits for the update on this one, so this thread goes on
    // dispatching messages and does not join until the instance is gone.
    while (! listener.gone.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    listener.host.join();
    // Exactly one destruction: the update and the destructor both have reason to release the
    // instrument, and only one of them may do it.
    EXPECT_EQ (destroyed.load(), 1);
    EXPECT_TRUE (destroyedOnMessageThread.load()) << "the update unloaded the instrument before the instance went";
}
