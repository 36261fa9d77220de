#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

struct ShortcutSettings;

/**
    What the two take timelines share in their mouse and key handling: the shortcut modifiers,
    the wheel's delta, the velocity step of the wheel, the undo and redo keys and the badge
    that shows a velocity. Message thread only.
*/
namespace timeline
{
    /** The flag of a shortcut modifier (0 Alt, 1 Ctrl, 2 Shift) in the mouse event's modifiers. */
    bool isModifierHeld (const juce::ModifierKeys& mods, int modifierIndex) noexcept;

    /** The vertical delta, or the horizontal one when the vertical is exactly 0. */
    float wheelDelta (const juce::MouseWheelDetails& wheel) noexcept;

    /** The wheel's direction: +1 away from the user (after a reversed wheel's sign), else -1 (0 counts as down). */
    int wheelDirection (const juce::MouseWheelDetails& wheel) noexcept;

    /** A velocity shown as a percentage of 127, halves away from zero. */
    int velocityPercent (int velocity) noexcept;

    /** One wheel step: the percentage moves by 5 in the direction, within 1..100, and
        comes back as a velocity within 1..127. */
    int velocityAfterStep (int velocity, int direction) noexcept;

    bool isUndoKey (const juce::KeyPress& key, const ShortcutSettings& shortcuts);

    /** The redo key, or Ctrl+Shift+Z while undo is the default Ctrl+Z. */
    bool isRedoKey (const juce::KeyPress& key, const ShortcutSettings& shortcuts);

    /** Calls `undo` or `redo` when the key is one of theirs; true when it was. */
    bool handleUndoRedoKey (const juce::KeyPress& key, const ShortcutSettings& shortcuts,
                            const std::function<void()>& undo, const std::function<void()>& redo);

    /** The velocity badge above a note or hit: "NN %" in white on the dark background. */
    void drawVelocityBadge (juce::Graphics& g, juce::Rectangle<float> badge, int velocity);
}
