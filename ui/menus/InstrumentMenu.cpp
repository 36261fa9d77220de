/*
 * Offers the scanned instruments in a menu and turns the chosen ID into a load, an unload or a
 * file dialog. show scans and hands its list to the menu's callback, and handleResult decodes the
 * ID against that same list. A chosen entry reaches loadChosen through the message queue, a chosen
 * file reaches loadFile through fileChosen, and both loads end in onLoaded or an error box. The
 * asynchronous answers test the shared alive flag before they touch this object. attach must come
 * first, since the menu and the loads return early without a window and its dialogs.
 */
#include "ui/menus/InstrumentMenu.h"
#include "ui/menus/ScopedWaitCursor.h"
#include "engine/TalvikProcessor.h"
#include "platform/PlatformTexts.h"

const char* const InstrumentMenu::loadErrorTitle = "Chargement impossible";
const char* const InstrumentMenu::menuLoadFallback = "Le synthe n'a pas pu etre charge.";
const char* const InstrumentMenu::fileLoadFallback = "Le plugin n'a pas pu etre charge.";
const char* const InstrumentMenu::chooserTitle = "Choisir un synthe VST3 ou VST2";

InstrumentMenu::InstrumentMenu (TalvikProcessor& processorToUse) : processor (processorToUse) {}

void InstrumentMenu::attach (juce::Component& window, std::function<EditorDialogs&()> windowDialogs)
{
    owner = &window;
    dialogs = std::move (windowDialogs);
}

// An answer that arrives after this finds either an expired weak_ptr or the value false, and so
// leaves `this` alone.
InstrumentMenu::~InstrumentMenu()
{
    *alive = false;
}

juce::String InstrumentMenu::itemText (const juce::PluginDescription& description)
{
    auto text = description.name + "  [" + description.pluginFormatName + "]";
    if (description.manufacturerName.isNotEmpty())
        text << "  (" << description.manufacturerName << ")";
    return text;
}

juce::String InstrumentMenu::labelText (const juce::AudioPluginInstance* instrument)
{
    if (instrument == nullptr)
        return "Aucun plugin charge (synthe integre)";
    return "Charge : " + instrument->getName();
}

juce::PopupMenu InstrumentMenu::build (const juce::Array<juce::PluginDescription>& list, bool instrumentLoaded)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Synthes installes (VST3 / VST2)");
    // Entries start at 100 to stay clear of browseId and unloadId: entry 3 becomes 103, and
    // handleResult subtracts 100 again.
    for (int i = 0; i < list.size(); ++i)
        menu.addItem (firstInstrumentId + i, itemText (list.getReference (i)));
    // The purely informative lines are disabled and carry -1, which no branch of handleResult
    // matches. 0 is no choice for them, as JUCE returns it for a dismissed menu.
    if (list.isEmpty())
        menu.addItem (-1, "Aucun synthe VST3 / VST2 trouve sur ce PC", false);
    menu.addItem (-1, PlatformTexts::unloadableSynthsItem, false);
    menu.addSeparator();
    menu.addItem (browseId, "Parcourir...");
    if (instrumentLoaded)
        menu.addItem (unloadId, "Retirer le plugin (revenir au synthe integre)");
    return menu;
}

void InstrumentMenu::show (juce::Component& button)
{
    if (owner == nullptr || ! dialogs)
        return;

    juce::Array<juce::PluginDescription> list;
    {
        // The inner scope gives the normal cursor back before the menu opens.
        const ScopedWaitCursor wait (*owner);
        list = processor.scanInstruments();
    }

    // The answer keeps its own copy of the list, so an ID names the entry the user saw.
    std::weak_ptr<bool> stillAlive = alive;
    dialogs().showMenu (build (list, processor.hostedInstrument != nullptr), button,
                        [this, stillAlive, list] (int id)
                        {
                            const auto token = stillAlive.lock();
                            if (token != nullptr && *token)
                                handleResult (id, list);
                        });
}

void InstrumentMenu::handleResult (int id, const juce::Array<juce::PluginDescription>& list)
{
    if (owner == nullptr || ! dialogs)
        return;

    if (id >= firstInstrumentId)
    {
        // With 3 entries 102 is the last valid ID; 103 would give index 3, past the end, and is
        // dropped.
        if (id - firstInstrumentId >= list.size())
            return;

        // The load blocks the message thread: it starts once the menu's window has gone, or the
        // menu's image would stay over the window until the load ends and the mouse moves.
        ++pendingLoads;
        std::weak_ptr<bool> stillAlive = alive;
        // `chosen` is a copy of the entry: `list` is only a reference and may be gone by the time
        // the message runs.
        juce::MessageManager::callAsync ([this, stillAlive, chosen = list.getReference (id - firstInstrumentId)]
        {
            const auto token = stillAlive.lock();
            if (token != nullptr && *token)
            {
                // Counted down before the load, so isLoadPending is already false while loadChosen
                // and onLoaded run.
                --pendingLoads;
                loadChosen (chosen);
            }
        });
        return;
    }

    // The unload runs at once and does not call onLoaded, which stands for successful loads only.
    if (id == unloadId)
    {
        processor.unloadInstrument();
        return;
    }

    if (id == browseId)
    {
        // Where plugin bundles are folders, selecting files alone would not let the user pick one,
        // hence the extra flag.
        auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        if (PlatformTexts::pluginBundlesAreFolders)
            flags |= juce::FileBrowserComponent::canSelectDirectories;

        std::weak_ptr<bool> stillAlive = alive;
        dialogs().chooseFile (EditorDialogs::Chooser::plugin, chooserTitle, PlatformTexts::pluginChooserFolder(),
                              PlatformTexts::pluginFilePatterns, flags,
                              [this, stillAlive] (const juce::File& chosen)
                              {
                                  const auto token = stillAlive.lock();
                                  if (token != nullptr && *token)
                                      fileChosen (chosen);
                              });
    }
}

void InstrumentMenu::loadChosen (const juce::PluginDescription& description)
{
    if (owner == nullptr || ! dialogs)
        return;

    // The window is drawn again where the menu was before the wait.
    owner->repaint();
    // repaint only marks the area as dirty, and the load is about to block the thread that would
    // paint it, so the painting is forced out here. The peer is null while the window is not on
    // the desktop, and then there is nothing to draw.
    if (auto* peer = owner->getPeer())
        peer->performAnyPendingRepaintsNow();

    juce::String error;
    bool loaded = false;
    {
        // The cursor object must be gone before onLoaded or the error box runs, so the load has a
        // scope of its own.
        const ScopedWaitCursor wait (*owner);
        loaded = processor.loadInstrument (description, error);
    }
    if (loaded)
    {
        if (onLoaded)
            onLoaded();
    }
    else
    {
        reportLoadError (error, menuLoadFallback);
    }
}

void InstrumentMenu::fileChosen (const juce::File& file)
{
    if (file != juce::File())
        loadFile (file);
}

// Loads within the call, unlike a menu choice, so pendingLoads is not involved.
void InstrumentMenu::loadFile (const juce::File& file)
{
    if (owner == nullptr || ! dialogs)
        return;

    juce::String error;
    bool loaded = false;
    {
        const ScopedWaitCursor wait (*owner);
        loaded = processor.loadInstrumentFile (file, error);
    }
    if (loaded)
    {
        if (onLoaded)
            onLoaded();
    }
    else
    {
        reportLoadError (error, fileLoadFallback);
    }
}

void InstrumentMenu::reportLoadError (const juce::String& error, const char* fallback)
{
    // An empty error would leave the box without a reason, so the caller's fallback takes its
    // place. Both callers have checked `dialogs` by now; calling an empty std::function would
    // throw.
    dialogs().showMessage (EditorDialogs::Icon::warning, loadErrorTitle, error.isNotEmpty() ? error : juce::String (fallback));
}
