#pragma once

#include "PlaceholderView.h"

class TalvikProcessor;

/** The melody take editor (a small piano roll of the current take). Until the editor is
    built it stands as a panel with the selection and callbacks the window relies on. */
class TakeView : public PlaceholderView
{
public:
    explicit TakeView (TalvikProcessor& processorToShow)
        : PlaceholderView ("PRISE MELODIE"), processor (processorToShow) {}

    /** Shows the processor's current take. */
    void loadTake() { repaint(); }

    /** Looks for a repeating phrase and selects it; false when none is found. */
    bool selectSuggestedLoop() { return false; }

    double selectionStart = -1.0, selectionEnd = -1.0;
    std::function<void()> onEdited, onSelectionChanged;

private:
    [[maybe_unused]] TalvikProcessor& processor;
};
