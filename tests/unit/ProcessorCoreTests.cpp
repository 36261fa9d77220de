/*
 * Exercises TalvikProcessor the way a host would: it asks for its properties, prepares it, changes
 * parameters, feeds it blocks and destroys it. Each test builds its own processor on a recording
 * MIDI backend, so what reaches the port can be read back as a list, while what the host hears is
 * read from the MIDI buffer passed to processBlock. Hosted instruments are fakes that record the
 * calls made on them; the tests keep raw pointers to them after ownership has moved to the
 * processor. The preset tests depend on which thread makes the change, and they run the JUCE
 * message loop by hand to let deferred work happen.
 */
#include "tests/unit/FakeInstrument.h"
#include "tests/unit/ProcessorTestAccess.h"
#include "tests/unit/TestHelpers.h"
#include "engine/synth/SynthPresets.h"

#include <gtest/gtest.h>
#include <thread>


namespace
{
    using Layout = juce::AudioProcessor::BusesLayout;

    Layout layoutOf (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        Layout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    }

    // The value is in the parameter's own units, not normalised. An unknown ID gives a null
    // pointer, which is dereferenced here, so pass only existing IDs.
    float rawParam (TalvikProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

    // The MIDI buffer is emptied before the call, so whatever it holds afterwards was written by
    // this one block.
    void processSilence (TalvikProcessor& p, int numSamples, juce::MidiBuffer& hostMidi)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        hostMidi.clear();
        p.processBlock (buffer, hostMidi);
    }
}

TEST (ProcessorCore, AnswersTheHost)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    EXPECT_EQ (p.getName(), "Lumvo Studio");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), juce::String());

    // With a single program, selecting number 5 must leave the current one at 0, and renaming must
    // leave the name empty.
    p.setCurrentProgram (5);
    p.changeProgramName (0, "x");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), juce::String());

    // These two stop the test on failure, because the pointers from getBus are dereferenced right
    // after.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Micro");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Sortie");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());

    // Declared after the processor, so the editor is destroyed first; a JUCE editor must not
    // outlive its processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    EXPECT_NE (editor, nullptr);
}

TEST (ProcessorCore, SupportsMonoAndStereoOnlyWithAnOptionalInput)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1(), none = juce::AudioChannelSet::disabled();

    // The output has to be mono or stereo. The input may be either of those or disabled, and need
    // not match the output: mono to stereo passes, while stereo to a disabled output does not.
    struct Case { juce::AudioChannelSet in, out; bool supported; };
    const Case cases[] = {
        { stereo, stereo, true }, { mono, mono, true }, { none, stereo, true }, { mono, stereo, true },
        { stereo, mono, true }, { none, mono, true },
        { stereo, surround, false }, { surround, stereo, false }, { stereo, none, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (layoutOf (c.in, c.out)), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (ProcessorCore, StartsWithItsDefaults)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    EXPECT_EQ (p.slotNames, juce::StringArray ({ "BOUM", "KA", "TS", "TSSS", "CLAP", "PSHH" }));
    EXPECT_EQ (p.slotSamplePaths.size(), 6);
    EXPECT_EQ (p.shortcuts.undoKey.getTextDescription(), "ctrl + Z");
    EXPECT_EQ (p.shortcuts.redoKey.getTextDescription(), "ctrl + Y");
    EXPECT_EQ (p.shortcuts.playKey.getTextDescription(), "ctrl + L");
    EXPECT_EQ (p.shortcuts.freePlacementModifier, 0);
    EXPECT_EQ (p.shortcuts.zoomModifier, 1);
    EXPECT_EQ (p.parameters.state.getType().toString(), "PARAMS");
    // The rate and block size in force before any prepareToPlay. The same 44100 is what
    // prepareToPlay falls back to for an unusable rate.
    EXPECT_DOUBLE_EQ (p.preparedSampleRate, 44100.0);
    EXPECT_EQ (p.preparedBlockSize, 512);
    EXPECT_EQ (p.currentPitch.load(), -1.0f);
    // MIDI notes start at 0, so -1 can mean that no note is sent.
    EXPECT_EQ (p.sentNote.load(), -1);
    EXPECT_EQ (p.inputLevelDb.load(), -100.0f);
    EXPECT_DOUBLE_EQ (p.currentBpm.load(), 120.0);
    EXPECT_DOUBLE_EQ (p.beatZeroTime.load(), -1.0);
    EXPECT_EQ (p.takeBpm, 120.0);
    EXPECT_EQ (p.currentTakeIndex, -1);
    EXPECT_FLOAT_EQ (p.arpStep, 0.7f);
    EXPECT_EQ (p.arpMedianRadius, 4);

    ASSERT_EQ (p.formatManager.getNumFormats(), 2);
    EXPECT_EQ (p.formatManager.getFormat (0)->getName(), "VST3");
    EXPECT_EQ (p.formatManager.getFormat (1)->getName(), "VST2");

    // The loads below dereference these pointers, so a null one must end the test here.
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_NE (p.bbNoteValues[(size_t) i], nullptr);
        ASSERT_NE (p.bbSoundValues[(size_t) i], nullptr);
    }
    EXPECT_EQ (p.bbNoteValues[0]->load(), 36.0f);
    EXPECT_EQ (p.bbNoteValues[5]->load(), 49.0f);
    EXPECT_EQ (p.bbSoundValues[5]->load(), 7.0f);
}

TEST (ProcessorCore, APresetChangeOnTheHostsThreadIsCopiedBeforeTheCallReturns)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());

    // Near misses of the real ID "preset", one longer and one in another case. The ID must match
    // exactly, so neither may raise the flag or queue an update.
    TalvikProcessorTestAccess::parameterChanged (p, "presets", 1.0f);
    TalvikProcessorTestAccess::parameterChanged (p, "Preset", 1.0f);
    EXPECT_FALSE (p.presetChanged.load());
    EXPECT_FALSE (TalvikProcessorTestAccess::isUpdatePending (p));

    // Copying a preset writes the attack parameter, so counting its changes counts the copies.
    // This works only while successive presets have different attacks, since an unchanged value is
    // not announced.
    struct AttackListener : juce::AudioProcessorValueTreeState::Listener
    {
        int changes = 0;
        void parameterChanged (const juce::String&, float) override { ++changes; }
    } attackListener;
    p.parameters.addParameterListener ("attack", &attackListener);

    // Each change is copied before the call returns, nothing is left for later, and the
    // values in place are those of the latest preset.
    p.setParameterValue ("preset", 9);
    EXPECT_EQ (attackListener.changes, 1);
    p.setParameterValue ("preset", 13);
    EXPECT_EQ (attackListener.changes, 2);
    EXPECT_FALSE (p.presetChanged.load());
    EXPECT_FALSE (TalvikProcessorTestAccess::isUpdatePending (p));

    // The parameter's value is the index into the preset table, so 13 selects synthPresets[13].
    const auto& bell = synthPresets[13];
    EXPECT_NEAR (rawParam (p, "attack"), bell.attack, 1e-4f);
    EXPECT_NEAR (rawParam (p, "release"), bell.release, 1e-4f);
    // Values pass through a normalised float and come back slightly rounded; cutoff is given a
    // wider tolerance than the others.
    EXPECT_NEAR (rawParam (p, "cutoff"), bell.cutoff, 0.5f);
    EXPECT_NEAR (rawParam (p, "reso"), bell.resonance, 1e-4f);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // and nothing more comes
    EXPECT_EQ (attackListener.changes, 2);
    // The listener is a local declared after the processor and dies before it, so it must be
    // unregistered first.
    p.parameters.removeParameterListener ("attack", &attackListener);
}

TEST (ProcessorCore, APresetChangeOffTheMessageThreadIsCopiedByTheTimer)
{
    // Host automation arrives on the audio thread: there the change only raises the flag, and
    // the processor's own timer makes the copy on the message thread, once.
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    // The callback runs on whichever thread writes the parameter, hence the atomic counter.
    struct AttackListener : juce::AudioProcessorValueTreeState::Listener
    {
        std::atomic<int> changes { 0 };
        void parameterChanged (const juce::String&, float) override { ++changes; }
    } attackListener;
    p.parameters.addParameterListener ("attack", &attackListener);

    std::thread audio ([&p] { p.setParameterValue ("preset", 13); });
    // Joining makes the change complete before the checks. The message loop has not run meanwhile,
    // so the timer cannot have lowered the flag yet.
    audio.join();
    EXPECT_TRUE (p.presetChanged.load());
    EXPECT_FALSE (TalvikProcessorTestAccess::isUpdatePending (p)) << "a message was posted from the audio thread";

    // Runs the message loop in 10 ms turns until the timer lowers the flag, giving up after 2000
    // ms so that a missing timer fails the test rather than hanging it.
    for (int waited = 0; p.presetChanged.load() && waited < 2000; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (250); // and nothing more comes
    EXPECT_FALSE (p.presetChanged.load());
    EXPECT_EQ (attackListener.changes.load(), 1);
    EXPECT_NEAR (rawParam (p, "attack"), synthPresets[13].attack, 1e-4f);
    EXPECT_NEAR (rawParam (p, "reso"), synthPresets[13].resonance, 1e-4f);

    p.parameters.removeParameterListener ("attack", &attackListener);
}

TEST (ProcessorCore, PrepareSizesTheBuffersAndTakesAnUnusableRateAs44100)
{
    // The mono buffer is expected to hold twice the block size: a block of 256 gives 512 samples,
    // whatever the rate.
    struct Case { double rate; int block; double expectedRate; int expectedMono; };
    // Zero, negative and NaN rates all become 44100. NaN needs its own row because every ordered
    // comparison with it is false, so a plain "rate <= 0" check would let it through.
    const Case cases[] = {
        { 48000.0, 256, 48000.0, 512 },
        { 44100.0, 1024, 44100.0, 2048 },
        { 0.0, 256, 44100.0, 512 },
        { -48000.0, 64, 44100.0, 128 },
        { std::numeric_limits<double>::quiet_NaN(), 128, 44100.0, 256 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
        auto instrument = std::make_unique<FakeInstrument> (2);
        // Taken before the move; it stays valid while the processor holds the instrument.
        auto* fake = instrument.get();
        p.swapHostedInstrument (std::move (instrument));
        p.prepareToPlay (c.rate, c.block);

        EXPECT_DOUBLE_EQ (p.preparedSampleRate, c.expectedRate);
        EXPECT_EQ (p.preparedBlockSize, c.block);
        EXPECT_EQ (p.monoBuffer.getNumChannels(), 1);
        EXPECT_EQ (p.monoBuffer.getNumSamples(), c.expectedMono);
        EXPECT_EQ (p.instrumentBuffer.getNumChannels(), 2);
        EXPECT_EQ (p.instrumentBuffer.getNumSamples(), c.expectedMono);
        // The instrument must get the corrected rate, not the host's: for the NaN row it sees
        // 44100.
        EXPECT_DOUBLE_EQ (fake->preparedRate, c.expectedRate);
        EXPECT_EQ (fake->preparedBlock, c.block);
        // The detector's rate is derived from the corrected rate too, so an unusable host rate
        // cannot spread into the analysis.
        EXPECT_DOUBLE_EQ (p.pitchDetector.analysisRate, c.expectedRate / p.pitchDetector.decimation);

        p.releaseResources();
        // Exactly one release in total, so prepareToPlay must not have released the instrument
        // itself.
        EXPECT_EQ (fake->releaseCount, 1);
    }
}

TEST (ProcessorCore, PrepareEndsTheNotesThatWereSent)
{
    auto backend = std::make_unique<RecordingMidiBackend>();
    // Fetched before the backend moves into the processor; the list is read through this handle
    // from then on.
    auto sent = backend->sentMessages();
    TalvikProcessor p (std::move (backend));
    juce::String error;
    ASSERT_TRUE (p.createVirtualMidiOutput ("Lumvo Studio", error));
    p.prepareToPlay (44100.0, 512);

    // Takes the host's copy of the note-on, keeping it out of the buffer checked later.
    juce::MidiBuffer scratch;
    p.noteTracker.sendNoteOn (64, 90, 3, 0, scratch);  // a melody note on channel 3
    p.pendingNoteOffs[0] = { 38, 10, 3000 };            // a beatbox note-off still pending
    // The array entry counts only together with this number, so both are set by hand.
    p.pendingNoteOffCount = 1;
    // Drops the note-on already sent, leaving only what the second prepareToPlay sends.
    sent->clear();

    p.prepareToPlay (48000.0, 256);

    // The port hears both note-offs at once ...
    ASSERT_EQ (sent->size(), 2u);
    EXPECT_TRUE ((*sent)[0].isNoteOff());
    EXPECT_EQ ((*sent)[0].getNoteNumber(), 64);
    EXPECT_EQ ((*sent)[0].getChannel(), 3);
    EXPECT_EQ ((*sent)[1].getNoteNumber(), 38);
    EXPECT_EQ ((*sent)[1].getChannel(), 10);
    // Both records must be empty afterwards, or a later block could end the same notes again.
    EXPECT_EQ (p.pendingNoteOffCount, 0);
    EXPECT_FALSE (p.noteTracker.isNoteSounding());
    EXPECT_EQ (p.sentNote.load(), -1);

    // ... and the host in the next block, at its first sample, in either engine.
    juce::MidiBuffer hostMidi;
    processSilence (p, 256, hostMidi);
    // Collected as channel and note pairs, so the order is checked as well: melody first, then
    // beatbox, as on the port.
    std::vector<std::pair<int, int>> offs;
    for (const auto m : hostMidi)
    {
        EXPECT_TRUE (m.getMessage().isNoteOff());
        EXPECT_EQ (m.samplePosition, 0);
        offs.push_back ({ m.getMessage().getChannel(), m.getMessage().getNoteNumber() });
    }
    EXPECT_EQ (offs, (std::vector<std::pair<int, int>> { { 3, 64 }, { 10, 38 } }));

    // The note-offs are handed to the host once; a second block must add nothing.
    processSilence (p, 256, hostMidi);
    EXPECT_TRUE (hostMidi.isEmpty());
}

TEST (ProcessorCore, DestructionDeletesTheHostedInstrumentFirst)
{
    // Declared outside the scope because they are read after the processor is gone.
    bool destroyed = false, parametersAliveThen = false;
    {
        auto p = std::make_unique<TalvikProcessor> (std::make_unique<RecordingMidiBackend>());
        auto instrument = std::make_unique<FakeInstrument>();
        auto* raw = p.get();
        // Runs while the processor is being destroyed. Reading the parameters here is valid only
        // if the instrument goes before them, and hostedInstrument must already be null by then,
        // so nothing can reach the dying instrument through it.
        instrument->onDestroy = [&destroyed, &parametersAliveThen, raw]
        {
            destroyed = true;
            parametersAliveThen = raw->parameters.getParameter ("gate") != nullptr && raw->hostedInstrument == nullptr;
        };
        p->swapHostedInstrument (std::move (instrument));
        EXPECT_TRUE (p->hostedInstrumentLoaded.load());
    }
    EXPECT_TRUE (destroyed);
    EXPECT_TRUE (parametersAliveThen);
}

TEST (ProcessorCore, SwappingInstrumentsPreparesTheNewAndReleasesTheOld)
{
    TalvikProcessor p (std::make_unique<RecordingMidiBackend>());
    // Prepared first, so that each instrument swapped in later has a known rate to be prepared
    // with.
    p.prepareToPlay (48000.0, 128);

    auto first = std::make_unique<FakeInstrument>();
    auto* firstRaw = first.get();
    bool firstDestroyed = false;
    first->onDestroy = [&] { firstDestroyed = true; };
    p.swapHostedInstrument (std::move (first));
    // The swap itself prepares the instrument, once. This raw pointer must not be used after the
    // next swap, which destroys the object.
    EXPECT_EQ (firstRaw->prepareCount, 1);
    EXPECT_DOUBLE_EQ (firstRaw->preparedRate, 48000.0);

    p.swapHostedInstrument (std::make_unique<FakeInstrument> (1));
    EXPECT_TRUE (firstDestroyed);
    EXPECT_TRUE (p.hostedInstrumentLoaded.load());

    // Swapping in null unloads: the flag and the pointer must both follow.
    p.swapHostedInstrument (nullptr);
    EXPECT_FALSE (p.hostedInstrumentLoaded.load());
    EXPECT_EQ (p.hostedInstrument, nullptr);
}
