#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The user's keyboard shortcuts, shared by every instance through "raccourcis.xml":
    undo, redo and play key presses, and the modifiers for free placement and wheel zoom
    (0 Alt, 1 Ctrl, 2 Shift).
*/
struct ShortcutSettings
{
    juce::KeyPress undoKey { 'z', juce::ModifierKeys::ctrlModifier, 0 };
    juce::KeyPress redoKey { 'y', juce::ModifierKeys::ctrlModifier, 0 };
    juce::KeyPress playKey { 'l', juce::ModifierKeys::ctrlModifier, 0 };
    int freePlacementModifier = 0;
    int zoomModifier = 1;

    /** Reads the file; anything but a regular file of safe XML (missing, a folder, a FIFO, a
        device, damaged or hostile text) leaves every value as it is. */
    void loadFrom (const juce::File& file);

    /** Writes a whole new file through a temporary one moved into place, creating the folder
        first; failures are silent. */
    void saveTo (const juce::File& file) const;

    enum class Field { undo, redo, play, freePlacement, zoom };

    /** Writes one edited value. Other instances share the file, so it is read again first
        and only that value changes in it; this set then holds the file's values. */
    void saveValue (const juce::File& file, Field field);

    std::unique_ptr<juce::XmlElement> toXml() const;
    void readFrom (const juce::XmlElement& element);
};

/** Replaces the key press with the attribute's description when the attribute is present and not empty. */
void readKeyPressAttribute (const juce::XmlElement& element, const char* attributeName, juce::KeyPress& key);
