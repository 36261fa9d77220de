/*
 * Starts each capture from an empty list: leftovers are drained, then cleared, before the flag
 * admits new frames.
 */
#include "engine/capture/FrameRecorder.h"

FrameRecorder::FrameRecorder()
{
    frames.reserve (queueSlots);
}

void FrameRecorder::startCapture()
{
    drain();
    frames.clear();
    captureStartMs = juce::Time::getMillisecondCounterHiRes();
    capturing.exchange (true);
}

void FrameRecorder::drain()
{
    fifo.drainInto (frames);
}
