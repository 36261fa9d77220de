/*
 * Edits the shortcut settings held in processor.shortcuts and keeps no copy of its own. The key
 * buttons work through pointers into that struct, and the modifier boxes write an index to it;
 * either way an edit ends in saveEdited, which saves the one field and then shows the processor's
 * values again. Restoring the defaults writes all five values and saves them together. The boxes
 * are set from code without notification, so that showing a value isn't taken for an edit.
 */
#include "ui/pages/ShortcutColumn.h"
#include "engine/TalvikProcessor.h"

#include <tuple>

ShortcutColumn::ShortcutColumn (TalvikProcessor& p) : processor (p)
{
    // Clicks on the bare column go through to what lies behind it, while its child controls still
    // get theirs.
    setInterceptsMouseClicks (false, true);
    buildLabels();
    buildKeyButtons();
    buildModifierBoxes();
    defaultShortcutsButton.onClick = [this] { restoreDefaultShortcuts(); };
    addAndMakeVisible (defaultShortcutsButton);
}

ShortcutColumn::~ShortcutColumn() = default;

void ShortcutColumn::buildLabels()
{
    shortcutsHeading.setText ("RACCOURCIS", juce::dontSendNotification);
    setOwnLabelFont (shortcutsHeading, makeFont (14.0f, true));
    shortcutsHeading.setColour (juce::Label::textColourId, Palette::text);
    addAndMakeVisible (shortcutsHeading);

    const std::pair<juce::Label*, const char*> rows[] = {
        { &undoKeyLabel, "Annuler (editeur beatbox)" }, { &redoKeyLabel, "Retablir" },
        { &playKeyLabel, "Lire / Stop la prise" }, { &freePlacementLabel, "Placement libre (sans grille), en glissant" },
        { &zoomModifierLabel, "Zoom, avec la molette" } };
    for (const auto& [label, text] : rows)
    {
        label->setText (text, juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, Palette::muted);
        addAndMakeVisible (*label);
    }
}

void ShortcutColumn::buildKeyButtons()
{
    auto& shortcuts = processor.shortcuts;
    using Field = ShortcutSettings::Field;
    const std::tuple<KeyButton*, juce::KeyPress*, Field> keys[] = {
        { &undoKeyButton, &shortcuts.undoKey, Field::undo }, { &redoKeyButton, &shortcuts.redoKey, Field::redo },
        { &playKeyButton, &shortcuts.playKey, Field::play } };
    for (const auto& [button, target, field] : keys)
    {
        // This is a pointer into the processor's struct, not a copy: it stays valid as long as
        // values are assigned in place, as restoreDefaultShortcuts does.
        button->target = target;
        button->updateText();
        button->setTooltip ("Clique, puis appuie sur la touche ou la combinaison voulue (Echap : garder l'ancienne)");
        // The init-capture makes a copy because C++17 doesn't let a lambda capture a structured
        // binding by name.
        button->onChange = [this, edited = field] { saveEdited (edited); };
        addAndMakeVisible (*button);
    }
}

void ShortcutColumn::buildModifierBoxes()
{
    auto& shortcuts = processor.shortcuts;
    for (auto* box : { &freePlacementBox, &zoomModifierBox })
    {
        // The settings store the position in this list (Alt 0, Ctrl 1, Maj 2), so reordering it
        // would change what saved values mean.
        box->addItemList ({ "Alt", "Ctrl", "Maj" }, 1);
        addAndMakeVisible (*box);
    }
    freePlacementBox.setSelectedItemIndex (shortcuts.freePlacementModifier, juce::dontSendNotification);
    zoomModifierBox.setSelectedItemIndex (shortcuts.zoomModifier, juce::dontSendNotification);
    freePlacementBox.onChange = [this]
    {
        processor.shortcuts.freePlacementModifier = freePlacementBox.getSelectedItemIndex();
        saveEdited (ShortcutSettings::Field::freePlacement);
    };
    zoomModifierBox.onChange = [this]
    {
        processor.shortcuts.zoomModifier = zoomModifierBox.getSelectedItemIndex();
        saveEdited (ShortcutSettings::Field::zoom);
    };
}

// The new value has to be in processor.shortcuts before this is called, since only the field's
// name is passed on.
void ShortcutColumn::saveEdited (ShortcutSettings::Field field)
{
    // The save takes in what other instances wrote to the shared file meanwhile: show it.
    processor.saveShortcut (field);
    showCurrentValues();
}

void ShortcutColumn::showCurrentValues()
{
    for (auto* button : { &undoKeyButton, &redoKeyButton, &playKeyButton })
        button->updateText();
    freePlacementBox.setSelectedItemIndex (processor.shortcuts.freePlacementModifier, juce::dontSendNotification);
    zoomModifierBox.setSelectedItemIndex (processor.shortcuts.zoomModifier, juce::dontSendNotification);
}

void ShortcutColumn::restoreDefaultShortcuts()
{
    auto& shortcuts = processor.shortcuts;
    // A text character of 0 matches any other when KeyPress objects are compared, so only the key
    // code and the modifiers count.
    shortcuts.undoKey = juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0);
    shortcuts.redoKey = juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 0);
    shortcuts.playKey = juce::KeyPress ('l', juce::ModifierKeys::ctrlModifier, 0);
    shortcuts.freePlacementModifier = 0;
    shortcuts.zoomModifier = 1;
    processor.saveShortcuts();
    for (auto* button : { &undoKeyButton, &redoKeyButton, &playKeyButton })
        button->updateText();
    // The indices 0 and 1 repeat the defaults assigned above and must change with them.
    freePlacementBox.setSelectedItemIndex (0, juce::dontSendNotification);
    zoomModifierBox.setSelectedItemIndex (1, juce::dontSendNotification);
}

void ShortcutColumn::resized()
{
    // Each part takes at most what is left, so a short column loses its bottom rows first.
    auto column = getLocalBounds().reduced (12, 4);
    shortcutsHeading.setBounds (column.removeFromTop (28));
    const std::pair<juce::Label*, juce::Component*> rows[] = {
        { &undoKeyLabel, &undoKeyButton }, { &redoKeyLabel, &redoKeyButton }, { &playKeyLabel, &playKeyButton },
        { &freePlacementLabel, &freePlacementBox }, { &zoomModifierLabel, &zoomModifierBox } };
    // Each row takes 6 + 20 + 28 = 54 pixels. With heading, last button and margins, the full
    // column needs 28 + 5 * 54 + 16 + 28 + 8 = 350 in height.
    for (const auto& [label, control] : rows)
    {
        column.removeFromTop (6);
        label->setBounds (column.removeFromTop (20));
        control->setBounds (column.removeFromTop (28));
    }
    column.removeFromTop (16);
    defaultShortcutsButton.setBounds (column.removeFromTop (28));
}
