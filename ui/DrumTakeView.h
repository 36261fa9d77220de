#pragma once

#include "PlaceholderView.h"

class TalvikProcessor;

/** The drum take editor (one lane per slot). Until it is built it stands as a panel with the
    selection and callbacks the window relies on. */
class DrumTakeView : public PlaceholderView
{
public:
    explicit DrumTakeView (TalvikProcessor& processorToShow)
        : PlaceholderView ("PRISE BEATBOX"), processor (processorToShow) {}

    /** Back to the whole take, no selection. */
    void resetView() { selectionStart = selectionEnd = -1.0; repaint(); }

    /** Looks for a repeating pattern and selects it; false when none is found. */
    bool selectSuggestedLoop() { return false; }

    double selectionStart = -1.0, selectionEnd = -1.0;
    std::function<void()> onEdited, onSelectionChanged;

private:
    [[maybe_unused]] TalvikProcessor& processor;
};
