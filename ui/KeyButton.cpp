/*
 * Turns a click into a wait for one key press, which is written to the target shortcut; losing the
 * focus ends the wait unchanged.
 */
#include "KeyButton.h"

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

    // Plain Escape leaves the target as it was, but still ends listening and calls onChange.
    if (key != juce::KeyPress (juce::KeyPress::escapeKey) && target != nullptr)
        *target = key;

    listening = false;
    updateText();
    if (onChange)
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
