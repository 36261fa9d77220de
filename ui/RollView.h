#pragma once

#include "Palette.h"
#include <array>

class TalvikProcessor;

/** The live piano roll of the timeline area: the notes sent and the voice's pitch over the
    last 240 timer ticks, on 25 semitone rows that follow the notes sung. */
class RollView : public juce::Component
{
public:
    explicit RollView (TalvikProcessor& processorToShow);

    /** Adds one history column from the processor's live values; once per editor tick. */
    void pushColumn();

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
    TalvikProcessor& processor;
};
