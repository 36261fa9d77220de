// The built VST3 bundle, loaded the way a host loads it: what it says about itself, and that it
// plays a sung melody exactly like the processor built into the tests.

#include "tests/unit/TestHelpers.h"
#include "tests/support/VoiceRendering.h"
#include "engine/ParameterLayout.h"
#include "engine/TalvikProcessor.h"
#include "platform/PluginFolders.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <filesystem>

namespace
{
    // Shared by the tests in this file. blockSize is the largest block promised to prepareToPlay,
    // so a test may send fewer samples in a call but not more; 512 samples at 48000 Hz last about
    // 10.7 ms.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** The bundle folder; the build gives it as ".../Lumvo Studio.vst3/Contents/x86_64-linux/../..",
        and the VST3 format recognises a bundle by its name. */
    juce::String bundlePath()
    {
        // Normalising works on the text alone and resolves the two ".." steps, which leaves a
        // trailing separator: ".../Lumvo Studio.vst3/". Such a path has no filename, so
        // parent_path() then drops the separator and the result ends in the bundle's name.
        auto path = std::filesystem::path (LUMVO_VST3_BUNDLE).lexically_normal();
        if (! path.has_filename() && path.has_parent_path())
            path = path.parent_path();
        return juce::String (path.string());
    }

    // Scans the bundle for plug-in types and accepts exactly one; none or several give null, which
    // callers must check before using the description.
    std::unique_ptr<juce::PluginDescription> describeBundle (juce::VST3PluginFormat& format)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, PluginFolders::getVst3ModuleFile (juce::File (bundlePath())).getFullPathName());
        if (types.size() != 1)
            return nullptr;
        // A copy, because the OwnedArray deletes its descriptions when this function returns.
        return std::make_unique<juce::PluginDescription> (*types[0]);
    }

    /** One instance of the bundle, with the format that loaded it. */
    struct HostedBundle
    {
        // Declared before the instance, so it is destroyed after it: members go in reverse order,
        // and the plug-in never outlives the format that loaded it.
        juce::VST3PluginFormat format;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::String error;

        // Does not fail the test by itself. When loading goes wrong, instance stays null and error
        // holds the reason, so each test asserts on instance first and prints error.
        HostedBundle()
        {
            if (auto description = describeBundle (format))
                instance = format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
            else
                error = "the bundle holds no single VST3 plug-in: " + bundlePath();
        }
    };

    bool isFrameworkMidiControllerStandIn (const juce::AudioProcessorParameter& parameter)
    {
        return parameter.getName (64).startsWith ("MIDI CC ");
    }

    //==============================================================================
    /** A short melody: the voice's mid range, detached notes. */
    const std::vector<SungNote> sungMelody {
        { 60, 0.25, 0.4 }, { 64, 0.85, 0.4 }, { 67, 1.45, 0.4 }, { 65, 2.05, 0.4 }, { 62, 2.65, 0.4 }
    };

    /** The MIDI a processor sends to the host for `input` followed by a second of silence. */
    std::vector<TimedMidi> playThrough (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                        bool varyBlockSizes, bool& outputFinite)
    {
        // prepareToPlay does not store these values in the base class; this call does, so that
        // getSampleRate() and getBlockSize() are right during preparation.
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        // The extra second, 48000 samples of silence, leaves time for the last note to end, so its
        // note-off is among the events.
        const int total = input.getNumSamples() + (int) sampleRate;
        // At least two channels, since the copy below writes channels 0 and 1, and enough for the
        // larger side, since processBlock reads its input and writes its output in the same
        // buffer.
        const int channels = juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        // A fixed seed gives the same series of block sizes on each run, so a failure can be
        // repeated.
        juce::Random sizes (7);

        std::vector<TimedMidi> events;
        outputFinite = true;
        for (int position = 0; position < total;)
        {
            // nextInt (512) gives 0 to 511, so varied blocks have 1 to 512 samples. A block is
            // never empty, which guarantees that the loop advances, and the last one is cut to
            // what remains.
            const int n = juce::jmin (varyBlockSizes ? 1 + sizes.nextInt (blockSize) : blockSize, total - position);
            // Refers to the memory of block without allocating, but reports n samples, so the
            // processor sees the true length of this block.
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, n);
            view.clear();
            // Zero once the input has run out. With 1000 input samples, position 900 and n 512,
            // 100 samples are copied and the other 412 stay silent.
            const int available = juce::jlimit (0, n, input.getNumSamples() - position);
            // A mono input goes to both channels, as jmin picks channel 0 for each.
            for (int c = 0; c < 2 && available > 0; ++c)
                view.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), position, available);

            // The same buffer carries MIDI in and out. Without this, the events of the last block
            // would be fed back to the processor.
            midi.clear();
            processor.processBlock (view, midi);

            // Reported with ADD_FAILURE because the fatal ASSERT macros cannot be used in a
            // function that returns a value.
            for (const auto metadata : midi)
                if (metadata.samplePosition < 0 || metadata.samplePosition >= n)
                    ADD_FAILURE() << "event at offset " << metadata.samplePosition << " in a block of " << n;
            // Passing the block's start puts events on one time line, so runs with different block
            // sizes can be compared.
            const auto blockEvents = toEvents (midi, position);
            events.insert (events.end(), blockEvents.begin(), blockEvents.end());

            // One NaN or infinity in an output channel turns the flag false for the rest of the
            // run.
            for (int c = 0; c < processor.getTotalNumOutputChannels(); ++c)
                for (int i = 0; i < n; ++i)
                    outputFinite = outputFinite && std::isfinite (view.getSample (c, i));
            position += n;
        }

        processor.releaseResources();
        return events;
    }

    std::string listOf (const std::vector<TimedMidi>& events)
    {
        std::string text;
        for (const auto& event : events)
            text += std::to_string (event.sample) + " " + describe (event.message) + "\n";
        return text;
    }
}

//==============================================================================
TEST (PluginBundle, DescribesItselfAsLumvoStudio)
{
    juce::VST3PluginFormat format;
    const auto description = describeBundle (format);
    ASSERT_NE (description, nullptr) << "no single VST3 plug-in in " << bundlePath();

    EXPECT_EQ (description->name, "Lumvo Studio");
    EXPECT_EQ (description->manufacturerName, "Lumvo Studio");
    EXPECT_EQ (description->version, "0.1.0");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);
    if (description->category.isNotEmpty())
    {
        // Whole tokens are compared, so their order and further categories do not matter:
        // "Fx|Tools" and "Tools|Fx" both pass.
        const auto categories = juce::StringArray::fromTokens (description->category, "|", {});
        EXPECT_TRUE (categories.contains ("Fx")) << description->category;
        EXPECT_TRUE (categories.contains ("Tools")) << description->category;
    }
}

TEST (PluginBundle, HasItsBusesMidiAndFiftyParameters)
{
    HostedBundle bundle;
    ASSERT_NE (bundle.instance, nullptr) << bundle.error;
    auto& plugin = *bundle.instance;

    EXPECT_EQ (plugin.getName(), "Lumvo Studio");
    // Fatal checks, because the lines below dereference bus 0 in each direction.
    ASSERT_EQ (plugin.getBusCount (true), 1);
    ASSERT_EQ (plugin.getBusCount (false), 1);
    EXPECT_EQ (plugin.getBus (true, 0)->getName(), "Micro");
    EXPECT_EQ (plugin.getBus (false, 0)->getName(), "Sortie");
    EXPECT_EQ (plugin.getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_TRUE (plugin.producesMidi());

    // The framework's VST3 wrapper adds a bypass switch and, unless told otherwise, stand-ins that
    // carry MIDI controllers (not automatable). Everything else is the plug-in's own.
    const auto* bypass = plugin.getBypassParameter();
    int own = 0, controllerStandIns = 0;
    for (auto* parameter : plugin.getParameters())
    {
        // When there is no bypass parameter the pointer is null and matches nothing, so the count
        // below still holds.
        if (parameter == bypass)
            continue;
        if (isFrameworkMidiControllerStandIn (*parameter))
        {
            ++controllerStandIns;
            EXPECT_FALSE (parameter->isAutomatable());
            continue;
        }
        ++own;
        EXPECT_TRUE (parameter->isAutomatable()) << parameter->getName (64);
    }
    EXPECT_EQ (own, 50);
    EXPECT_TRUE (controllerStandIns == 0 || controllerStandIns == 16 * 130) << controllerStandIns;
    if (bypass != nullptr)
    {
        // Indices start at 0, so fifty parameters fill 0 to 49. The tests that address hosted
        // parameters by the built-in processor's index rely on this order.
        EXPECT_EQ (bypass->getParameterIndex(), 50) << "the plug-in's own parameters come first";
    }
}

TEST (PluginBundle, AnswersTheHostLikeTheBuiltInProcessor)
{
    HostedBundle bundle;
    ASSERT_NE (bundle.instance, nullptr) << bundle.error;
    auto& plugin = *bundle.instance;
    TalvikProcessor local (std::make_unique<RecordingMidiBackend>());

    EXPECT_EQ (plugin.getBus (true, 0)->getDefaultLayout(), local.getBus (true, 0)->getDefaultLayout());
    EXPECT_EQ (plugin.getBus (false, 0)->getDefaultLayout(), local.getBus (false, 0)->getDefaultLayout());
    // The tolerance is one sample, about 21 microseconds, because VST3 reports the tail as a whole
    // number of samples.
    EXPECT_NEAR (plugin.getTailLengthSeconds(), local.getTailLengthSeconds(), 1.0 / sampleRate);

    // Parameters in the same order, with the same names, units and defaults.
    const auto& hosted = plugin.getParameters();
    const auto& own = local.getParameters();
    ASSERT_EQ (own.size(), 50);
    // The hosted list may be longer, as the wrapper adds its own parameters, but a shorter one
    // would make the loop read past its end.
    ASSERT_GE (hosted.size(), own.size());
    for (int i = 0; i < own.size(); ++i)
    {
        EXPECT_EQ (hosted[i]->getName (64), own[i]->getName (64)) << "parameter " << i;
        EXPECT_EQ (hosted[i]->getLabel(), own[i]->getLabel()) << own[i]->getName (64);
        // Compares the current value on the hosted side with the default on the other, so it also
        // shows that a fresh instance starts at its defaults.
        EXPECT_NEAR (hosted[i]->getValue(), own[i]->getDefaultValue(), 1.0e-6) << own[i]->getName (64);
    }

    // The same layouts are accepted; a disabled bus is left out, VST3 has no such arrangement.
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; };
    const Case cases[] = {
        { Set::stereo(), Set::stereo() }, { Set::mono(), Set::mono() }, { Set::mono(), Set::stereo() },
        { Set::stereo(), Set::mono() }, { Set::stereo(), Set::create5point1() }, { Set::create5point1(), Set::stereo() },
    };
    // No verdict is written down here: the built-in processor's answer is the expected one,
    // whether it accepts or refuses the layout.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin.checkBusesLayoutSupported (layout), local.checkBusesLayoutSupported (layout))
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (PluginBundle, PlaysASungMelodyLikeTheBuiltInProcessor)
{
    juce::String failure;
    const auto melody = renderVoiceOohs (sungMelody, sampleRate, failure);
    ASSERT_GT (melody.getNumSamples(), 0) << failure;

    HostedBundle bundle;
    ASSERT_NE (bundle.instance, nullptr) << bundle.error;
    TalvikProcessor local (std::make_unique<RecordingMidiBackend>());

    bool hostedFinite = false, localFinite = false;
    const auto hostedEvents = playThrough (*bundle.instance, melody, true, hostedFinite);
    const auto localEvents = playThrough (local, melody, false, localFinite);
    EXPECT_TRUE (hostedFinite);
    EXPECT_TRUE (localFinite);

    int noteOns = 0;
    for (const auto& event : hostedEvents)
        noteOns += event.message.isNoteOn() ? 1 : 0;
    // One note-on for each of the five sung notes at least; the exact events are settled by the
    // comparison below.
    EXPECT_GE (noteOns, 5) << listOf (hostedEvents);
    const auto problems = findStuckNotes (hostedEvents);
    // The message is only built when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE (problems.empty()) << problems.front() << "\n" << listOf (hostedEvents);

    // Blocks of every size through the VST3 wrapper give exactly the MIDI of fixed blocks in process.
    bool same = hostedEvents.size() == localEvents.size();
    // Stops at the first difference. With unequal sizes it does not start, so neither list is read
    // past its end.
    for (size_t i = 0; same && i < hostedEvents.size(); ++i)
        same = hostedEvents[i].sample == localEvents[i].sample && sameBytes (hostedEvents[i].message, localEvents[i].message);
    EXPECT_TRUE (same) << "hosted:\n" << listOf (hostedEvents) << "in process:\n" << listOf (localEvents);
}

TEST (PluginBundle, TakesAFullHostMidiBufferAndReturnsOnlyEventsInsideTheBlock)
{
    HostedBundle bundle;
    ASSERT_NE (bundle.instance, nullptr) << bundle.error;
    auto& plugin = *bundle.instance;
    plugin.prepareToPlay (sampleRate, blockSize);

    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    for (int round = 0; round < 8; ++round)
    {
        // Noise between -0.25 and 0.25, written anew each round because processBlock overwrites
        // the buffer with its output.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));

        midi.clear();
        // Note-ons and note-offs alternate, but channel, note and offset are drawn independently,
        // so most do not pair up. Channels run from 1 to 16, as JUCE counts them.
        for (int i = 0; i < 1000; ++i)
        {
            const int note = random.nextInt (128);
            const auto message = (i % 2 == 0) ? juce::MidiMessage::noteOn (1 + random.nextInt (16), note, (juce::uint8) 90)
                                              : juce::MidiMessage::noteOff (1 + random.nextInt (16), note);
            midi.addEvent (message, random.nextInt (blockSize));
        }

        plugin.processBlock (buffer, midi);
        for (const auto metadata : midi)
            ASSERT_TRUE (metadata.samplePosition >= 0 && metadata.samplePosition < blockSize) << metadata.samplePosition;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }
    plugin.releaseResources();
}

TEST (PluginBundle, BypassAndBlocksWithoutSamplesEndTheSungNoteThroughTheWrapper)
{
    // What a host does while a note sounds: bypass the plug-in, prepare it again, or move a
    // parameter in a call without samples. The note ends once, at the next block with samples.
    juce::String failure;
    const auto voice = renderVoiceOohs ({ { 64, 0.1, 4.0 } }, sampleRate, failure);
    ASSERT_GT (voice.getNumSamples(), (int) sampleRate) << failure;

    TalvikProcessor local (std::make_unique<RecordingMidiBackend>());
    // The hosted plug-in's parameters are reached by position, so the index is looked up by ID on
    // the built-in processor.
    const int engineIndex = local.parameters.getParameter ("engine")->getParameterIndex();

    enum class Interruption { bypass, prepareThenEmptyBlocks, engineSwitchInAnEmptyBlock };
    struct Case { const char* name; Interruption interruption; };
    const Case cases[] = {
        { "bypass", Interruption::bypass },
        { "prepare again, then blocks without samples", Interruption::prepareThenEmptyBlocks },
        { "engine switched in a block without samples", Interruption::engineSwitchInAnEmptyBlock },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new instance for each case, so no sounding note or changed parameter carries over.
        HostedBundle bundle;
        ASSERT_NE (bundle.instance, nullptr) << bundle.error;
        auto& plugin = *bundle.instance;
        plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
        plugin.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> block (2, blockSize), input (2, blockSize), empty (2, 0);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        std::vector<TimedMidi> events;
        int position = 0;
        // Sends the next block of the voice, its channel 0 on both sides, and advances position.
        // It does not check the length of voice: the longest path, 94 blocks of waiting and ten
        // bypassed, needs 53248 samples, about 1.1 seconds of the held note.
        const auto play = [&] (bool bypassed, bool withHostNote = false)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, voice, 0, position, blockSize);
            // Kept because processing overwrites block; the bypass case compares the two.
            input.makeCopyOf (block);
            midi.clear();
            // This host note must not come out again: it would raise the final count above two
            // events.
            if (withHostNote)
                midi.addEvent (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 100), 10);
            if (bypassed)
                plugin.processBlockBypassed (block, midi);
            else
                plugin.processBlock (block, midi);
            const auto blockEvents = toEvents (midi, position);
            events.insert (events.end(), blockEvents.begin(), blockEvents.end());
            position += blockSize;
        };
        // Leaves position alone, so the next play continues where the voice stopped. No event may
        // come back, since a block without samples has no valid offset for one.
        const auto emptyBlock = [&]
        {
            midi.clear();
            plugin.processBlock (empty, midi);
            EXPECT_TRUE (midi.isEmpty());
        };

        // Plays until the first event appears, for about a second at most, so the interruption
        // falls while the note sounds.
        while (events.empty() && position < (int) sampleRate)
            play (false);
        ASSERT_EQ (events.size(), 1u) << listOf (events);
        ASSERT_TRUE (events[0].message.isNoteOn());

        // Saved before the switch, because play moves position on.
        const int interruptedAt = position;
        switch (c.interruption)
        {
            case Interruption::bypass:
                for (int i = 0; i < 10; ++i)
                {
                    // The first of the ten bypassed blocks has to end the note; the other nine
                    // must add no event.
                    play (true, true);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int k = 0; k < blockSize; k += 61)
                            ASSERT_EQ (block.getSample (ch, k), input.getSample (ch, k)) << "the dry input passes";
                }
                break;
            case Interruption::prepareThenEmptyBlocks:
                plugin.releaseResources();
                plugin.prepareToPlay (sampleRate, blockSize);
                for (int i = 0; i < 3; ++i)
                    emptyBlock();
                play (false);
                break;
            case Interruption::engineSwitchInAnEmptyBlock:
                // 1.0 is the top of the normalised range. The change is made before the empty
                // blocks, so the note-off it causes has to wait for the play that follows.
                plugin.getParameters()[engineIndex]->setValueNotifyingHost (1.0f);
                for (int i = 0; i < 3; ++i)
                    emptyBlock();
                play (false);
                break;
        }

        EXPECT_EQ (events.size(), 2u) << listOf (events);
        // The count above does not stop the test, so the second event is only read when it exists.
        if (events.size() >= 2)
        {
            EXPECT_TRUE (events[1].message.isNoteOff());
            EXPECT_EQ (events[1].message.getNoteNumber(), events[0].message.getNoteNumber());
            // The note-off belongs on the first sample after the interruption. If the note-on came
            // in the block starting at 5120, position was 5632 afterwards, and 5632 is the only
            // sample accepted.
            EXPECT_EQ (events[1].sample, interruptedAt);
        }
        plugin.releaseResources();
    }
}
