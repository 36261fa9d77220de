#include "ui/widgets/KeyButton.h"

void KeyButton::updateText()
{
    if (listening)
        setButtonText ("Appuie sur une touche...");
    else
        setButtonText (target != nullptr ? target->getTextDescription() : juce::String());
}

void KeyButton::clicked()
{
    listening = true;
    updateText();
    setWantsKeyboardFocus (true);
    grabKeyboardFocus();
}

bool KeyButton::keyPressed (const juce::KeyPress& key)
{
    if (! listening)
        return false;

    // Escape keeps the old shortcut and writes nothing: another instance may have changed
    // it in the shared file meanwhile.
    const bool taken = key != juce::KeyPress (juce::KeyPress::escapeKey) && target != nullptr;
    if (taken)
        *target = key;

    listening = false;
    updateText();
    if (taken && onChange)
        onChange();
    return true;
}

void KeyButton::focusLost (FocusChangeType)
{
    if (listening)
    {
        listening = false;
        updateText();
    }
}
