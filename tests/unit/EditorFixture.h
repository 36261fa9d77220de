#pragma once

// A processor with its window, the window's dialogs and processor actions replaced by
// recording stand-ins, so the window's commands can be checked without a display.

#include "tests/unit/TestHelpers.h"
#include "ui/TalvikEditor.h"
#include "engine/TalvikProcessor.h"

#include <gtest/gtest.h>
#include <optional>

/** Reaches the window's private framework callbacks. */
struct TalvikEditorTestAccess
{
    static void tick (TalvikEditor& e) { e.timerCallback(); }
    static void changeMessage (TalvikEditor& e) { e.changeListenerCallback (&e.processor); }
};

/** Records every box and dialog the window asks for, and answers dialogs as told. */
class RecordingDialogs final : public EditorDialogs
{
public:
    struct Message { Icon icon; juce::String title, text; };
    struct ChooserRequest { Chooser kind; juce::String title; juce::File initial; juce::String patterns; int flags; };

    void showMessage (Icon icon, const juce::String& title, const juce::String& message) override
    {
        messages.push_back ({ icon, title, message });
    }

    void askToConfirm (const juce::String& title, const juce::String& message, std::function<void (bool)> onAnswer) override
    {
        // Kept apart from messages, with the info icon filled in since a question brings none. The
        // answer comes before this call returns, so the code after it already sees the outcome.
        questions.push_back ({ Icon::info, title, message });
        if (onAnswer)
            onAnswer (confirmAnswer);
    }

    void chooseFile (Chooser kind, const juce::String& title, const juce::File& initial, const juce::String& patterns,
                     int flags, std::function<void (const juce::File&)> onChosen) override
    {
        choosers.push_back ({ kind, title, initial, patterns, flags });
        // With chooserAnswer unset the callback is never called; an empty File set as the answer
        // is passed on as it is.
        if (chooserAnswer.has_value() && onChosen)
            onChosen (*chooserAnswer);
    }

    void showMenu (const juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> onResult) override
    {
        menus->push_back ({ menu, &target, std::move (onResult) });
    }

    /** A menu the window opened; its answer is the test's to give, even after the window went. */
    struct MenuRequest { juce::PopupMenu menu; juce::Component* target; std::function<void (int)> answer; };

    std::vector<Message> messages, questions;
    std::vector<ChooserRequest> choosers;
    std::shared_ptr<std::vector<MenuRequest>> menus = std::make_shared<std::vector<MenuRequest>>();
    std::optional<juce::File> chooserAnswer;   // unset: the dialog stays open
    bool confirmAnswer = true;
};

/** What the window asked of the processor's take operations. */
struct ActionLog
{
    int finishCalls = 0, storeCalls = 0, writeCalls = 0, rebuildCalls = 0, calibrationCalls = 0;
    std::vector<std::pair<double, double>> loopRegions, wavExports, selectionExports;
    std::vector<std::pair<juce::File, bool>> imports;

    juce::File finishResult, wavResult, selectionResult, writeResult;
    juce::String wavError;
    juce::String finishError;
    std::function<void()> onFinish;   // what the recording finish does to the processor
    int importResult = 0;
    juce::String importError;
    std::vector<NoteEvent> kept;
};

class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile just picks an unused name; the directory has to be created separately.
        folder = juce::File::createTempFile ("lumvo-editor");
        folder.createDirectory();
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        folder.deleteRecursively();
    }

    /** Opens the window with `engine` at the given value. */
    void open (bool beatbox = false)
    {
        // A test that opens a second window must reset editor first: this assignment destroys the
        // old processor, which the old window still refers to.
        processor = std::make_unique<TalvikProcessor> (std::make_unique<RecordingMidiBackend>());
        // Set before the window is built, so that its constructor already finds the wanted engine.
        setParameter ("engine", beatbox ? 1.0f : 0.0f);
        editor = std::make_unique<TalvikEditor> (*processor);
        auto fake = std::make_unique<RecordingDialogs>();
        // The window takes ownership below; this plain pointer is valid until the window is closed
        // or given other dialogs.
        dialogs = fake.get();
        editor->setDialogs (std::move (fake));
        connectActions();
    }

    void connectActions()
    {
        auto& a = editor->actions;
        a.finishRecording = [this] (juce::String& error)
        {
            ++log.finishCalls;
            processor->frameRecorder.capturing.exchange (false);
            if (log.onFinish)
                log.onFinish();
            error = log.finishError;
            return log.finishResult;
        };
        a.exportSelectionMidi = [this] (double s, double e) { log.selectionExports.push_back ({ s, e }); return log.selectionResult; };
        a.exportWav = [this] (double s, double e, juce::String& error)
        {
            log.wavExports.push_back ({ s, e });
            error = log.wavError;
            return log.wavResult;
        };
        a.importMidi = [this] (const juce::File& f, bool beat, juce::String& error)
        {
            log.imports.push_back ({ f, beat });
            error = log.importError;
            return log.importResult;
        };
        a.keptEvents = [this] { return log.kept; };
        a.storeCurrentTake = [this] { ++log.storeCalls; };
        a.setLoopRegion = [this] (double s, double e) { log.loopRegions.push_back ({ s, e }); };
        a.writeTakeMidi = [this] { ++log.writeCalls; return log.writeResult; };
        a.rebuildLoopEvents = [this] { ++log.rebuildCalls; };
        a.toggleAutoCalibration = [this] { ++log.calibrationCalls; };
    }

    // Takes the value in the parameter's own units and converts it to the 0 to 1 of the host
    // interface. On an unknown id the ASSERT leaves this helper, not the calling test.
    void setParameter (const char* id, float plainValue)
    {
        auto* parameter = processor->parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // Returns the value in the parameter's own units. The id must exist, as the pointer is not
    // checked.
    float parameterValue (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); }

    juce::File makeFile (const juce::String& name, const juce::String& content = "MThd")
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText (content);
        return file;
    }

    void tick() { TalvikEditorTestAccess::tick (*editor); }

    std::unique_ptr<TalvikProcessor> processor;
    std::unique_ptr<TalvikEditor> editor;
    RecordingDialogs* dialogs = nullptr;
    ActionLog log;
    juce::File folder;
};

/** Clicks a button and returns once the click, which the framework posts as a message, has
    been handled: by the time a message posted after it runs, it has. */
inline void clickButton (juce::Button& button)
{
    button.triggerClick();
    auto handled = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    while (! *handled)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

/** Counts the writes of one parameter that reach the host. */
class ParameterWriteCounter final : private juce::AudioProcessorParameter::Listener
{
public:
    // Listens from construction to destruction, so earlier writes are not counted. The parameter
    // must outlive the counter, whose destructor still uses it.
    explicit ParameterWriteCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterWriteCounter() override { parameter.removeListener (this); }

    int writes = 0;

private:
    void parameterValueChanged (int, float) override { ++writes; }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& parameter;
};
