/*
 * Stacks three timelines in the same rectangle and lets visibility decide which one counts:
 * showViews sets it, and the selection getters read it back, drum view first. A timer drives tick,
 * which feeds the roll and the meter even while another view is shown.
 */
#include "ui/pages/TimelineArea.h"
#include "engine/TalvikProcessor.h"

TimelineArea::TimelineArea (TalvikProcessor& p)
    : rollView (p), takeView (p), drumTakeView (p), levelMeter (p), processor (p)
{
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (rollView);
    addChildComponent (takeView);
    addChildComponent (drumTakeView);
    addAndMakeVisible (levelMeter);
}

TimelineArea::~TimelineArea() = default;

void TimelineArea::showViews (bool showDrum, bool showMelody)
{
    drumTakeView.setVisible (showDrum);
    takeView.setVisible (showMelody);
    rollView.setVisible (! showDrum && ! showMelody);
}

bool TimelineArea::tick (bool playing)
{
    rollView.pushColumn();
    // The meter rises at once and falls by 15% a tick: after a peak of 1.0 with silence behind it,
    // 0.85, then 0.72.
    levelMeter.setLevel (juce::jmax (levelMeter.level * 0.85f, processor.outputLevel.load()));

    const bool redraw = playing || wasPlaying;
    wasPlaying = playing;
    if (redraw)
    {
        takeView.repaint();
        drumTakeView.repaint();
    }
    // Called before the return expression: written after redraw ||, it would be skipped during
    // playback.
    const bool lanes = drumTakeView.refreshLaneTexts();
    return redraw || lanes;
}

void TimelineArea::commitPendingEdits()
{
    takeView.commitPendingEdit();
    drumTakeView.commitPendingEdit();
}

double TimelineArea::getSelectionStart() const
{
    if (drumTakeView.isVisible()) return drumTakeView.selectionStart;
    if (takeView.isVisible())     return takeView.selectionStart;
    return -1.0;
}

double TimelineArea::getSelectionEnd() const
{
    if (drumTakeView.isVisible()) return drumTakeView.selectionEnd;
    if (takeView.isVisible())     return takeView.selectionEnd;
    return -1.0;
}

bool TimelineArea::hasSelection() const
{
    if (! drumTakeView.isVisible() && ! takeView.isVisible())
        return false;
    const double start = getSelectionStart(), end = getSelectionEnd();
    // Rejects the -1 of no selection and one whose ends coincide.
    return start >= 0.0 && end > start;
}

void TimelineArea::resized()
{
    auto area = getLocalBounds();
    levelMeter.setBounds (area.removeFromRight (18));
    area.removeFromRight (8);
    for (auto* view : std::initializer_list<juce::Component*> { &rollView, &takeView, &drumTakeView })
        view->setBounds (area);
}
