#pragma once

#include "ui/widgets/KeyButton.h"
#include "ui/look/Palette.h"
#include "engine/state/ShortcutSettings.h"

class TalvikProcessor;

/**
    The "RACCOURCIS" column of the INFO page: the three key buttons (undo, redo, play), the
    two modifier choices and the button that restores the defaults. The values live in the
    processor; every change is written to the shortcut file at once.
*/
class ShortcutColumn : public juce::Component
{
public:
    explicit ShortcutColumn (TalvikProcessor&);
    ~ShortcutColumn() override;

    /** Shows the processor's current values (another window may have changed them); a key
        button still waiting for a key keeps waiting. Sends no change, so nothing is saved. */
    void showCurrentValues();

    /** Ctrl+Z, Ctrl+Y, Ctrl+L, Alt and Ctrl: saved once, and shown. */
    void restoreDefaultShortcuts();

    void resized() override;

    juce::Label shortcutsHeading, undoKeyLabel, redoKeyLabel, playKeyLabel, freePlacementLabel, zoomModifierLabel;
    KeyButton undoKeyButton, redoKeyButton, playKeyButton;
    juce::ComboBox freePlacementBox, zoomModifierBox;
    juce::TextButton defaultShortcutsButton { "Raccourcis par defaut" };

private:
    void buildLabels();
    void buildKeyButtons();
    void buildModifierBoxes();
    void saveEdited (ShortcutSettings::Field field);

    TalvikProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutColumn)
};
