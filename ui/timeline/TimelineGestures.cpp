/*
 * Stateless helpers that turn raw wheel and key events into velocity steps and undo or redo calls.
 * wheelDirection reduces the delta from wheelDelta to the sign that velocityAfterStep takes. That
 * step and the badge both go through velocityPercent, so the wheel moves the same number the badge
 * shows.
 */
#include "ui/timeline/TimelineGestures.h"
#include "ui/look/Palette.h"
#include "engine/state/ShortcutSettings.h"
#include "engine/take/Quantize.h"

namespace timeline
{
    bool isModifierHeld (const juce::ModifierKeys& mods, int modifierIndex) noexcept
    {
        switch (modifierIndex)
        {
            case 0:  return mods.isAltDown();
            case 1:  return mods.isCtrlDown();
            case 2:  return mods.isShiftDown();
            default: return false;
        }
    }

    float wheelDelta (const juce::MouseWheelDetails& wheel) noexcept
    {
        return wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
    }

    int wheelDirection (const juce::MouseWheelDetails& wheel) noexcept
    {
        const float delta = wheelDelta (wheel) * (wheel.isReversed ? -1.0f : 1.0f);
        return delta > 0.0f ? 1 : -1;
    }

    int velocityPercent (int velocity) noexcept
    {
        return (int) roundHalfAway (velocity * 100.0 / 127.0);
    }

    int velocityAfterStep (int velocity, int direction) noexcept
    {
        // The step is taken on the rounded percentage, not on the velocity: 100 reads as 79 %, one
        // step up gives 84 %, which comes back as 107. The floor of 1 % keeps a note from reaching
        // velocity 0.
        const int percent = juce::jlimit (1, 100, velocityPercent (velocity) + 5 * (direction > 0 ? 1 : -1));
        return juce::jlimit (1, 127, (int) roundHalfAway (percent * 127.0 / 100.0));
    }

    bool isUndoKey (const juce::KeyPress& key, const ShortcutSettings& shortcuts)
    {
        return key == shortcuts.undoKey;
    }

    bool isRedoKey (const juce::KeyPress& key, const ShortcutSettings& shortcuts)
    {
        if (key == shortcuts.redoKey)
            return true;

        const juce::KeyPress defaultUndo ('z', juce::ModifierKeys::ctrlModifier, 0);
        const auto ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;
        const int code = key.getKeyCode();
        // The modifiers must be exactly Ctrl and Shift, so adding Alt does not match. Mouse
        // buttons are masked out first, and either letter case of the key code is accepted.
        return shortcuts.undoKey == defaultUndo
            && key.getModifiers().withoutMouseButtons().getRawFlags() == ctrlShift
            && (code == 'z' || code == 'Z');
    }

    bool handleUndoRedoKey (const juce::KeyPress& key, const ShortcutSettings& shortcuts,
                            const std::function<void()>& undo, const std::function<void()>& redo)
    {
        // Undo is tested first and wins if both shortcuts are the same key. The matching callback
        // must not be empty, as calling an empty std::function throws.
        if (isUndoKey (key, shortcuts))
            undo();
        else if (isRedoKey (key, shortcuts))
            redo();
        else
            return false;
        return true;
    }

    void drawVelocityBadge (juce::Graphics& g, juce::Rectangle<float> badge, int velocity)
    {
        g.setColour (Palette::background.withAlpha ((juce::uint8) 230));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (juce::Colours::white);
        g.setFont (makeFont (12.0f, true));
        g.drawText (juce::String (velocityPercent (velocity)) + " %", badge, juce::Justification::centred, false);
    }
}
