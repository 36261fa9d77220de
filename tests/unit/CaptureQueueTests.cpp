#include "tests/unit/TestHelpers.h"
#include "engine/capture/FrameRecorder.h"
#include "engine/TalvikProcessor.h"

#include <gtest/gtest.h>
#include <thread>


namespace
{
    // The frequency carries the index (frame 4094 has 4194 Hz), so a test can tell from it which
    // frame arrived; floats hold whole numbers of this size exactly.
    PitchFrame frameAt (int i) { return { i * 0.001, 100.0f + (float) i, 0.9f, -20.0f }; }

    /** Runs the message loop until `done` holds, for ten seconds at most: the processor's timer
        drains every 100 ms, and later than that on a busy machine. */
    template <typename Condition>
    bool dispatchUntil (Condition done)
    {
        for (int waited = 0; ! done() && waited < 10000; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return done();
    }
}

TEST (CaptureQueues, AFullQueueKeepsTheFirst4095AndDropsTheRest)
{
    FrameRecorder recorder;
    recorder.startCapture();

    int accepted = 0;
    for (int i = 0; i < 5000; ++i)
        accepted += recorder.fifo.push (frameAt (i)) ? 1 : 0;
    EXPECT_EQ (accepted, 4095);
    // The usable capacity is one below the slot count: 4096 slots hold 4095 frames, numbers 0 to
    // 4094.
    EXPECT_EQ (FrameRecorder::queueSlots - 1, recorder.fifo.capacity());

    recorder.drain();
    ASSERT_EQ (recorder.frames.size(), 4095u);
    EXPECT_DOUBLE_EQ (recorder.frames.front().timeSec, 0.0);
    EXPECT_FLOAT_EQ (recorder.frames.back().freqHz, 100.0f + 4094.0f);

    // After the drain, pushing resumes with the next frame; a second drain with nothing new adds nothing.
    recorder.push (frameAt (6000));
    recorder.drain();
    recorder.drain();
    ASSERT_EQ (recorder.frames.size(), 4096u);
    EXPECT_FLOAT_EQ (recorder.frames.back().freqHz, 6100.0f);
}

TEST (CaptureQueues, TheHitQueueHolds1023)
{
    CaptureFifo<RecordedHit, 1024> hits;
    int accepted = 0;
    for (int i = 0; i < 2000; ++i)
        accepted += hits.push ({ i * 0.1, 36, 100, i % 6 }) ? 1 : 0;
    EXPECT_EQ (accepted, 1023);
}

TEST (CaptureQueues, NothingIsQueuedWhileIdleAndAStartDiscardsOldFrames)
{
    FrameRecorder recorder;
    recorder.push (frameAt (1)); // idle: ignored
    EXPECT_EQ (recorder.fifo.getNumReady(), 0);

    recorder.startCapture();
    recorder.push (frameAt (2));
    // Ends the capture without a drain, so frame 2 is still queued when the next start comes.
    recorder.capturing.exchange (false);
    recorder.push (frameAt (3)); // ended: ignored

    recorder.startCapture(); // the frame left from the first capture never reaches the new one
    EXPECT_TRUE (recorder.frames.empty());
    recorder.push (frameAt (4));
    recorder.drain();
    ASSERT_EQ (recorder.frames.size(), 1u);
    EXPECT_FLOAT_EQ (recorder.frames[0].freqHz, 104.0f);
    EXPECT_GT (recorder.captureStartMs, 0.0);
}

TEST (CaptureQueues, FramesCrossThreadsInOrderWithOneReader)
{
    FrameRecorder recorder;
    recorder.startCapture();
    constexpr int total = 200000;

    std::thread audio ([&]
    {
        for (int i = 0; i < total; ++i)
            while (! recorder.fifo.push (frameAt (i)))
                std::this_thread::yield();
    });
    // This thread is the one reader. It must drain before the join: with room for 4095 of 200000
    // frames, the writer would spin forever on a full queue.
    while (recorder.frames.size() < (size_t) total)
        recorder.drain();
    audio.join();

    for (int i = 0; i < total; ++i)
        ASSERT_FLOAT_EQ (recorder.frames[(size_t) i].freqHz, 100.0f + (float) i) << i;
}

TEST (CaptureQueues, TimeStampsKeepSampleResolutionAfterHoursOfUptime)
{
    // After 12 hours at 48 kHz, neighbouring frames 106 samples apart must stay apart.
    const double rate = 48000.0;
    // At 43200 s a float steps by about 3.9 ms, more than the 2.2 ms between these frames, and
    // would merge neighbours; a double steps by under 1e-11 s.
    const juce::int64 start = (juce::int64) (12 * 3600 * rate);
    PitchFrame a { (double) start / rate }, b { (double) (start + 106) / rate };
    EXPECT_NEAR (b.timeSec - a.timeSec, 106.0 / rate, 1.0e-9);
}

TEST (CaptureQueues, TheProcessorDrainsItsOwnQueuesWithoutAnEditor)
{
    TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
    processor.frameRecorder.startCapture();

    // Far more frames than the queue holds, pushed across several timer periods.
    for (int i = 0; i < 10000; ++i)
    {
        processor.frameRecorder.push (frameAt (i));
        if (i % 1000 == 999)
        {
            ASSERT_TRUE (dispatchUntil ([&] { return processor.frameRecorder.frames.size() == (size_t) i + 1; }))
                << processor.frameRecorder.frames.size() << " frames of " << i + 1 << " drained";
        }
    }
    EXPECT_EQ (processor.frameRecorder.frames.size(), 10000u);

    // Hits too, and nothing is drained once the capture has ended.
    processor.hitFifo.push ({ 1.0, 36, 100, 0 });
    dispatchUntil ([&] { return ! processor.recordedHits.empty(); });
    EXPECT_EQ (processor.recordedHits.size(), 1u);

    processor.frameRecorder.capturing.exchange (false);
    processor.hitFifo.push ({ 2.0, 38, 100, 1 });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    EXPECT_EQ (processor.recordedHits.size(), 1u);
}
