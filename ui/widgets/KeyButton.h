#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A button that captures the next key press into a shortcut: click it, then press the keys.
    Escape alone keeps the old shortcut; onChange follows a key that was taken. */
class KeyButton : public juce::TextButton
{
public:
    KeyButton() = default;

    void updateText();

    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override;

    juce::KeyPress* target = nullptr;
    std::function<void()> onChange;
    bool listening = false;

protected:
    void clicked() override;
};
