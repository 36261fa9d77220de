#pragma once

#include "ui/EditorDialogs.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <memory>

class TalvikProcessor;

/**
    The menu behind "CHARGER UN VST / SYNTHE": the installed instruments, "Parcourir..." and
    the way back to the built-in synthesiser. It carries out the choice on the processor and
    reports a failed load in a box. The scan and the loads block the message thread; the
    owner shows the wait cursor meanwhile.
*/
class InstrumentMenu
{
public:
    explicit InstrumentMenu (TalvikProcessor& processorToUse);
    ~InstrumentMenu();

    /** The window: it shows the wait cursor, and the menus and boxes are its own. Until then
        the menu does not open. */
    void attach (juce::Component& window, std::function<EditorDialogs&()> windowDialogs);

    /** Called after a successful load from this menu: the window shows the new instrument. */
    std::function<void()> onLoaded;

    /** Scans, then opens the menu at the button. */
    void show (juce::Component& button);

    /** Carries out a menu choice, the ID from `build`, on the list the menu showed. An
        instrument chosen loads at the next turn of the message loop, after the menu has closed. */
    void handleResult (int id, const juce::Array<juce::PluginDescription>& list);

    /** An instrument chosen in the menu waits for its load. */
    bool isLoadPending() const { return pendingLoads > 0; }

    /** The file dialog's answer: an empty file (cancelled) does nothing. */
    void fileChosen (const juce::File& file);

    /** Loads the instrument in a file, reporting a failure. */
    void loadFile (const juce::File& file);

    /** The menu for that list. Items are 100 + i for entry i, 1 "Parcourir...", 2 the unload item. */
    static juce::PopupMenu build (const juce::Array<juce::PluginDescription>& list, bool instrumentLoaded);

    /** "name  [VST3]  (maker)"; without a maker only the name and the format. */
    static juce::String itemText (const juce::PluginDescription& description);

    /** "Charge : " and the name, or the built-in synthesiser's line when none is loaded. */
    static juce::String labelText (const juce::AudioPluginInstance* instrument);

    static constexpr int browseId = 1, unloadId = 2, firstInstrumentId = 100;
    static const char* const loadErrorTitle;
    static const char* const menuLoadFallback;
    static const char* const fileLoadFallback;
    static const char* const chooserTitle;

private:
    void reportLoadError (const juce::String& error, const char* fallback);
    void loadChosen (const juce::PluginDescription& description);

    TalvikProcessor& processor;
    juce::Component* owner = nullptr;
    std::function<EditorDialogs&()> dialogs;
    int pendingLoads = 0;

    // The menu's answer may come after the window (and this menu) has gone.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
