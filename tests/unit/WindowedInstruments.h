/*
 * A plug-in format builds descriptions whose identifier string carries the editor size, and later
 * parses that string to create the instrument. The instrument makes an editor of that size on
 * request, or reports none for a width of 0. Format, instruments and editors share one WindowedLog
 * through shared pointers, so a test can still read it after they have been destroyed. Events are
 * appended from destructors, which makes their order in the log the order of teardown.
 */
#pragma once

// Hosted instruments with an editor of a chosen size, made by a plug-in format of their own,
// so that the processor loads, swaps and unloads them as it does real ones. They record
// when their editor closes and whether an instance was deleted with its editor still open.

#include "tests/unit/FakeInstrument.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <string>
#include <vector>

struct WindowedLog
{
    std::vector<std::string> events;     // "editor closed NAME", "deleted NAME"
    int deletedWithEditorOpen = 0;
};

class FixedSizeEditor final : public juce::AudioProcessorEditor
{
public:
    FixedSizeEditor (juce::AudioProcessor& owner, int width, int height, std::shared_ptr<WindowedLog> logToUse)
        : juce::AudioProcessorEditor (owner), log (std::move (logToUse)), name (owner.getName().toStdString())
    {
        // The size has to be set by the constructor, since the host reads it from the finished
        // editor to lay out its window.
        setSize (width, height);
    }

    // Uses the name copied at construction, so writing the entry does not need the owning
    // processor.
    ~FixedSizeEditor() override { log->events.push_back ("editor closed " + name); }

private:
    std::shared_ptr<WindowedLog> log;
    std::string name;
};

class WindowedInstrument final : public TestInstrumentBase
{
public:
    // The name goes through nameStore() before it reaches the base, which would otherwise be left
    // pointing into a temporary string.
    WindowedInstrument (const juce::String& instrumentName, int width, int height, std::shared_ptr<WindowedLog> logToUse)
        : TestInstrumentBase (nameStore (instrumentName), juce::AudioChannelSet::stereo()),
          editorWidth (width), editorHeight (height), log (std::move (logToUse)) {}

    ~WindowedInstrument() override
    {
        // getActiveEditor() knows an editor obtained through createEditorIfNeeded(); one made by
        // calling createEditor() directly is not counted here.
        if (getActiveEditor() != nullptr)
            ++log->deletedWithEditorOpen;
        log->events.push_back ("deleted " + getName().toStdString());
    }

    bool hasEditor() const override { return editorWidth > 0; }
    juce::AudioProcessorEditor* createEditor() override
    {
        // The caller owns the returned editor. The width alone decides, so a height of 0 still
        // gives an editor.
        return editorWidth > 0 ? new FixedSizeEditor (*this, editorWidth, editorHeight, log) : nullptr;
    }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }

private:
    // The base keeps a plain pointer to its name.
    static const char* nameStore (const juce::String& name)
    {
        // Each string has its own heap allocation, so growth of the vector moves the pointers but
        // not the characters, and earlier c_str() results stay valid. Entries are never removed,
        // and a repeated name gets a new one.
        static std::vector<std::unique_ptr<std::string>> names;
        names.push_back (std::make_unique<std::string> (name.toStdString()));
        return names.back()->c_str();
    }

    int editorWidth, editorHeight;
    std::shared_ptr<WindowedLog> log;
};

/** Opens "windowed:WIDTHxHEIGHT:NAME" identifiers as WindowedInstruments (a width of 0: no editor). */
class WindowedFormat final : public juce::AudioPluginFormat
{
public:
    explicit WindowedFormat (std::shared_ptr<WindowedLog> logToUse) : log (std::move (logToUse)) {}

    static juce::PluginDescription describe (const juce::String& name, int width, int height, const juce::String& maker = {})
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = maker;
        d.pluginFormatName = "Windowed";
        // The counterpart of the parsing in createPluginInstance(): "Synth" at 400 by 300 becomes
        // "windowed:400x300:Synth".
        d.fileOrIdentifier = "windowed:" + juce::String (width) + "x" + juce::String (height) + ":" + name;
        d.isInstrument = true;
        return d;
    }

    juce::String getName() const override { return "Windowed"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String& id) override { return id.startsWith ("windowed:"); }
    // Takes what follows the last colon, so an instrument name must not contain one to come back
    // whole.
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id.fromLastOccurrenceOf (":", false, false); }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

private:
    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        // "windowed:400x300:Synth" is cut to "400x300", then to 400 and 300. An identifier without
        // the prefix gives an empty size, hence 0 by 0 and an instrument without an editor, not an
        // error.
        const auto size = d.fileOrIdentifier.fromFirstOccurrenceOf ("windowed:", false, false).upToFirstOccurrenceOf (":", false, false);
        const int width = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
        const int height = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
        // Runs before this method returns, with an empty error text that reports success.
        callback (std::make_unique<WindowedInstrument> (d.name, width, height, log), {});
    }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    std::shared_ptr<WindowedLog> log;
};
