// Opens a VST2 plug-in's own editor inside a window of ours, as the instrument window does:
// vst2-editor-window PLUGIN.so SECONDS. Prints "editor open WxH" once the plug-in's editor is
// open in the embedded native window, stays SECONDS on screen (for screenshots), then quits.

#include "hosting/Vst2Editor.h"
#include "hosting/Vst2Instance.h"
#include "hosting/Vst2LiteFormat.h"
#include "platform/ApplicationMain.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include <iostream>

namespace
{
    // Window that owns the plug-in instance and borrows its editor as content. A 100 ms timer
    // drives the rest: it watches for the editor to open, counts the hold time down and ends the
    // application.
    class EditorWindow final : public juce::DocumentWindow, private juce::Timer
    {
    public:
        // The title reads the name through plugin before the move empties it: the base class is
        // initialised ahead of the members, whatever the order written.
        EditorWindow (std::unique_ptr<Vst2Instance> plugin, double holdSeconds)
            : juce::DocumentWindow ("Lumvo Studio - " + plugin->getName(), juce::Colour (0xff121821), 0),
              instance (std::move (plugin)), secondsLeft (holdSeconds)
        {
            instance->prepareToPlay (48000.0, 256);
            auto* editor = dynamic_cast<Vst2Editor*> (instance->createEditorIfNeeded());
            if (editor == nullptr)
            {
                std::cout << "no editor" << std::endl;
                juce::JUCEApplicationBase::quit();
                return;
            }
            vst2Editor = editor;
            // Non-owned content: the window takes the editor's size but won't delete it, so the
            // destructor has to.
            setContentNonOwned (editor, true);
            setTopLeftPosition (40, 40);
            setVisible (true);
            startTimer (100);
        }

        // The body runs before the members are destroyed, so the instance is still alive while its
        // editor is detached and deleted.
        ~EditorWindow() override
        {
            stopTimer();
            clearContentComponent();
            if (vst2Editor != nullptr)
                delete vst2Editor.getComponent(); // before the instance goes
        }

    private:
        // The open check comes before the countdown, so an editor found open on the last tick is
        // still reported, even with a hold of 0.
        void timerCallback() override
        {
            if (vst2Editor != nullptr && vst2Editor->isPluginEditorOpen() && ! reported)
            {
                reported = true;
                std::cout << "editor open " << vst2Editor->getWidth() << "x" << vst2Editor->getHeight() << std::endl;
            }
            // Time is counted in ticks, not read from a clock: 2.0 seconds is about 20 ticks, and
            // late ticks lengthen the stay.
            secondsLeft -= 0.1;
            if (secondsLeft <= 0.0)
            {
                if (! reported)
                    std::cout << "editor not open" << std::endl;
                stopTimer();
                juce::JUCEApplicationBase::quit();
            }
        }

        std::unique_ptr<Vst2Instance> instance;
        // Becomes null by itself if the editor is deleted elsewhere, which the timer and the
        // destructor check for.
        juce::Component::SafePointer<Vst2Editor> vst2Editor;
        double secondsLeft;
        bool reported = false;
    };
}

class Vst2EditorWindowApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "vst2-editor-window"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        // Quoted paths with spaces stay one token but keep their quotes, hence unquoted() below.
        const auto args = juce::StringArray::fromTokens (commandLine, true);
        Vst2LiteFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        if (args.size() >= 1)
            format.findAllTypesForFile (types, args[0].unquoted());
        juce::String error;
        std::unique_ptr<Vst2Instance> instance;
        if (! types.isEmpty())
            instance = loadVst2Plugin (*types[0], 48000.0, 256, error);
        // Reached with no argument, no plug-in type found or a failed load; in the first two cases
        // error is still empty.
        if (instance == nullptr)
        {
            std::cout << "cannot load: " << error << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }
        // SECONDS defaults to 2; text that is no number reads as 0 and quits at the first tick.
        window = std::make_unique<EditorWindow> (std::move (instance), args.size() >= 2 ? args[1].getDoubleValue() : 2.0);
    }

    // Destroys the window, and with it the editor and plug-in, while the framework is still
    // running.
    void shutdown() override { window.reset(); }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<EditorWindow> window;
};

// The shared code is built as a plug-in, so the framework's macro gives no main of its own.
int main (int argc, char* argv[])
{
    // The framework creates its application object through this pointer, so it is set before the
    // main runs.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new Vst2EditorWindowApp(); };
    return runApplicationMain (argc, argv);
}
