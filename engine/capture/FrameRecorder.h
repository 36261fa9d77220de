#pragma once

#include "engine/capture/CaptureFifo.h"
#include "engine/capture/CaptureTypes.h"
#include <atomic>

/**
    Hands the pitch frames of a take or a calibration from the audio thread to the
    message thread. The audio thread pushes while `capturing` is set; the message thread
    drains the queue into `frames`.
*/
class FrameRecorder
{
public:
    static constexpr int queueSlots = 4096;

    FrameRecorder();

    /** Message thread: discards what was left, clears `frames` and starts capturing. */
    void startCapture();

    /** Message thread: moves every queued frame to the end of `frames`. */
    void drain();

    /** Audio thread: queues a frame while capturing; a full queue drops it. */
    void push (const PitchFrame& frame) noexcept
    {
        if (capturing.load())
            fifo.push (frame);
    }

    CaptureFifo<PitchFrame, queueSlots> fifo;
    std::vector<PitchFrame> frames;
    std::atomic<bool> capturing { false };
    double captureStartMs = 0.0;
};
