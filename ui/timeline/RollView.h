#pragma once

#include "ui/look/Palette.h"
#include <array>

class TalvikProcessor;

/** The live piano roll of the timeline area: the notes sent and the voice's pitch over the
    last 240 timer ticks, on 25 semitone rows that follow the notes sung. */
class RollView : public juce::Component
{
public:
    explicit RollView (TalvikProcessor& processorToShow);

    /** Adds one history column from the processor's live values; once per editor tick.
        Repaints, and returns true, only when the picture changes: a new column scrolls the
        history, which shows only when the columns are not all alike. */
    bool pushColumn();

    void paint (juce::Graphics&) override;

    /** The lowest of the 25 rows for the current centre. */
    int lowestRow() const noexcept;

    /** The hint is shown while nothing was sung, no take exists and none is being recorded. */
    bool showsHint() const;

    static constexpr int columns = 240, rows = 25;
    std::array<int, columns> sentNoteColumns {};
    std::array<float, columns> pitchColumns {};
    int columnIndex = 0;
    float centrePitch = 60.0f;

private:
    /** What the picture is drawn with besides the columns. */
    struct Frame
    {
        int low = 0, root = 0, scale = 0;
        bool hint = true;
        bool operator== (const Frame& o) const noexcept
        {
            return low == o.low && root == o.root && scale == o.scale && hint == o.hint;
        }
    };
    Frame readFrame() const;

    TalvikProcessor& processor;
    Frame frame;
    int alikeColumns = columns;   // how many of the newest columns equal the one before them, up to all
};
