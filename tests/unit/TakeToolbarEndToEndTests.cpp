// The take toolbar on the real take engine: a rendered voice sung into the processor between REC
// and STOP becomes the listed take with its .mid offered for dragging, and LIRE loops it.

#include "tests/unit/EditorFixture.h"
#include "tests/unit/FakeInstrument.h"
#include "tests/support/BlockFeeder.h"
#include "tests/support/VoiceRendering.h"
#include "engine/take/MidiFileReader.h"

class TakeToolbarEndToEnd : public EditorFixture
{
protected:
    static constexpr double rate = 44100.0;

    /** Plays mono audio into the processor in 512-sample blocks, with a window tick every
        33 ms of audio as the window's timer would give. */
    void sing (const float* samples, int count)
    {
        const int samplesPerTick = (int) (rate * 0.033);
        int sinceTick = 0;
        feedBlocks (*processor, FeedSignal::mono (samples, count), BlockFeed (512), [&] (juce::AudioBuffer<float>& block, juce::MidiBuffer&, int)
        {
            if ((sinceTick += block.getNumSamples()) >= samplesPerTick)
            {
                sinceTick = 0;
                tick();
            }
        });
    }
};

TEST_F (TakeToolbarEndToEnd, ASungMelodyBecomesTheListedTakeAndLoops)
{
    const std::vector<SungNote> sung { { 60, 0.3, 0.45 }, { 62, 0.85, 0.45 }, { 64, 1.4, 0.45 }, { 65, 1.95, 0.45 },
                                       { 67, 2.5, 0.6 } };
    juce::String error;
    const auto voice = renderVoiceOohs (sung, rate, error);
    if (voice.getNumSamples() == 0)
        GTEST_SKIP() << error;

    open();
    editor->actions = connectEditorActions (*processor);
    processor->prepareToPlay (rate, 512);
    auto& e = *editor;

    e.commands.toggleRecording();
    EXPECT_TRUE (e.isRecordingTake());
    sing (voice.getReadPointer (0), voice.getNumSamples());
    e.commands.toggleRecording();

    EXPECT_TRUE (dialogs->messages.empty());
    EXPECT_FALSE (e.isRecordingTake());
    EXPECT_EQ (e.toolbar.takeList.getText(), "Prise 1 (melodie)");
    const auto file = processor->takeMidiFile;
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (e.header.dragZone.getShownText(), "Glisser " + file.getFileName() + " vers le DAW");

    const auto back = midireader::readFile (file, nullptr);
    ASSERT_TRUE (back.ok);
    std::vector<int> notes, expected;
    for (const auto& n : back.events)
        notes.push_back (n.note);
    for (const auto& n : sung)
        expected.push_back (n.key);
    EXPECT_EQ (notes, expected);

    // LIRE loops the take as sung: its position moves on with the audio.
    e.commands.togglePlayback();
    ASSERT_TRUE (processor->loopPlaying.load());
    const double startedAt = processor->loopPosition.load();
    sing (nullptr, (int) rate / 2);
    EXPECT_NEAR (processor->loopPosition.load() - startedAt, 0.5, 0.02);
    tick();
    EXPECT_EQ (e.toolbar.playButton.getButtonText(), "STOP");

    // A second take that hears nothing says so and leaves the first one current.
    e.commands.toggleRecording();
    EXPECT_FALSE (processor->loopPlaying.load());
    sing (nullptr, (int) rate);
    e.commands.toggleRecording();
    ASSERT_EQ (dialogs->messages.size(), 1u);
    EXPECT_EQ (dialogs->messages[0].title, "Rien a enregistrer");
    EXPECT_EQ (processor->takes.size(), 1u);
    EXPECT_EQ (processor->takeMidiFile, file);
}

TEST_F (TakeToolbarEndToEnd, WithQuantizeOnLirePlaysTheFirstNoteThatTheGridMovesEarlier)
{
    open();
    editor->actions = connectEditorActions (*processor);
    processor->prepareToPlay (rate, 512);
    auto instrument = std::make_unique<FakeInstrument>();
    auto* heard = instrument.get();
    processor->swapHostedInstrument (std::move (instrument));
    setParameter ("source", 1.0f);

    // Sung a little late on an eighth-note grid at 120 BPM (0.25 s): the first note moves from
    // 0.56 s to 0.5 s, before where it was sung.
    setParameter ("quantizeGrid", 2.0f);
    processor->takeBpm = 120.0;
    processor->barOffset = 0.0;
    for (const auto& [start, end, key] : { std::tuple { 0.56, 0.9, 60 }, std::tuple { 1.02, 1.4, 62 }, std::tuple { 1.51, 1.9, 64 } })
    {
        NoteEvent e;
        e.startSec = start;
        e.endSec = end;
        e.note = key;
        processor->takeEvents.push_back (e);
    }
    processor->takeLength = 2.0;

    editor->commands.togglePlayback();
    ASSERT_TRUE (processor->loopPlaying.load());
    sing (nullptr, (int) (1.3 * rate)); // the loop is 0.5 .. 1.89 s: one pass and no more

    std::vector<int> struck;
    for (const auto& event : heard->received)
        if (event.message.isNoteOn())
            struck.push_back (event.message.getNoteNumber());
    EXPECT_EQ (struck, std::vector<int> ({ 60, 62, 64 })) << "the loop must play the take as it is exported";
    processor->unloadInstrument();
}
