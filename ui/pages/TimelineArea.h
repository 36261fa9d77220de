#pragma once

#include "ui/timeline/DrumTakeView.h"
#include "ui/widgets/LevelMeter.h"
#include "ui/timeline/RollView.h"
#include "ui/timeline/TakeView.h"

class TalvikProcessor;

/**
    The area under the toolbar: one of the live pitch roll, the melody take view and the drum
    take view in the same place, and the output level meter on the right. The selection of
    the take commands is the selection of the timeline shown.
*/
class TimelineArea : public juce::Component
{
public:
    explicit TimelineArea (TalvikProcessor&);
    ~TimelineArea() override;

    /** The drum take view, the melody take view, or the live roll when neither. */
    void showViews (bool showDrum, bool showMelody);

    /** One tick of the window's timer: the roll's new column, the meter, the playhead.
        Returns whether the take views were redrawn: at every tick while the loop plays, and
        once more when it stops, so that no playhead stays behind; and once when a drum lane's
        name or sound changed. */
    bool tick (bool playing);

    /** Ends a velocity edit still open in either take view, so that it reaches the take's
        file: called before the current take is replaced. */
    void commitPendingEdits();

    /** The shown timeline's selection in seconds; -1 when no timeline is shown. */
    double getSelectionStart() const;
    double getSelectionEnd() const;
    bool hasSelection() const;

    void resized() override;

    RollView rollView;
    TakeView takeView;
    DrumTakeView drumTakeView;
    LevelMeter levelMeter;

private:
    TalvikProcessor& processor;
    bool wasPlaying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineArea)
};
