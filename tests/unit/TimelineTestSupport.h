/*
 * Sets up a TalvikProcessor on a recording MIDI backend, fills it with a take written as short
 * rows, and calls a component's input handlers directly. A test derives from TimelineFixture,
 * calls setTake, acts on a view through MouseDriver and checks the processor's takeEvents against
 * new rows with sameEvents. No message loop or hit testing is involved, so a handler has run by
 * the time the driver's call returns, and it is the handler of the component the driver was given.
 */
#pragma once

// Drives a take timeline with synthetic mouse, wheel and key events, and describes take
// events compactly for tables of expected results.

#include "tests/unit/TestHelpers.h"
#include "engine/TalvikProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <ostream>
#include <vector>

/** One expected event: times in seconds, compared within a microsecond. */
struct EventSpec
{
    double start, end;
    // Rows are filled by position: { 0.0, 0.5, 60 } is an unmuted note with velocity 100 and slot
    // -1, the slot of melody notes; drum hits give their lane from 0.
    int note, velocity = 100, slot = -1;
    bool muted = false;
};

inline NoteEvent makeEvent (const EventSpec& s)
{
    NoteEvent e;
    e.startSec = s.start; e.endSec = s.end; e.note = s.note; e.velocity = s.velocity; e.slot = s.slot; e.muted = s.muted;
    return e;
}

inline std::vector<NoteEvent> makeEvents (const std::vector<EventSpec>& specs)
{
    std::vector<NoteEvent> events;
    for (const auto& s : specs)
        events.push_back (makeEvent (s));
    return events;
}

inline std::string describe (const std::vector<NoteEvent>& events)
{
    std::string text;
    for (const auto& e : events)
        text += "[" + std::to_string (e.startSec) + "-" + std::to_string (e.endSec) + " n" + std::to_string (e.note)
              + " v" + std::to_string (e.velocity) + " s" + std::to_string (e.slot) + (e.muted ? " muted" : "") + "] ";
    return text;
}

// Compares by index, so the rows must stand in the order of the take's events. Unequal sizes fail
// before any element is read.
inline ::testing::AssertionResult sameEvents (const std::vector<NoteEvent>& actual, const std::vector<EventSpec>& expected)
{
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); ++i)
    {
        const auto& a = actual[i];
        const auto& b = expected[i];
        same = std::abs (a.startSec - b.start) < 1e-6 && std::abs (a.endSec - b.end) < 1e-6 && a.note == b.note
            && a.velocity == b.velocity && a.slot == b.slot && a.muted == b.muted;
    }
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << describe (actual) << "\nwanted " << describe (makeEvents (expected));
}

/** Synthetic mouse input for one component, as the framework would deliver it. */
class MouseDriver
{
public:
    explicit MouseDriver (juce::Component& target) : component (target) {}

    // A mods argument replaces the default left button rather than adding to it, so a drag with a
    // modifier key needs left | shift.
    static constexpr auto left = juce::ModifierKeys::leftButtonModifier;
    static constexpr auto right = juce::ModifierKeys::rightButtonModifier;
    static constexpr auto alt = juce::ModifierKeys::altModifier;
    static constexpr auto ctrl = juce::ModifierKeys::ctrlModifier;
    static constexpr auto shift = juce::ModifierKeys::shiftModifier;

    void down (float x, float y, int mods = left, int clicks = 1)
    {
        // Kept for the events that follow, which carry it as the place of the press; a drag
        // therefore needs a down before it.
        downPosition = { x, y };
        component.mouseDown (make (x, y, mods, clicks, false));
    }
    void drag (float x, float y, int mods = left) { component.mouseDrag (make (x, y, mods, 1, true)); }
    void up (float x, float y, int mods = left) { component.mouseUp (make (x, y, mods & ~buttons, 1, true)); }
    void move (float x, float y, int mods = 0) { component.mouseMove (make (x, y, mods, 1, false)); }
    void exit (float x, float y) { component.mouseExit (make (x, y, 0, 1, false)); }

    /** Press and release without moving. */
    void click (float x, float y, int mods = left) { down (x, y, mods); component.mouseUp (make (x, y, mods & ~buttons, 1, false)); }

    /** A full drag from one point to another in a few moves. */
    void dragFromTo (float x1, float y1, float x2, float y2, int mods = left, int steps = 4)
    {
        down (x1, y1, mods);
        // The last step lands exactly on the target: from 0 to 100 in 4 steps the moves go to 25,
        // 50, 75 and 100.
        for (int i = 1; i <= steps; ++i)
            drag (x1 + (x2 - x1) * (float) i / (float) steps, y1 + (y2 - y1) * (float) i / (float) steps, mods);
        up (x2, y2, mods);
    }

    /** The framework's order for a double click: press, release, press, release, then the double click;
        each further press of a multiple click is released with another double click. */
    void doubleClick (float x, float y, int mods = left, int clicks = 2)
    {
        click (x, y, mods);
        // The first click has count 1. With clicks = 3, a press, release and double click with
        // count 2 follow, then the same three with count 3.
        for (int n = 2; n <= clicks; ++n)
        {
            down (x, y, mods, n);
            component.mouseUp (make (x, y, mods & ~buttons, n, false));
            component.mouseDoubleClick (make (x, y, mods & ~buttons, n, false));
        }
    }

    void wheel (float x, float y, float deltaY, int mods = 0, float deltaX = 0.0f, bool reversed = false)
    {
        juce::MouseWheelDetails details;
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = reversed;
        details.isSmooth = false;
        details.isInertial = false;
        component.mouseWheelMove (make (x, y, mods, 1, false), details);
    }

    // Returns whether the component used the key; its parents are not asked.
    bool key (int keyCode, int mods = 0) { return component.keyPressed (juce::KeyPress (keyCode, juce::ModifierKeys (mods), 0)); }

private:
    static constexpr int buttons = juce::ModifierKeys::allMouseButtonModifiers;

    juce::MouseEvent make (float x, float y, int mods, int clicks, bool dragged) const
    {
        // One time serves as both event and press time, so a press has no measurable length. The
        // component is both target and originator, which makes x and y local to it.
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys (mods),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, now, downPosition, now, clicks, dragged);
    }

    juce::Component& component;
    juce::Point<float> downPosition;
};

/** A processor holding a take, for the timelines to show. */
class TimelineFixture : public ::testing::Test
{
protected:
    void SetUp() override { processor = std::make_unique<TalvikProcessor> (std::make_unique<RecordingMidiBackend>()); }

    void setTake (const std::vector<EventSpec>& events, double bpm = 120.0, double barOffset = 0.0, double length = -1.0)
    {
        processor->takeEvents = makeEvents (events);
        processor->takeBpm = bpm;
        processor->barOffset = barOffset;
        // A negative length means the take ends with its latest event end, not with the last row;
        // an empty take gets 0.
        double end = 0.0;
        for (const auto& e : processor->takeEvents)
            end = std::max (end, e.endSec);
        processor->takeLength = length >= 0.0 ? length : end;
        // Tests count undo steps, so only edits made after this call may be on the stacks.
        processor->undoStack.clear();
        processor->redoStack.clear();
    }

    void setParameter (const char* id, float plainValue)
    {
        auto* parameter = processor->parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // The host side takes values from 0 to 1, so the plain value is converted by the
        // parameter's own range.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // Slots count from 0 but the parameter ids from 1: slot 0 reads bbNote1.
    int slotNote (int slot) { return (int) processor->parameters.getRawParameterValue ("bbNote" + juce::String (slot + 1))->load(); }

    /** The view as drawn, for pixel probes. */
    static juce::Image render (juce::Component& view)
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
        return image;
    }

    std::unique_ptr<TalvikProcessor> processor;
};
