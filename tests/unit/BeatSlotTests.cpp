// The beat slot panels: every control and what it changes in the processor, what a new
// instance restored from the host state shows, teaching five hits of a recorded kit, the
// sample chooser with a good and a refused file, and the status line.

#include "tests/support/BlockFeeder.h"
#include "tests/support/DrumKitMaterial.h"
#include "tests/unit/EditorFixture.h"
#include "tests/unit/TestHelpers.h"
#include "ui/widgets/BeatSlot.h"
#include "engine/TalvikProcessor.h"

#include <gtest/gtest.h>
#include <utility>

/** Reaches a panel's children and its flash. */
struct BeatSlotTestAccess
{
    static juce::Label& name (BeatSlot& s) { return s.nameLabel; }
    static juce::Label& gmName (BeatSlot& s) { return s.gmNameLabel; }
    static juce::Label& status (BeatSlot& s) { return s.statusLabel; }
    static juce::Slider& note (BeatSlot& s) { return s.noteSlider; }
    static juce::ComboBox& sound (BeatSlot& s) { return s.soundBox; }
    static juce::ComboBox& keep (BeatSlot& s) { return s.keepBox; }
    static juce::TextButton& wav (BeatSlot& s) { return s.wavButton; }
    static juce::TextButton& test (BeatSlot& s) { return s.testButton; }
    static juce::TextButton& learn (BeatSlot& s) { return s.learnButton; }
    static juce::TextButton& clear (BeatSlot& s) { return s.clearButton; }
    static float flash (const BeatSlot& s) { return s.flashLevel; }
    static juce::Label& caption (BeatSlot& s) { return s.noteCaption; }
};

namespace
{
    using Access = BeatSlotTestAccess;

    const char* const kick = "The Black Pearl 1.0/PearlKick-Hard.wav";
    const char* const snareFile = "The Black Pearl 1.0/PearlSnare-Hard.wav";
    constexpr double rate = 44100.0;

    /** A processor in the beatbox engine with its six panels, their dialogs recorded. */
    struct Panels
    {
        Panels()
        {
            processor = std::make_unique<TalvikProcessor> (std::make_unique<RecordingMidiBackend>());
            processor->setParameterValue ("engine", 1);
            processor->prepareToPlay (rate, 512);
            build();
        }

        void build()
        {
            for (int i = 0; i < 6; ++i)
            {
                slots[(size_t) i] = std::make_unique<BeatSlot> (*processor, i);
                slots[(size_t) i]->setBounds (0, 0, 420, 129);
                slots[(size_t) i]->findDialogs = [this] { return &dialogs; };
                slots[(size_t) i]->onChanged = [this] { ++changes; };
            }
        }

        BeatSlot& slot (int i) { return *slots[(size_t) i]; }
        void tick() { for (auto& s : slots) s->refresh(); }

        float parameter (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }

        /** Runs a mono signal through the processor in blocks of 512 and returns the output's peak. */
        float play (const juce::AudioBuffer<float>& mono)
        {
            float peak = 0.0f;
            feedBlocks (*processor, FeedSignal::mono (mono), BlockFeed (512), [&] (juce::AudioBuffer<float>& block, juce::MidiBuffer&, int)
            {
                peak = juce::jmax (peak, block.getMagnitude (0, block.getNumSamples()));
            });
            return peak;
        }

        juce::MemoryBlock saved()
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            return state;
        }

        std::unique_ptr<TalvikProcessor> processor;
        std::array<std::unique_ptr<BeatSlot>, 6> slots;
        RecordingDialogs dialogs;
        int changes = 0;
    };

    bool haveKit() { return drumkit::available (kick) && drumkit::available (snareFile); }

#define REQUIRE_KIT() if (! haveKit()) GTEST_SKIP() << "the recorded kits are missing " << drumkit::package

    juce::File kitFile (const char* name) { return juce::File (juce::String (drumkit::root) + name); }

    /** Five kicks of the kit, 300 ms apart, then a second of silence. */
    juce::AudioBuffer<float> fiveKicks()
    {
        std::vector<drumkit::Placed> hits;
        for (int i = 0; i < 5; ++i)
            hits.push_back ({ kick, 4000 + i * 13230, 0.5f });
        return drumkit::lay (hits, (int) (2.6 * rate));
    }

    void click (juce::Button& b) { clickButton (b); }

    /** Counts the requests to redraw a whole panel (its outline with it), where a window would
        collect them; a child's own repaint covers only the child. The panel owns it. */
    struct RepaintCounter final : juce::CachedComponentImage
    {
        static void install (juce::Component& c, int& counter)
        {
            c.setVisible (true);
            c.setCachedComponentImage (new RepaintCounter (c, counter));
        }

        RepaintCounter (juce::Component& c, int& counter) : component (c), requests (counter) {}

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++requests; return false; }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            requests += area.contains (component.getLocalBounds()) ? 1 : 0;
            return false;
        }
        void releaseResources() override {}

        juce::Component& component;
        int& requests;
    };

    /** The red of the listening outline at the middle of the panel's left edge. */
    bool outlined (BeatSlot& s)
    {
        juce::Image image (juce::Image::ARGB, s.getWidth(), s.getHeight(), true);
        juce::Graphics g (image);
        s.paint (g);
        return image.getPixelAt (1, s.getHeight() / 2) == Palette::alert;
    }
}

TEST (BeatSlot, EveryControlChangesTheProcessorAndARestoredInstanceShowsIt)
{
    REQUIRE_KIT();
    Panels p;
    auto& s = p.slot (2);

    // Name: trimmed and upper-cased.
    Access::name (s).setText ("  ts fort ", juce::sendNotificationSync);
    EXPECT_EQ (p.processor->slotNames[2], "TS FORT");

    // Note: the parameter and the drum name beside it.
    Access::note (s).setValue (46.0, juce::sendNotificationSync);
    EXPECT_EQ (p.parameter ("bbNote3"), 46.0f);
    EXPECT_EQ (Access::gmName (s).getText(), "Charley ouvert");

    // Keep rule: the parameter, and the owner told once per real change.
    Access::keep (s).setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (p.parameter ("bbKeep3"), 3.0f);
    EXPECT_EQ (p.changes, 1);
    Access::keep (s).setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (p.changes, 1);

    // Sound: the parameter; TEST plays it once through the drum machine.
    Access::sound (s).setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (p.parameter ("bbSound3"), 1.0f);
    juce::AudioBuffer<float> silence (1, (int) (0.3 * rate));
    silence.clear();
    EXPECT_EQ (p.play (silence), 0.0f);
    click (Access::test (s));
    EXPECT_EQ (p.processor->previewSlot.load(), 2);
    EXPECT_GT (p.play (silence), 0.05f) << "the snare of TEST is heard";
    EXPECT_EQ (p.processor->previewSlot.load(), -1);

    // Teaching: five real kicks become the slot's examples.
    click (Access::learn (s));
    EXPECT_EQ (p.processor->learnSlot.load(), 2);
    EXPECT_EQ (p.processor->learnRemaining.load(), 5);
    p.play (fiveKicks());
    EXPECT_EQ (p.processor->hitExamples.getCount (2), 5);

    // Another slot taught, then forgotten with Effacer.
    click (Access::learn (p.slot (4)));
    p.play (fiveKicks());
    EXPECT_EQ (p.processor->hitExamples.getCount (4), 5);
    click (Access::clear (p.slot (4)));
    EXPECT_EQ (p.processor->hitExamples.getCount (4), 0);

    // A sample for slot 5 through WAV: the sound switches to it.
    p.dialogs.chooserAnswer = kitFile (snareFile);
    click (Access::wav (p.slot (5)));
    EXPECT_EQ (p.parameter ("bbSound6"), 8.0f);
    EXPECT_EQ (p.processor->getSlotSampleName (5), "PearlSnare-Hard.wav");

    p.tick();
    EXPECT_EQ (Access::status (s).getText(), "5 exemples appris");
    EXPECT_EQ (Access::status (p.slot (4)).getText(), "pas appris");
    EXPECT_EQ (Access::status (p.slot (5)).getText(), "pas appris | PearlSnare-Hard.wav");

    // A new instance restored from the host state shows all of it.
    const auto state = p.saved();
    Panels restored;
    restored.processor->setStateInformation (state.getData(), (int) state.getSize());
    restored.tick();
    auto& r = restored.slot (2);
    EXPECT_EQ (Access::name (r).getText(), "TS FORT");
    EXPECT_EQ (Access::note (r).getValue(), 46.0);
    EXPECT_EQ (Access::gmName (r).getText(), "Charley ouvert");
    EXPECT_EQ (Access::sound (r).getSelectedItemIndex(), 1);
    EXPECT_EQ (Access::keep (r).getSelectedItemIndex(), 3);
    EXPECT_EQ (Access::status (r).getText(), "5 exemples appris");
    EXPECT_EQ (Access::status (restored.slot (4)).getText(), "pas appris");
    EXPECT_EQ (Access::sound (restored.slot (5)).getSelectedItemIndex(), 8);
    EXPECT_EQ (Access::status (restored.slot (5)).getText(), "pas appris | PearlSnare-Hard.wav");
    EXPECT_EQ (restored.changes, 1) << "the restored keep rule reaches the owner, once";

    // Panels built after the restore show it from the start.
    restored.build();
    EXPECT_EQ (Access::name (restored.slot (2)).getText(), "TS FORT");
    EXPECT_EQ (Access::keep (restored.slot (2)).getSelectedItemIndex(), 3);
    EXPECT_EQ (Access::gmName (restored.slot (2)).getText(), "Charley ouvert");
}

TEST (BeatSlot, LearningCountsDownOnFiveRecordedHitsAndFlashesForEach)
{
    REQUIRE_KIT();
    Panels p;
    auto& s = p.slot (3);
    p.tick();
    EXPECT_EQ (Access::learn (s).getButtonText(), "APPRENDRE");

    click (Access::learn (s));
    p.tick();
    EXPECT_EQ (Access::learn (s).getButtonText(), "J'ECOUTE... (5)");
    EXPECT_TRUE (Access::learn (s).getToggleState());

    // The hits one at a time: each one is an example, a flash and one less to hear.
    juce::AudioBuffer<float> hit = drumkit::lay ({ { kick, 6000, 0.5f } }, (int) (0.4 * rate));
    for (int left = 4; left >= 0; --left)
    {
        SCOPED_TRACE (left);
        p.play (hit);
        p.tick();
        EXPECT_FLOAT_EQ (Access::flash (s), 1.0f);
        EXPECT_EQ (Access::learn (s).getButtonText(), left > 0 ? "J'ECOUTE... (" + juce::String (left) + ")" : juce::String ("APPRENDRE"));
        EXPECT_EQ (Access::status (s).getText(), BeatSlot::learnedText (5 - left));
    }
    EXPECT_FALSE (Access::learn (s).getToggleState());
    EXPECT_EQ (p.processor->learnSlot.load(), -1);
    EXPECT_EQ (Access::status (s).getText(), "5 exemples appris");

    // The flash fades by 0.8 a tick and is gone after 17 more.
    for (int i = 0; i < 17; ++i)
        p.tick();
    EXPECT_GT (Access::flash (s), BeatSlot::visibleFlash);
    p.tick();
    EXPECT_LT (Access::flash (s), BeatSlot::visibleFlash);

    // Listening moves to another slot; a second click stops it. Taught examples stay.
    click (Access::learn (p.slot (1)));
    click (Access::learn (p.slot (4)));
    p.tick();
    EXPECT_EQ (Access::learn (p.slot (1)).getButtonText(), "APPRENDRE");
    EXPECT_EQ (Access::learn (p.slot (4)).getButtonText(), "J'ECOUTE... (5)");
    click (Access::learn (p.slot (4)));
    p.tick();
    EXPECT_EQ (Access::learn (p.slot (4)).getButtonText(), "APPRENDRE");
    EXPECT_EQ (p.processor->learnSlot.load(), -1);
    EXPECT_EQ (p.processor->learnRemaining.load(), 0);
    EXPECT_EQ (p.processor->hitExamples.getCount (3), 5);
}

TEST (BeatSlot, HitsCountedBeforeThePanelDoNotFlashAndTwoHitsInOneTickFlashOnce)
{
    Panels p;
    p.processor->hitCounts[0].store (12);
    p.build();
    p.tick();
    EXPECT_LT (Access::flash (p.slot (0)), BeatSlot::visibleFlash);

    p.processor->hitCounts[0].store (14);
    p.tick();
    EXPECT_FLOAT_EQ (Access::flash (p.slot (0)), 1.0f);
    p.tick();
    EXPECT_FLOAT_EQ (Access::flash (p.slot (0)), 0.8f);
}

TEST (BeatSlot, TheRedOutlineGoesAtTheFirstTickAfterListeningEnds)
{
    std::array<int, 6> counts {};   // outlives the panels, whose counters write it
    Panels p;
    for (int i = 0; i < 6; ++i)
        RepaintCounter::install (p.slot (i), counts[(size_t) i]);
    const auto requests = [&] (int slot) { return std::exchange (counts[(size_t) slot], 0); };   // since the last call
    p.tick();
    for (int i = 0; i < 6; ++i)
        requests (i);

    click (Access::learn (p.slot (2)));
    p.tick();
    EXPECT_TRUE (outlined (p.slot (2)));
    EXPECT_GT (requests (2), 0);
    p.tick();
    EXPECT_GT (requests (2), 0) << "redrawn while it listens";

    // Listening moves to slot 4: slot 2 is redrawn once without its outline, and no more.
    click (Access::learn (p.slot (4)));
    requests (2);
    p.tick();
    EXPECT_FALSE (outlined (p.slot (2)));
    EXPECT_TRUE (outlined (p.slot (4)));
    EXPECT_GT (requests (2), 0);
    p.tick();
    EXPECT_EQ (requests (2), 0);

    // A second click stops it: the same for slot 4.
    click (Access::learn (p.slot (4)));
    requests (4);
    p.tick();
    EXPECT_FALSE (outlined (p.slot (4)));
    EXPECT_GT (requests (4), 0);
    p.tick();
    EXPECT_EQ (requests (4), 0);
    for (int i : { 0, 1, 3, 5 })
        EXPECT_EQ (requests (i), 0) << "slot " << i;
}

TEST (BeatSlot, StatusLine)
{
    Panels p;
    auto& s = p.slot (1);
    EXPECT_EQ (BeatSlot::learnedText (0), "pas appris");
    EXPECT_EQ (BeatSlot::learnedText (1), "1 exemple appris");
    EXPECT_EQ (BeatSlot::learnedText (24), "24 exemples appris");

    // Six hits of slot 1 with "Garder 1/2", one of them muted (counted, never kept), among
    // other slots' hits and a melody note.
    p.processor->setParameterValue ("bbKeep2", 1);
    p.processor->takeEvents = {
        { 0.0, 0.1, 38, 100, 1, false }, { 0.1, 0.2, 36, 100, 0, false }, { 0.2, 0.3, 38, 100, 1, false },
        { 0.3, 0.4, 38, 100, 1, true },  { 0.4, 0.5, 38, 100, 1, false }, { 0.5, 0.6, 60, 100, -1, false },
        { 0.6, 0.7, 38, 100, 1, false }, { 0.7, 0.8, 38, 100, 1, false },
    };
    p.tick();
    EXPECT_EQ (Access::status (s).getText(), "pas appris | prise : 3/6 gardes");
    EXPECT_EQ (Access::status (s).getTooltip(), "pas appris | prise : 3/6 gardes") << "the whole line, however narrow the panel";
    EXPECT_EQ (Access::status (p.slot (0)).getText(), "pas appris | prise : 1/1 gardes");
    EXPECT_EQ (Access::status (p.slot (2)).getText(), "pas appris") << "no hit of the slot: no take part";

    // What the panel counts is what the kept-events rule keeps.
    const auto shown = p.processor->slotHitCount (1);
    int kept = 0;
    for (int i = 0; i < (int) p.processor->takeEvents.size(); ++i)
        kept += p.processor->takeEvents[(size_t) i].slot == 1 && p.processor->isEventKept (i) ? 1 : 0;
    EXPECT_EQ (shown.kept, kept);

    // A melody take adds no take part; the sample part shows when the sound is the sample.
    p.processor->takeEvents = { { 0.0, 0.5, 60, 100, -1, false } };
    p.processor->setParameterValue ("bbSound2", 8);
    p.tick();
    EXPECT_EQ (Access::status (s).getText(), "pas appris | aucun sample");
}

TEST (BeatSlot, NotesShowTheirGeneralMidiDrumName)
{
    struct Case { int note; const char* name; };
    const Case cases[] = { { 36, "Kick" }, { 35, "Kick" }, { 37, "Rim" }, { 39, "Clap" }, { 42, "Charley ferme" },
                           { 44, "Charley pedale" }, { 46, "Charley ouvert" }, { 49, "Crash" }, { 51, "Ride" },
                           { 54, "Tambourin" }, { 56, "Cloche" }, { 52, "E3" }, { 0, "C-1" }, { 127, "G9" } };
    for (const auto& c : cases)
        EXPECT_EQ (getGmDrumName (c.note), c.name) << c.note;

    // A change from the host moves the slider and the name with it.
    Panels p;
    p.processor->setParameterValue ("bbNote1", 42);
    EXPECT_EQ (Access::note (p.slot (0)).getValue(), 42.0);
    EXPECT_EQ (Access::gmName (p.slot (0)).getText(), "Charley ferme");
}

TEST (BeatSlot, NamesAreTrimmedUpperCasedAndKeepTheirBars)
{
    Panels p;
    struct Case { const char* typed; const char* stored; };
    const Case cases[] = { { "  boum  ", "BOUM" }, { "   ", "" }, { "ka|ts", "KA|TS" } };
    for (const auto& c : cases)
    {
        Access::name (p.slot (0)).setText (c.typed, juce::sendNotificationSync);
        EXPECT_EQ (p.processor->slotNames[0], c.stored) << c.typed;
    }

    // A name changed elsewhere (a restore) shows at the next tick.
    p.processor->slotNames.set (0, "GROS");
    p.tick();
    EXPECT_EQ (Access::name (p.slot (0)).getText(), "GROS");
}

TEST (BeatSlot, SampleChoiceTakesAGoodFileAndRefusesABadOneByItsName)
{
    REQUIRE_KIT();
    Panels p;
    auto& s = p.slot (0);

    // The dialog: its title, the three formats, open mode. Cancelled: nothing changes.
    p.dialogs.chooserAnswer = juce::File();
    click (Access::wav (s));
    ASSERT_EQ (p.dialogs.choosers.size(), 1u);
    EXPECT_EQ (p.dialogs.choosers[0].kind, EditorDialogs::Chooser::sample);
    EXPECT_EQ (p.dialogs.choosers[0].title, "Choisir un sample");
    EXPECT_EQ (p.dialogs.choosers[0].patterns, "*.wav;*.aif;*.aiff;*.flac");
    EXPECT_EQ (p.dialogs.choosers[0].flags, openDialogFlags);
    EXPECT_EQ (p.parameter ("bbSound1"), 0.0f);
    EXPECT_TRUE (p.dialogs.messages.empty());

    // A recorded kit file: loaded, the sound switched, heard on TEST.
    p.dialogs.chooserAnswer = kitFile (kick);
    click (Access::wav (s));
    EXPECT_EQ (p.parameter ("bbSound1"), 8.0f);
    EXPECT_TRUE (p.dialogs.messages.empty());
    p.tick();
    EXPECT_EQ (Access::status (s).getText(), "pas appris | PearlKick-Hard.wav");
    click (Access::test (s));
    juce::AudioBuffer<float> silence (1, (int) (0.3 * rate));
    silence.clear();
    EXPECT_GT (p.play (silence), 0.05f);

    // A file that is no audio: refused by its own name, the slot keeps its sample.
    const auto folder = juce::File::createTempFile ("lumvo-samples");
    folder.createDirectory();
    const auto broken = folder.getChildFile ("casse.wav");
    broken.replaceWithText ("pas du son");
    p.dialogs.chooserAnswer = broken;
    click (Access::wav (s));
    ASSERT_EQ (p.dialogs.messages.size(), 1u);
    EXPECT_EQ (p.dialogs.messages[0].icon, EditorDialogs::Icon::warning);
    EXPECT_EQ (p.dialogs.messages[0].title, "Sample illisible");
    EXPECT_TRUE (p.dialogs.messages[0].text.startsWith (broken.getFileName() + " n'a pas pu etre lu."))
        << p.dialogs.messages[0].text;
    EXPECT_FALSE (p.dialogs.messages[0].text.contains (folder.getFullPathName()));
    EXPECT_EQ (p.processor->getSlotSampleName (0), "PearlKick-Hard.wav");
    EXPECT_EQ (p.parameter ("bbSound1"), 8.0f);
    folder.deleteRecursively();
}

TEST (BeatSlot, TheWindowsSlotsUseItsDialogsAndRefreshAfterAKeepChange)
{
    auto processor = std::make_unique<TalvikProcessor> (std::make_unique<RecordingMidiBackend>());
    processor->setParameterValue ("engine", 1);
    auto editor = std::make_unique<TalvikEditor> (*processor);
    auto fake = std::make_unique<RecordingDialogs>();
    auto* dialogs = fake.get();
    editor->setDialogs (std::move (fake));
    int writes = 0;
    editor->actions.writeTakeMidi = [&writes] { ++writes; return juce::File(); };

    auto& slot = *editor->beatboxPage.beatSlots[1];
    dialogs->chooserAnswer = juce::File();
    click (Access::wav (slot));
    EXPECT_EQ (dialogs->choosers.size(), 1u);

    processor->takeEvents = { { 0.0, 0.1, 38, 100, 1, false }, { 0.5, 0.6, 38, 100, 1, false } };
    Access::keep (slot).setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (writes, 1) << "the kept hits changed: the take's file is written again";
    editor.reset();
}

TEST (BeatSlot, ThreeRowsOfControls)
{
    Panels p;
    auto& s = p.slot (0);
    s.setBounds (0, 0, 421, 129);
    using R = juce::Rectangle<int>;
    const std::pair<juce::Component*, R> expected[] = {
        { &Access::name (s), R (10, 8, 130, 26) },   { &Access::caption (s), R (140, 8, 38, 26) },
        { &Access::note (s), R (178, 8, 110, 26) },  { &Access::gmName (s), R (294, 8, 117, 26) },
        { &Access::sound (s), R (10, 42, 170, 24) }, { &Access::wav (s), R (186, 42, 58, 24) },
        { &Access::test (s), R (250, 42, 50, 24) },  { &Access::keep (s), R (306, 42, 105, 24) },
        { &Access::learn (s), R (10, 74, 170, 24) }, { &Access::clear (s), R (186, 74, 70, 24) },
        { &Access::status (s), R (264, 74, 147, 24) },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();

    // A panel too small for its rows gives what is left and never a negative size.
    s.setBounds (0, 0, 200, 50);
    for (const auto& entry : expected)
    {
        EXPECT_GE (entry.first->getWidth(), 0);
        EXPECT_GE (entry.first->getHeight(), 0);
        EXPECT_LE (entry.first->getBottom(), 50 - 8);
    }
}

TEST (BeatSlot, ASampleMissingAtOpenIsNamedAsMissing)
{
    REQUIRE_KIT();
    const auto drive = juce::File::createTempFile ("lumvo-drive");
    drive.createDirectory();
    const auto clap = drive.getChildFile ("my clap.wav");
    ASSERT_TRUE (kitFile (snareFile).copyFileTo (clap));

    juce::MemoryBlock project;
    {
        Panels author;
        author.dialogs.chooserAnswer = clap;
        click (Access::wav (author.slot (1)));
        author.tick();
        EXPECT_EQ (Access::status (author.slot (1)).getText(), "pas appris | my clap.wav");
        project = author.saved();
    }
    drive.deleteRecursively();

    Panels reopened;
    reopened.processor->setStateInformation (project.getData(), (int) project.getSize());
    reopened.tick();
    EXPECT_EQ (Access::status (reopened.slot (1)).getText(), "pas appris | my clap.wav introuvable (son integre)");
}

namespace
{
    /** Counts the repaints a component asks for, without a display. */
    struct RepaintWatch final : juce::CachedComponentImage
    {
        explicit RepaintWatch (int& counter) : count (counter) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++count; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
        void releaseResources() override {}
        int& count;
    };
}

class BeatSlotsInTheWindow : public EditorFixture
{
protected:
    int repaints = 0;   // outlives the window, whose drum grid counts into it until TearDown closes it
};

TEST_F (BeatSlotsInTheWindow, TheDrumGridShowsARenamedSlotOrItsNewSoundAtTheNextTick)
{
    open (true);
    auto& grid = editor->timeline.drumTakeView;
    ASSERT_TRUE (grid.isVisible());
    grid.setCachedComponentImage (new RepaintWatch (repaints));   // the view owns it
    repaints = 0;
    tick();
    ASSERT_EQ (repaints, 0);

    struct Case { const char* name; std::function<void()> change; };
    const Case cases[] = {
        { "a slot renamed", [&] { Access::name (*editor->beatboxPage.beatSlots[2]).setText ("ding", juce::sendNotificationSync); } },
        { "its sound chosen", [&] { Access::sound (*editor->beatboxPage.beatSlots[3]).setSelectedItemIndex (8, juce::sendNotificationSync); } },
        { "a sound set by the host", [&] { setParameter ("bbSound5", 2.0f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        repaints = 0;
        c.change();
        tick();
        EXPECT_GE (repaints, 1);
        repaints = 0;
        tick();
        EXPECT_EQ (repaints, 0) << "nothing changed since";
    }
    EXPECT_EQ (processor->slotNames[2], "DING");
}
