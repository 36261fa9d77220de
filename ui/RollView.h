#pragma once

#include "PlaceholderView.h"
#include <array>

class TalvikProcessor;

/** The live piano roll of the timeline area: the notes sent and the voice's pitch over the
    last 240 timer ticks. The history is kept here; its drawing stands as a panel for now. */
class RollView : public PlaceholderView
{
public:
    explicit RollView (TalvikProcessor& processorToShow);

    /** Adds one history column from the processor's live values; once per editor tick. */
    void pushColumn();

    static constexpr int columns = 240;
    std::array<int, columns> sentNoteColumns {};
    std::array<float, columns> pitchColumns {};
    int columnIndex = 0;
    float centrePitch = 60.0f;

private:
    TalvikProcessor& processor;
};
