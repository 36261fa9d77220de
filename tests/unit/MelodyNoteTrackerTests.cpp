#include "tests/unit/TestHelpers.h"
#include "engine/capture/FrameRecorder.h"
#include "engine/melody/MelodyNoteTracker.h"
#include "engine/midi/MidiOutputPort.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>

// The tracker is driven with hand-made pitch-frame sequences, one frame per detector hop
// at 44.1 kHz (97 samples of the 22050 Hz analysis signal), spread over 512-sample blocks.

namespace
{
    constexpr double analysisRate = 22050.0;
    constexpr int hopSamples = 97;                  // at 44.1 kHz
    constexpr double framePeriod = hopSamples / analysisRate;

    float hzOf (float midiPitch) { return 440.0f * std::pow (2.0f, (midiPitch - 69.0f) / 12.0f); }

    using Frames = std::vector<PitchResult>;

    PitchResult voicedFrame (float pitch, float levelDb = -20.0f, float clarity = 0.95f)
    {
        return { true, hzOf (pitch), clarity, levelDb };
    }

    Frames operator+ (Frames a, const Frames& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    Frames repeat (const PitchResult& frame, int count) { return Frames ((size_t) count, frame); }
    Frames steady (float pitch, int count, float levelDb = -20.0f) { return repeat (voicedFrame (pitch, levelDb), count); }
    Frames silence (int count) { return repeat ({ false, 0.0f, 0.0f, -100.0f }, count); }
    Frames unvoiced (int count, float levelDb = -20.0f) { return repeat ({ false, 0.0f, 0.3f, levelDb }, count); }
    Frames unclear (float pitch, int count, float levelDb = -20.0f) { return repeat (voicedFrame (pitch, levelDb, 0.6f), count); }

    Frames glide (float from, float semitonesPerSecond, int count, float levelDb = -20.0f)
    {
        Frames frames;
        for (int k = 0; k < count; ++k)
            frames.push_back (voicedFrame (from + semitonesPerSecond * (float) (k * framePeriod), levelDb));
        return frames;
    }

    Frames vibrato (float centre, float depth, float rateHz, int count)
    {
        Frames frames;
        for (int k = 0; k < count; ++k)
            frames.push_back (voicedFrame (centre + depth * (float) std::sin (2.0 * juce::MathConstants<double>::pi * rateHz * k * framePeriod)));
        return frames;
    }

    /** The parameters the processor reads, with their defaults (velocity fixed, so values are plain). */
    struct Knobs
    {
        float gate = -48.0f;
        float stabilityMs = 20.0f;
        int root = 0;
        int mode = 8;               // "Chromatique"
        int octave = 0;
        int transpose = 0;
        bool dynVel = false;
        float hold = 60.0f;
        int channel = 1;

        NoteTrackerSettings settings() const
        {
            return NoteTrackerSettings::fromParameters (gate, stabilityMs, root, mode, octave, transpose, dynVel,
                                                        hold, framePeriod, channel);
        }
    };

    /** A tracker wired to a recording port and a frame recorder, fed frame by frame in 512-sample blocks. */
    class TrackerRig
    {
    public:
        explicit TrackerRig (bool openPort = true, juce::int64 clockStart = 0)
            : firstFrameEnd (clockStart + hopSamples - 1)
        {
            auto backend = std::make_unique<RecordingMidiBackend>();
            portLog = backend->sentMessages();
            port = std::make_unique<MidiOutputPort> (std::move (backend));
            if (openPort)
                port->createVirtualMidiOutput ("Lumvo Studio");
            tracker = std::make_unique<MelodyNoteTracker> (*port, recorder,
                MelodyNoteTracker::LiveOutputs { currentPitch, sentNote, inputLevelDb, gateOpen });
            blockStart = (firstFrameEnd / blockSize) * blockSize;
        }

        void feed (const Frames& frames) { feed (frames, knobs.settings()); }

        void feed (const Frames& frames, const NoteTrackerSettings& settings)
        {
            for (const auto& frame : frames)
            {
                const juce::int64 end = frameEnd (framesFed);
                const juce::int64 start = (end / blockSize) * blockSize;
                if (start != blockStart)
                {
                    flush();
                    blockStart = start;
                }
                tracker->trackPitch ((int) (end - start), frame, settings, { start, sampleRate }, block);
                ++framesFed;
            }
            flush();
        }

        /** The absolute sample at which frame k (counted from the first fed) ended. */
        juce::int64 frameEnd (juce::int64 k) const { return firstFrameEnd + k * hopSamples; }
        int frameOf (const TimedMidi& event) const { return (int) ((event.sample - firstFrameEnd) / hopSamples); }

        std::vector<TimedMidi> noteOns() const { return filter (true); }
        std::vector<TimedMidi> noteOffs() const { return filter (false); }

        /** Every message reached the port, in the buffer's order and with the same bytes. */
        void expectPortMatchesBuffer() const
        {
            ASSERT_EQ (portLog->size(), events.size());
            for (size_t k = 0; k < events.size(); ++k)
                EXPECT_TRUE (sameBytes ((*portLog)[k], events[k].message))
                    << "port " << describe ((*portLog)[k]) << " vs buffer " << describe (events[k].message);
        }

        void expectNoStuckNotes() const
        {
            for (const auto& problem : findStuckNotes (events))
                ADD_FAILURE() << problem;
            EXPECT_FALSE (tracker->isNoteSounding());
            EXPECT_EQ (sentNote.load(), -1);
        }

        static constexpr int blockSize = 512;
        static constexpr double sampleRate = 44100.0;

        Knobs knobs;
        FrameRecorder recorder;
        std::shared_ptr<std::vector<juce::MidiMessage>> portLog;
        std::unique_ptr<MidiOutputPort> port;
        std::atomic<float> currentPitch { -1.0f }, inputLevelDb { -100.0f };
        std::atomic<int> sentNote { -1 };
        std::atomic<bool> gateOpen { false };
        std::unique_ptr<MelodyNoteTracker> tracker;
        std::vector<TimedMidi> events;
        juce::int64 framesFed = 0;

    private:
        void flush()
        {
            for (auto& event : toEvents (block, blockStart))
                events.push_back (event);
            block.clear();
        }

        std::vector<TimedMidi> filter (bool ons) const
        {
            std::vector<TimedMidi> result;
            for (const auto& event : events)
                if (ons ? event.message.isNoteOn() : event.message.isNoteOff())
                    result.push_back (event);
            return result;
        }

        juce::int64 firstFrameEnd;
        juce::int64 blockStart = 0;
        juce::MidiBuffer block;
    };

    /** Note-off then note-on of `note` on one sample: a re-strike or a note change. */
    void expectOffThenOnAtOneSample (const std::vector<TimedMidi>& events, size_t onIndex)
    {
        ASSERT_GE (onIndex, 1u);
        EXPECT_TRUE (events[onIndex - 1].message.isNoteOff());
        EXPECT_TRUE (events[onIndex].message.isNoteOn());
        EXPECT_EQ (events[onIndex - 1].sample, events[onIndex].sample);
    }

    size_t indexOfNthNoteOn (const std::vector<TimedMidi>& events, int n)
    {
        for (size_t k = 0; k < events.size(); ++k)
            if (events[k].message.isNoteOn() && n-- == 0)
                return k;
        return events.size();
    }
}

//==============================================================================
TEST (MelodyNoteTracker, SettingsFollowTheParameters)
{
    struct Row { float hold, stabilityMs; double period; int stabilityFrames, startFrames; float hysteresis, smoothing; };
    const Row rows[] = {
        { 60.0f,  20.0f, 97.0 / 22050.0,   5, 34, 0.42f, 0.1067f },
        { 60.0f, 120.0f, 97.0 / 22050.0,  27, 34, 0.42f, 0.1067f },
        {  0.0f,  10.0f, 97.0 / 22050.0,   2, 34, 0.15f, 0.2542f },  // 8 ms floor: 1.8 frames, at least 2
        { 100.0f, 20.0f, 106.0 / 24000.0,  5, 34, 0.60f, 0.0772f },  // 48 kHz
    };

    for (const auto& row : rows)
    {
        const auto s = NoteTrackerSettings::fromParameters (-48.0f, row.stabilityMs, 0, 8, 0, 0, true, row.hold, row.period, 1);
        SCOPED_TRACE (testing::Message() << "hold " << row.hold << " stability " << row.stabilityMs);
        EXPECT_EQ (s.stabilityFrames, row.stabilityFrames);
        EXPECT_EQ (s.startFrames, row.startFrames);
        EXPECT_NEAR (s.hysteresis, row.hysteresis, 1.0e-6f);
        EXPECT_NEAR (s.smoothing, row.smoothing, 5.0e-4f);
        EXPECT_FLOAT_EQ (s.slopeLimit, 3.5f);
        EXPECT_NEAR (s.framePeriod, row.period, 1.0e-9);
    }

    // Integers arrive truncated by the processor; the settings keep them as they are.
    const auto s = NoteTrackerSettings::fromParameters (-30.5f, 20.0f, 4, 2, -3, 7, false, 60.0f, framePeriod, 9);
    EXPECT_FLOAT_EQ (s.gate, -30.5f);
    EXPECT_FLOAT_EQ (s.transpose, 7.0f);
    EXPECT_EQ (s.octave, -3);
    EXPECT_EQ (s.root, 4);
    EXPECT_EQ (s.mode, 2);
    EXPECT_FALSE (s.dynamicVelocity);
    EXPECT_EQ (s.midiChannel, 9);
}

//==============================================================================
// When and where the first note starts.
TEST (MelodyNoteTracker, FirstNoteTable)
{
    struct Row
    {
        const char* name;
        Frames voice;
        Knobs knobs;
        int note;
        int onFrame;      // 1-based voiced frame that carries the note-on
        int velocity;
    };

    auto knobs = [] (auto change) { Knobs k; change (k); return k; };
    const Row rows[] = {
        { "steady 440 Hz, defaults",   steady (69.0f, 60), {},                                            69,  5, 100 },
        { "stability 120 ms",          steady (69.0f, 60), knobs ([] (Knobs& k) { k.stabilityMs = 120; }), 69, 27, 100 },
        { "stability 10 ms",           steady (69.0f, 60), knobs ([] (Knobs& k) { k.stabilityMs = 10; }),  69,  2, 100 },
        { "transpose +3",              steady (69.0f, 60), knobs ([] (Knobs& k) { k.transpose = 3; }),     72,  5, 100 },
        { "octave +1",                 steady (69.0f, 60), knobs ([] (Knobs& k) { k.octave = 1; }),        81,  5, 100 },
        { "slightly sharp, rounds",    steady (69.45f, 60), {},                                           69,  5, 100 },
        { "flat F# in C major",        steady (65.9f, 60), knobs ([] (Knobs& k) { k.mode = 0; }),          65,  5, 100 },
        { "sharp F# in C major",       steady (66.1f, 60), knobs ([] (Knobs& k) { k.mode = 0; }),          67,  5, 100 },
        { "sharp D# in D major",       steady (63.4f, 60), knobs ([] (Knobs& k) { k.root = 2; k.mode = 0; }), 64, 5, 100 },
        { "dynamic velocity",          steady (69.0f, 60, -28.0f), knobs ([] (Knobs& k) { k.dynVel = true; }), 69, 5, 92 },
        // The smoothed slope builds up from 0, so a slow glide is still stable on frame 5.
        { "glide 5 st/s",              glide (60.0f, 5.0f, 60), {},                                       60,  5, 100 },
        // Faster glides never become stable; the note is forced after 0.15 s at the lagging smoothed pitch.
        { "glide 10 st/s",             glide (60.2f, 10.0f, 60), {},                                      61, 34, 100 },
        { "glide 20 st/s",             glide (60.0f, 20.0f, 60), {},                                      62, 34, 100 },
        { "glide 10 st/s down",        glide (72.0f, -10.0f, 60), {},                                     71, 34, 100 },
        { "glide 10 st/s, C major",    glide (60.2f, 10.0f, 60), knobs ([] (Knobs& k) { k.mode = 0; }),    62, 34, 100 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TrackerRig rig;
        rig.knobs = row.knobs;
        rig.feed (row.voice + silence (10));

        const auto ons = rig.noteOns();
        ASSERT_FALSE (ons.empty());
        EXPECT_EQ (ons[0].message.getNoteNumber(), row.note);
        EXPECT_EQ (rig.frameOf (ons[0]) + 1, row.onFrame);
        EXPECT_EQ (ons[0].message.getVelocity(), row.velocity);
        EXPECT_EQ (ons[0].message.getChannel(), 1);
        rig.expectNoStuckNotes();
        rig.expectPortMatchesBuffer();
    }
}

TEST (MelodyNoteTracker, AForcedGlideNoteLagsBehindTheVoice)
{
    TrackerRig rig;
    const auto voice = glide (60.2f, 10.0f, 34);
    rig.feed (voice);

    const auto ons = rig.noteOns();
    ASSERT_EQ (ons.size(), 1u);
    const float rawPitchAtOn = 60.2f + 10.0f * (float) (33 * framePeriod);
    EXPECT_EQ ((int) std::round (rawPitchAtOn), 62);
    EXPECT_EQ (ons[0].message.getNoteNumber(), 61);  // the smoothed pitch is still under 61.5
}

//==============================================================================
// A held note through wobbles: exactly one note for the whole phrase.
TEST (MelodyNoteTracker, WobblesKeepOneNote)
{
    struct Row { const char* name; Frames voice; int note; };

    std::mt19937 random (7);
    std::uniform_real_distribution<float> jitter (-0.15f, 0.15f);
    Frames jittered;
    for (int k = 0; k < 400; ++k)
        jittered.push_back (voicedFrame (64.0f + jitter (random)));

    const Row rows[] = {
        { "vibrato 0.3 st at 5.5 Hz", vibrato (64.0f, 0.3f, 5.5f, 450), 64 },
        { "vibrato 0.5 st at 5 Hz",   vibrato (64.0f, 0.5f, 5.0f, 450), 64 },
        { "vibrato 0.6 st at 6 Hz",   vibrato (64.0f, 0.6f, 6.0f, 450), 64 },
        { "frame jitter 0.15 st",     jittered, 64 },
        { "drift up 0.6 st slowly",   glide (64.0f, 0.5f, 300), 64 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TrackerRig rig;
        rig.feed (row.voice + silence (10));
        const auto ons = rig.noteOns();
        ASSERT_EQ (ons.size(), 1u);
        EXPECT_EQ (ons[0].message.getNoteNumber(), row.note);
        rig.expectNoStuckNotes();
        rig.expectPortMatchesBuffer();
    }
}

//==============================================================================
// A sounding note holds until a stable pitch is nearer to another note by the hysteresis:
// the boundary lies at (1 + hysteresis) / 2 semitones from the note.
TEST (MelodyNoteTracker, HysteresisTable)
{
    // The sung pitch sits `transpose` under A4, so the transposed pitch starts on 69.
    struct Row { float hold; int octave, transpose; float offset; int noteChange; };
    const Row rows[] = {
        {  60.0f, 0, 0,  0.69f, 0 }, {  60.0f, 0, 0,  0.73f,  1 },   // hysteresis 0.42: boundary 0.71
        {  60.0f, 0, 0, -0.69f, 0 }, {  60.0f, 0, 0, -0.73f, -1 },
        {  60.0f, 0, 0,  0.50f, 0 }, {  60.0f, 0, 0,  1.00f,  1 },
        {   0.0f, 0, 0,  0.56f, 0 }, {   0.0f, 0, 0,  0.59f,  1 },   // hysteresis 0.15: boundary 0.575
        { 100.0f, 0, 0,  0.78f, 0 }, { 100.0f, 0, 0,  0.82f,  1 },   // hysteresis 0.60: boundary 0.80
        // The held note is compared before its octave shift, after the transposition.
        {  60.0f, 1, 0,  0.69f, 0 }, {  60.0f, 1, 0,  0.73f,  1 },
        {  60.0f, -2, 5, 0.69f, 0 }, {  60.0f, -2, 5, -0.73f, -1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "hold " << row.hold << " octave " << row.octave << " transpose "
                                         << row.transpose << " offset " << row.offset);
        TrackerRig rig;
        rig.knobs.hold = row.hold;
        rig.knobs.octave = row.octave;
        rig.knobs.transpose = row.transpose;
        const float sung = 69.0f - (float) row.transpose;
        const int note = 69 + 12 * row.octave;
        rig.feed (steady (sung, 60));
        ASSERT_EQ (rig.sentNote.load(), note);
        rig.feed (steady (sung + row.offset, 600));

        EXPECT_EQ (rig.sentNote.load(), note + row.noteChange);
        const auto ons = rig.noteOns();
        ASSERT_EQ (ons.size(), row.noteChange == 0 ? 1u : 2u);
        if (ons.size() == 2)
            expectOffThenOnAtOneSample (rig.events, indexOfNthNoteOn (rig.events, 1));

        rig.feed (silence (10));
        rig.expectNoStuckNotes();
        rig.expectPortMatchesBuffer();
    }
}

// A sung step to a new note: a jump of 0.85 semitone or more settles on its fourth frame and
// the note changes once, with nothing in between; a smaller step drifts over slowly.
TEST (MelodyNoteTracker, NoteChangeTable)
{
    struct Row { float from, to; int mode; int newNote; int changeFrame; };
    const Row rows[] = {
        { 60.0f, 61.0f, 8, 61,  3 },
        { 60.0f, 59.0f, 8, 59,  3 },
        { 60.0f, 60.9f, 8, 61,  3 },
        { 60.0f, 67.0f, 8, 67,  3 },   // a fifth: no note on the way
        { 60.0f, 50.0f, 8, 50,  3 },   // a ninth down
        { 60.0f, 64.3f, 0, 64,  3 },   // C major
        { 60.0f, 63.6f, 0, 64,  3 },   // D# is out of C major
        { 60.0f, 60.8f, 8, 61, 20 },   // no jump: the smoother crosses 60.71 and must be stable
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.from << " -> " << row.to);
        TrackerRig rig;
        rig.knobs.mode = row.mode;
        rig.feed (steady (row.from, 40));
        rig.feed (steady (row.to, 100) + silence (10));

        const auto ons = rig.noteOns();
        ASSERT_EQ (ons.size(), 2u);
        EXPECT_EQ (ons[1].message.getNoteNumber(), row.newNote);
        EXPECT_EQ (rig.frameOf (ons[1]) - 40, row.changeFrame);
        expectOffThenOnAtOneSample (rig.events, indexOfNthNoteOn (rig.events, 1));
        rig.expectNoStuckNotes();
        rig.expectPortMatchesBuffer();
    }
}

TEST (MelodyNoteTracker, ANoteOutsideTheNewScaleGetsNoHysteresis)
{
    TrackerRig rig;
    rig.feed (steady (61.3f, 40));                  // C# in "Chromatique"
    ASSERT_EQ (rig.sentNote.load(), 61);

    // C "Majeur": C# is out. Had it kept its hysteresis, 61.3 would hold it (0.3 vs 0.7 from D).
    rig.knobs.mode = 0;
    rig.feed (steady (61.3f, 1));
    EXPECT_EQ (rig.sentNote.load(), 62);
    ASSERT_EQ (rig.noteOns().size(), 2u);
    EXPECT_EQ (rig.frameOf (rig.noteOns()[1]), 40);
    expectOffThenOnAtOneSample (rig.events, indexOfNthNoteOn (rig.events, 1));

    rig.feed (silence (10));
    rig.expectNoStuckNotes();
}

//==============================================================================
// Octave errors of the detector during a held A3 (57).
TEST (MelodyNoteTracker, OctaveGuardTable)
{
    struct Row
    {
        const char* name;
        float leap;          // semitones the detector reads off
        int leapFrames;
        bool comesBack;      // the true pitch returns after the leap
        int noteOns;
        int finalNote;
        int changeFrame;     // frame of the leap that changes the note, -1 = none
    };

    const Row rows[] = {
        { "octave up 40 ms",       12.0f,  9, true,  1, 57, -1 },
        { "octave down 40 ms",    -12.0f,  9, true,  1, 57, -1 },
        { "two octaves up 40 ms",  24.0f,  9, true,  1, 57, -1 },
        { "octave up, 0.5 st off", 12.5f,  9, true,  1, 57, -1 },
        { "octave up 14 frames",   12.0f, 14, true,  1, 57, -1 },
        // The 15th frame goes through, but one raw frame does not move a held note.
        { "octave up 15 frames",   12.0f, 15, true,  1, 57, -1 },
        // Held on: the jump settles on the fourth frame let through.
        { "octave up held",        12.0f, 40, false, 2, 69, 17 },
        { "octave down held",     -12.0f, 40, false, 2, 45, 17 },
        // 0.8 st off an octave is a real jump: the note follows at once and comes back.
        { "12.8 st is no octave",  12.8f,  9, true,  3, 57,  3 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TrackerRig rig;
        rig.feed (steady (57.0f, 50));
        ASSERT_EQ (rig.sentNote.load(), 57);

        rig.feed (steady (57.0f + row.leap, row.leapFrames));
        if (row.comesBack)
            rig.feed (steady (57.0f, 60));

        const auto ons = rig.noteOns();
        EXPECT_EQ ((int) ons.size(), row.noteOns);
        EXPECT_EQ (rig.sentNote.load(), row.finalNote);
        if (row.changeFrame >= 0 && ons.size() >= 2)
        {
            EXPECT_EQ (rig.frameOf (ons[1]) - 50, row.changeFrame);
            if (! row.comesBack)
            {
                EXPECT_EQ (ons[1].message.getNoteNumber() - ons[0].message.getNoteNumber(), row.leap > 0 ? 12 : -12);
            }
        }

        rig.feed (silence (10));
        rig.expectNoStuckNotes();
        rig.expectPortMatchesBuffer();
    }
}

TEST (MelodyNoteTracker, AFoldedFrameShowsTheHeldOctave)
{
    TrackerRig rig;
    rig.feed (steady (57.0f, 20));
    rig.feed (steady (69.0f, 1));
    EXPECT_NEAR (rig.currentPitch.load(), 57.0f, 1.0e-3f);
}

//==============================================================================
// Interruptions of a held A4 at -20 dB (gate -48 dB), then the voice comes back or not.
TEST (MelodyNoteTracker, ReleaseTable)
{
    struct Row
    {
        const char* name;
        float voiceLevel;
        Frames gap;
        int offInGap;          // frame of the gap that ends the note, -1 = the note lasts through it
        bool restrikeOnReturn; // the returning voice strikes the note again
    };

    const Row rows[] = {
        { "3 frames of silence",           -20.0f, silence (3), -1, true },   // a dip: re-struck on return
        { "4 frames of silence",           -20.0f, silence (4),  3, false },
        { "3 frames just under the gate",  -45.0f, steady (69.0f, 3, -49.0f), -1, false },   // 4 dB: no dip
        { "4 frames just under the gate",  -45.0f, steady (69.0f, 4, -49.0f),  3, false },
        { "5 unvoiced frames",             -20.0f, unvoiced (5), -1, false },
        { "6 unvoiced frames",             -20.0f, unvoiced (6),  5, false },
        { "5 unclear frames (clarity 0.6)",-20.0f, unclear (69.0f, 5), -1, false },
        { "6 unclear frames",              -20.0f, unclear (69.0f, 6),  5, false },
        { "3 silent then 1 unvoiced",      -20.0f, silence (3) + unvoiced (1), -1, true },
        { "1 unvoiced then 3 silent",      -20.0f, unvoiced (1) + silence (3),  3, false },
        { "unvoiced under the gate",       -20.0f, unvoiced (4, -60.0f),  3, false },
        { "two short gaps add nothing up", -20.0f, unvoiced (4) + steady (69.0f, 2) + unvoiced (4), -1, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TrackerRig rig;
        rig.feed (steady (69.0f, 30, row.voiceLevel));
        ASSERT_EQ (rig.noteOns().size(), 1u);

        const auto gapStart = rig.framesFed;
        rig.feed (row.gap);
        const auto offs = rig.noteOffs();
        if (row.offInGap < 0)
        {
            EXPECT_TRUE (offs.empty());
            EXPECT_EQ (rig.sentNote.load(), 69);
        }
        else
        {
            ASSERT_EQ (offs.size(), 1u);
            EXPECT_EQ (rig.frameOf (offs[0]) - gapStart, row.offInGap);
            EXPECT_EQ (rig.sentNote.load(), -1);
        }

        const auto returnFrame = rig.framesFed;
        rig.feed (steady (69.0f, 30, row.voiceLevel));
        const auto ons = rig.noteOns();
        if (row.offInGap >= 0)
        {
            ASSERT_EQ (ons.size(), 2u);
            EXPECT_EQ (rig.frameOf (ons[1]) - returnFrame, 4);   // a fresh start: fifth voiced frame
        }
        else if (row.restrikeOnReturn)
        {
            // A swell after the dip: struck once it has stayed on the note for the stability frames,
            // as a fresh start after a release is.
            ASSERT_EQ (ons.size(), 2u);
            EXPECT_EQ (rig.frameOf (ons[1]), returnFrame + rig.knobs.settings().stabilityFrames - 1);
            EXPECT_EQ (ons[1].message.getNoteNumber(), 69);
            expectOffThenOnAtOneSample (rig.events, indexOfNthNoteOn (rig.events, 1));
        }
        else
        {
            EXPECT_EQ (ons.size(), 1u);
        }

        rig.feed (silence (10));
        rig.expectNoStuckNotes();
        rig.expectPortMatchesBuffer();
    }
}

// Before a note starts, a gap longer than the release limit makes the voice start over.
TEST (MelodyNoteTracker, AGapWhileListeningRestartsTheCount)
{
    struct Row { Frames gap; int onFrameAfterGap; };
    const Row rows[] = {
        { silence (3), 1 },      // 3 voiced + 2 more = the fifth voiced frame
        { silence (4), 4 },      // the count starts again
        { unvoiced (5), 1 },
        { unvoiced (6), 4 },
    };

    for (const auto& row : rows)
    {
        TrackerRig rig;
        rig.feed (steady (69.0f, 3));
        rig.feed (row.gap);
        const auto back = rig.framesFed;
        rig.feed (steady (69.0f, 20) + silence (10));

        const auto ons = rig.noteOns();
        ASSERT_EQ (ons.size(), 1u);
        EXPECT_EQ (rig.frameOf (ons[0]) - back, row.onFrameAfterGap) << "gap of " << row.gap.size();
        rig.expectNoStuckNotes();
    }
}

//==============================================================================
// A held A4 at -20 dB dips, then swells again on the same pitch. The note is struck again
// once the swell has held the note's pitch for the stability frames.
TEST (MelodyNoteTracker, ReArticulationTable)
{
    struct Row
    {
        const char* name;
        float dip;         // dB under the peak
        float swell;       // dB over the dip
        float swellPitch;
        bool dynVel;
        bool restrike;
        int velocity;
        float stabilityMs = 20.0f;
    };

    const Row rows[] = {
        { "6 dB dip, 6 dB swell",       6.0f,  6.0f, 69.0f, false, true, 100 },
        { "dynamic velocity, full",     12.0f, 12.0f, 69.0f, true,  true, 109 },  // -20 dB: 28 dB over the gate
        { "dynamic velocity, partial",  12.0f,  6.0f, 69.0f, true,  true,  97 },  // -26 dB: 22 dB over the gate
        { "dip too shallow",            5.9f, 12.0f, 69.0f, false, false,   0 },
        { "swell too small",            10.0f, 5.9f, 69.0f, false, false,   0 },
        { "pitch not on the note",      10.0f, 10.0f, 69.6f, false, false,  0 },  // held by the hysteresis
        { "slightly off is steady",     10.0f, 10.0f, 69.3f, false, true, 100 },
        { "stability 10 ms: 2 frames",  10.0f, 10.0f, 69.0f, false, true, 100, 10.0f },
        { "stability 120 ms: 27 frames",10.0f, 10.0f, 69.0f, false, true, 100, 120.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TrackerRig rig;
        rig.knobs.dynVel = row.dynVel;
        rig.knobs.stabilityMs = row.stabilityMs;
        rig.feed (steady (69.0f, 60, -20.0f));   // a note started late (120 ms) is past its attack too
        rig.feed (steady (69.0f, 6, -20.0f - row.dip));
        // The pitch moves during the dip's last frames, so the recent frames sit on it at the swell.
        rig.feed (steady (row.swellPitch, 4, -20.0f - row.dip));
        const auto swellStart = rig.framesFed;
        rig.feed (steady (row.swellPitch, 30, -20.0f - row.dip + row.swell));

        const auto ons = rig.noteOns();
        ASSERT_EQ (ons.size(), row.restrike ? 2u : 1u);
        EXPECT_EQ (rig.sentNote.load(), 69);
        if (row.restrike)
        {
            EXPECT_EQ (rig.frameOf (ons[1]), swellStart + rig.knobs.settings().stabilityFrames - 1);
            EXPECT_EQ (ons[1].message.getNoteNumber(), 69);
            EXPECT_EQ (ons[1].message.getVelocity(), row.velocity);
            expectOffThenOnAtOneSample (rig.events, indexOfNthNoteOn (rig.events, 1));
        }

        rig.feed (silence (10));
        rig.expectNoStuckNotes();
        rig.expectPortMatchesBuffer();
    }
}

TEST (MelodyNoteTracker, EachDipStrikesOnceAndANewNoteStartsWithoutADip)
{
    TrackerRig rig;
    rig.feed (steady (69.0f, 30) + steady (69.0f, 5, -30.0f) + steady (69.0f, 40)
              + steady (69.0f, 5, -30.0f) + steady (69.0f, 40));
    EXPECT_EQ (rig.noteOns().size(), 3u);

    // A jump to a new note after a dip: the change resets the envelope, no second strike.
    rig.feed (steady (69.0f, 5, -30.0f) + steady (74.0f, 40));
    const auto ons = rig.noteOns();
    ASSERT_EQ (ons.size(), 4u);
    EXPECT_EQ (ons[3].message.getNoteNumber(), 74);

    rig.feed (silence (10));
    rig.expectNoStuckNotes();
    rig.expectPortMatchesBuffer();
}

// A recorded voice's attack: the level rises to a burst, falls 10-15 dB within some 40 ms,
// and the sustain comes back 10 dB above that dip. Levels are those of a FluidR3 "Voice Oohs"
// note at 48 kHz, one per frame; the pitch is steady on E4 throughout.
TEST (MelodyNoteTracker, TheDipAfterAVoicesOwnAttackIsNoReArticulation)
{
    const std::vector<float> attack { -34.4f, -33.7f, -31.2f, -29.2f, -27.9f, -27.5f, -27.9f, -29.5f, -31.3f,
                                      -32.0f, -30.4f, -28.0f, -25.4f, -23.3f, -21.9f, -20.7f, -20.0f, -19.7f,
                                      -19.4f, -19.5f, -19.8f, -20.2f, -20.9f, -22.3f, -23.8f, -25.9f, -29.0f,
                                      -31.7f, -33.2f, -30.6f, -28.1f, -26.0f, -24.4f, -23.5f, -22.7f, -22.2f };

    struct Row { const char* name; int heldFrames; int noteOns; };
    const Row rows[] = {
        // The fall comes 31 ms after the peak: the attack's own.
        { "attack burst and its dip",              0, 1 },
        // The same fall once the peak has been held for 130 ms: a real dip, struck again.
        { "the same dip after a held peak",       30, 2 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TrackerRig rig;
        Frames voice = steady (64.0f, 6, -40.0f);
        for (size_t k = 0; k < attack.size(); ++k)
        {
            voice.push_back (voicedFrame (64.0f, attack[k]));
            if (k == 18)   // the peak
                voice = voice + steady (64.0f, row.heldFrames, attack[k]);
        }
        rig.feed (voice + steady (64.0f, 60, -21.7f) + silence (10));

        EXPECT_EQ ((int) rig.noteOns().size(), row.noteOns);
        for (const auto& on : rig.noteOns())
            EXPECT_EQ (on.message.getNoteNumber(), 64);
        rig.expectNoStuckNotes();
        rig.expectPortMatchesBuffer();
    }
}

// A held C4 fades (the singer breathes out, the gate is at its most sensitive), then the next
// note's attack swells the level while the detector still hears C4 for a frame. Frames as a
// TimGM6mb "Voice Oohs" gives them at 44.1 kHz. The note change must win: no re-strike of C4.
// The same fade followed by C4 again is a repeated note and is struck again.
TEST (MelodyNoteTracker, TheNextNotesAttackDoesNotStrikeTheOldNoteAgain)
{
    struct Row { const char* name; std::vector<float> attackPitches; std::vector<int> notes; };
    const Row rows[] = {
        { "to D4",        { 60.02f, 60.97f, 61.62f, 61.78f, 61.89f, 61.98f, 62.0f, 62.02f }, { 60, 62 } },
        { "C4 once more", { 60.02f, 60.05f, 59.98f, 60.03f, 60.01f, 59.99f, 60.0f, 60.02f }, { 60, 60 } },
    };
    const float attackLevels[] { -36.3f, -31.7f, -28.9f, -26.5f, -25.3f, -24.6f, -24.4f, -24.3f };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TrackerRig rig;
        rig.knobs.gate = -70.0f;

        Frames voice = steady (60.0f, 40, -24.3f);
        for (int k = 0; k < 60; ++k)   // fades by half a dB a frame, to -53 dB
            voice.push_back (voicedFrame (60.0f, -24.3f - 0.48f * (float) k));
        voice = voice + Frames { { false, 0.0f, 0.53f, -43.6f }, { false, 0.0f, 0.52f, -42.2f }, { false, 0.0f, 0.52f, -40.2f } };
        for (size_t k = 0; k < row.attackPitches.size(); ++k)
            voice.push_back (voicedFrame (row.attackPitches[k], attackLevels[k]));
        rig.feed (voice + steady (row.attackPitches.back(), 40, -24.4f) + silence (10));

        std::vector<int> notes;
        for (const auto& on : rig.noteOns())
            notes.push_back (on.message.getNoteNumber());
        EXPECT_EQ (notes, row.notes);
        if (notes.size() == 2)
            expectOffThenOnAtOneSample (rig.events, indexOfNthNoteOn (rig.events, 1));
        rig.expectNoStuckNotes();
        rig.expectPortMatchesBuffer();
    }
}

// E4 sung again after a short gap, frames as a FluidR3 "Voice Oohs" gives them at 48 kHz: the
// release fades to -41 dB, and the new attack swells while its pitch wobbles by up to a fifth
// of a semitone before it settles, some 80 ms later. The repeat is struck once the swell has
// stayed on E4 for the stability frames and the last four frames lie within a quarter tone,
// not only once the voice has settled.
TEST (MelodyNoteTracker, ARepeatedNoteIsStruckWhileItsAttackSettles)
{
    const std::vector<std::pair<float, float>> attack {   // pitch, level
        { 63.81f, -41.12f }, { 63.96f, -38.24f }, { 64.13f, -35.61f }, { 64.16f, -34.37f }, { 64.13f, -33.52f },
        { 63.96f, -32.74f }, { 63.89f, -31.42f }, { 63.99f, -29.56f }, { 64.11f, -28.28f }, { 64.22f, -27.75f },
        { 64.32f, -27.99f }, { 64.46f, -29.05f }, { 64.71f, -30.46f }, { 65.01f, -30.81f }, { 64.89f, -28.97f },
        { 64.60f, -26.36f }, { 64.47f, -24.12f }, { 64.41f, -22.45f }, { 64.37f, -21.19f }, { 64.36f, -20.37f },
        { 64.34f, -19.86f }, { 64.33f, -19.69f }, { 64.33f, -19.80f },
    };

    TrackerRig rig;
    Frames voice = steady (64.0f, 60, -20.0f);
    for (int k = 0; k < 30; ++k)   // the release, to -41.3 dB
        voice.push_back (voicedFrame (64.0f, -20.0f - 0.735f * (float) k));
    const auto attackStart = (int) voice.size();
    for (const auto& [pitch, level] : attack)
        voice.push_back (voicedFrame (pitch, level));
    rig.feed (voice + steady (64.33f, 40, -20.5f) + silence (10));

    const auto ons = rig.noteOns();
    ASSERT_EQ (ons.size(), 2u);
    // The swell reaches 6 dB over the dip on the attack's fourth frame and strikes on its fifth,
    // although the four pitches before that span more than a quarter tone.
    EXPECT_EQ (rig.frameOf (ons[1]), attackStart + 3 + rig.knobs.settings().stabilityFrames - 1);
    EXPECT_EQ (ons[1].message.getNoteNumber(), 64);
    expectOffThenOnAtOneSample (rig.events, indexOfNthNoteOn (rig.events, 1));
    rig.expectNoStuckNotes();
    rig.expectPortMatchesBuffer();
}

//==============================================================================
TEST (MelodyNoteTracker, VelocityTable)
{
    struct Row { float overGate; bool dynVel; int velocity; };
    const Row rows[] = {
        { 0.01f, true,  50 }, { 10.0f, true,  71 }, { 20.0f, true,  92 }, { 35.0f, true, 124 },
        { 36.0f, true, 127 }, { 50.0f, true, 127 },
        { 0.01f, false, 100 }, { 36.0f, false, 100 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.overGate << " dB over the gate, dynVel " << row.dynVel);
        TrackerRig rig;
        rig.knobs.dynVel = row.dynVel;
        rig.feed (steady (69.0f, 10, -48.0f + row.overGate) + silence (10));
        const auto ons = rig.noteOns();
        ASSERT_EQ (ons.size(), 1u);
        EXPECT_EQ (ons[0].message.getVelocity(), row.velocity);
    }

    // Exactly at the gate is below it: nothing starts.
    TrackerRig rig;
    rig.feed (steady (69.0f, 50, -48.0f));
    EXPECT_TRUE (rig.events.empty());
    EXPECT_FALSE (rig.gateOpen.load());
}

TEST (MelodyNoteTracker, OctaveShiftClampsToTheMidiRange)
{
    struct Row { int octave; float pitch; int note; };
    const Row rows[] = {
        { -5, 40.0f,   0 }, { -5, 69.0f,   9 }, { -5, 59.0f,   0 },
        {  5, 80.0f, 127 }, {  5, 60.0f, 120 }, {  5, 68.0f, 127 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "octave " << row.octave << " pitch " << row.pitch);
        TrackerRig rig;
        rig.knobs.octave = row.octave;
        rig.feed (steady (row.pitch, 200));
        // A clamped note is held like any other: no strike on every frame.
        const auto ons = rig.noteOns();
        ASSERT_EQ (ons.size(), 1u);
        EXPECT_EQ (ons[0].message.getNoteNumber(), row.note);

        rig.feed (silence (10));
        ASSERT_EQ (rig.noteOffs().size(), 1u);
        EXPECT_EQ (rig.noteOffs()[0].message.getNoteNumber(), row.note);
        rig.expectNoStuckNotes();
    }
}

//==============================================================================
TEST (MelodyNoteTracker, ANoteEndsOnTheChannelItStartedOn)
{
    TrackerRig rig;
    rig.knobs.channel = 3;
    rig.feed (steady (69.0f, 20));

    rig.knobs.channel = 5;
    rig.feed (steady (69.0f, 20));                  // no new note: nothing is sent
    EXPECT_EQ (rig.events.size(), 1u);
    rig.feed (steady (72.0f, 20));

    ASSERT_EQ (rig.events.size(), 3u);
    EXPECT_TRUE (rig.events[1].message.isNoteOff());
    EXPECT_EQ (rig.events[1].message.getChannel(), 3);
    EXPECT_EQ (rig.events[1].message.getNoteNumber(), 69);
    EXPECT_TRUE (rig.events[2].message.isNoteOn());
    EXPECT_EQ (rig.events[2].message.getChannel(), 5);
    EXPECT_EQ (rig.events[2].message.getNoteNumber(), 72);

    rig.knobs.channel = 9;
    rig.feed (silence (10));
    ASSERT_EQ (rig.events.size(), 4u);
    EXPECT_EQ (rig.events[3].message.getChannel(), 5);
    rig.expectNoStuckNotes();
    rig.expectPortMatchesBuffer();
}

TEST (MelodyNoteTracker, ChannelIsClampedIntoOneToSixteen)
{
    struct Row { int channel; int status; };
    const Row rows[] = { { 1, 0x90 }, { 16, 0x9f }, { 0, 0x90 }, { -4, 0x90 }, { 17, 0x9f }, { 1000, 0x9f } };

    for (const auto& row : rows)
    {
        TrackerRig rig;
        rig.knobs.channel = row.channel;
        rig.feed (steady (69.0f, 10) + silence (10));
        ASSERT_EQ (rig.events.size(), 2u);
        EXPECT_EQ (rig.events[0].message.getRawData()[0], row.status) << "channel " << row.channel;
        EXPECT_EQ (rig.events[1].message.getRawData()[0], row.status - 0x10) << "channel " << row.channel;
        rig.expectPortMatchesBuffer();
    }
}

TEST (MelodyNoteTracker, WithoutAPortMessagesGoOnlyToTheBuffer)
{
    TrackerRig rig (false);
    rig.feed (steady (69.0f, 30) + steady (72.0f, 30) + silence (10));
    EXPECT_EQ (rig.events.size(), 4u);
    EXPECT_TRUE (rig.portLog->empty());
    rig.expectNoStuckNotes();

    // A port opened later gets the messages from then on.
    rig.port->createVirtualMidiOutput ("Lumvo Studio");
    rig.feed (steady (64.0f, 30) + silence (10));
    ASSERT_EQ (rig.portLog->size(), 2u);
    EXPECT_TRUE (sameBytes ((*rig.portLog)[0], rig.events[4].message));
    EXPECT_TRUE (sameBytes ((*rig.portLog)[1], rig.events[5].message));
}

TEST (MelodyNoteTracker, SendNoteOffWithoutANoteSendsNothing)
{
    TrackerRig rig;
    juce::MidiBuffer buffer;
    rig.tracker->sendNoteOff (0, buffer);
    EXPECT_TRUE (buffer.isEmpty());
    EXPECT_TRUE (rig.portLog->empty());
}

//==============================================================================
TEST (MelodyNoteTracker, CaptureQueuesEveryFrame)
{
    // Ten hours of 44.1 kHz on the processor clock: the frame times must still be exact.
    const juce::int64 clockStart = (juce::int64) 44100 * 3600 * 10 + 123;
    TrackerRig rig (true, clockStart);
    rig.recorder.startCapture();

    const Frames frames = steady (69.0f, 6) + steady (69.0f, 2, -60.0f) + unvoiced (2) + silence (2)
                        + Frames { { false, 123.0f, 0.4f, -30.0f } }   // unvoiced with a frequency: stored as 0
                        + unclear (64.0f, 1);
    rig.feed (frames);
    rig.recorder.drain();

    ASSERT_EQ (rig.recorder.frames.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k)
    {
        SCOPED_TRACE (k);
        const auto& captured = rig.recorder.frames[k];
        EXPECT_DOUBLE_EQ (captured.timeSec, (double) rig.frameEnd ((juce::int64) k) / 44100.0);
        EXPECT_FLOAT_EQ (captured.freqHz, frames[k].voiced ? frames[k].freqHz : 0.0f);
        EXPECT_FLOAT_EQ (captured.clarity, frames[k].clarity);
        EXPECT_FLOAT_EQ (captured.levelDb, frames[k].levelDb);
    }
    EXPECT_NEAR (rig.recorder.frames[1].timeSec - rig.recorder.frames[0].timeSec, hopSamples / 44100.0, 1.0e-9);

    // Not capturing: nothing is queued.
    rig.recorder.capturing.exchange (false);
    rig.feed (steady (69.0f, 5));
    rig.recorder.drain();
    EXPECT_EQ (rig.recorder.frames.size(), frames.size());
}

TEST (MelodyNoteTracker, LiveValuesForTheEditor)
{
    TrackerRig rig;
    rig.feed (steady (69.0f, 10, -30.0f));
    EXPECT_FLOAT_EQ (rig.inputLevelDb.load(), -30.0f);
    EXPECT_TRUE (rig.gateOpen.load());
    EXPECT_NEAR (rig.currentPitch.load(), 69.0f, 1.0e-3f);
    EXPECT_EQ (rig.sentNote.load(), 69);

    rig.feed (unvoiced (1, -25.0f));                // above the gate, unvoiced: the pitch stays shown
    EXPECT_NEAR (rig.currentPitch.load(), 69.0f, 1.0e-3f);
    EXPECT_TRUE (rig.gateOpen.load());

    rig.feed (repeat ({ false, 0.0f, 0.0f, -250.0f }, 1));   // the meter never goes under -100 dB
    EXPECT_FLOAT_EQ (rig.inputLevelDb.load(), -100.0f);
    EXPECT_FALSE (rig.gateOpen.load());
    EXPECT_FLOAT_EQ (rig.currentPitch.load(), -1.0f);

    rig.feed (silence (10));
    EXPECT_EQ (rig.sentNote.load(), -1);
}

TEST (MelodyNoteTracker, FramesWithoutAUsablePitchNeverMakeANote)
{
    // A voiced report without a positive, finite frequency counts as unvoiced.
    TrackerRig rig;
    rig.feed (repeat ({ true, 0.0f, 0.9f, -20.0f }, 50) + repeat ({ true, -5.0f, 0.9f, -20.0f }, 50)
              + repeat ({ true, std::numeric_limits<float>::quiet_NaN(), 0.9f, -20.0f }, 50)
              + repeat ({ true, std::numeric_limits<float>::infinity(), 0.9f, -20.0f }, 50)
              + repeat ({ true, 440.0f, 0.9f, std::numeric_limits<float>::quiet_NaN() }, 50));
    EXPECT_TRUE (rig.events.empty());
    EXPECT_FLOAT_EQ (rig.inputLevelDb.load(), -100.0f);

    // And the tracker is unharmed afterwards.
    rig.feed (steady (69.0f, 10) + silence (10));
    ASSERT_EQ (rig.noteOns().size(), 1u);
    EXPECT_EQ (rig.noteOns()[0].message.getNoteNumber(), 69);
}

//==============================================================================
TEST (MelodyNoteTracker, AfterAnEngineSwitchOrAPrepareTheVoiceStartsOver)
{
    // The recent ring and the history outlive both resets: a different pitch is seen as a
    // jump from the old one and settles on its fourth frame; the same pitch waits for stability.
    struct Row { bool prepare; float pitchAfter; int onFrame; };
    const Row rows[] = { { false, 69.0f, 4 }, { false, 64.0f, 3 }, { true, 69.0f, 4 }, { true, 64.0f, 3 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << (row.prepare ? "prepare" : "engine switch") << ", then " << row.pitchAfter);
        TrackerRig rig;
        rig.feed (steady (69.0f, 20));
        ASSERT_TRUE (rig.tracker->isNoteSounding());

        // What the processor does: the note-off first, then the reset.
        juce::MidiBuffer flush;
        rig.tracker->sendNoteOff (0, flush);
        ASSERT_EQ (flush.getNumEvents(), 1);
        for (const auto& event : toEvents (flush, rig.frameEnd (rig.framesFed)))
            rig.events.push_back (event);

        if (row.prepare)
            rig.tracker->resetForPrepare();
        else
            rig.tracker->resetForEngineSwitch();

        EXPECT_EQ (rig.sentNote.load(), -1);
        if (! row.prepare)
        {
            EXPECT_FLOAT_EQ (rig.currentPitch.load(), -1.0f);
        }

        const auto back = rig.framesFed;
        rig.feed (steady (row.pitchAfter, 20) + silence (10));
        const auto ons = rig.noteOns();
        ASSERT_EQ (ons.size(), 2u);
        EXPECT_EQ (ons[1].message.getNoteNumber(), (int) row.pitchAfter);
        EXPECT_EQ (rig.frameOf (ons[1]) - back, row.onFrame);
        rig.expectNoStuckNotes();
        rig.expectPortMatchesBuffer();
    }
}

TEST (MelodyNoteTracker, PrepareForgetsTheNoteForTheEditor)
{
    TrackerRig rig;
    rig.feed (steady (69.0f, 20));
    juce::MidiBuffer flush;
    rig.tracker->sendNoteOff (0, flush);
    rig.tracker->resetForPrepare();
    EXPECT_FALSE (rig.tracker->isNoteSounding());
    EXPECT_EQ (rig.sentNote.load(), -1);
    EXPECT_EQ (rig.tracker->voicedFrames, 0);
    EXPECT_FLOAT_EQ (rig.tracker->silenceTime, 0.0f);
}

//==============================================================================
// Random phrases with parameter changes between blocks: whatever happens, every note-on is
// ended by a note-off on its channel, and the port hears exactly what the buffer holds.
TEST (MelodyNoteTracker, RandomPhrasesLeaveNoStuckNotes)
{
    std::mt19937 random (20240611);
    auto uniform = [&random] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (random); };
    auto pick = [&random] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

    for (int phrase = 0; phrase < 40; ++phrase)
    {
        SCOPED_TRACE (phrase);
        TrackerRig rig;
        rig.knobs.dynVel = phrase % 2 == 0;

        for (int part = 0; part < 60; ++part)
        {
            const int length = pick (1, 40);
            const float pitch = uniform (30.0f, 90.0f);
            const float level = uniform (-80.0f, -5.0f);
            switch (pick (0, 6))
            {
                case 0:  rig.feed (steady (pitch, length, level)); break;
                case 1:  rig.feed (glide (pitch, uniform (-30.0f, 30.0f), length, level)); break;
                case 2:  rig.feed (vibrato (pitch, uniform (0.1f, 1.5f), uniform (3.0f, 8.0f), length)); break;
                case 3:  rig.feed (steady (pitch + 12.0f * (float) pick (-1, 1), length, level)); break;
                case 4:  rig.feed (silence (length)); break;
                case 5:  rig.feed (unvoiced (length, level)); break;
                default: rig.feed (unclear (pitch, length, level)); break;
            }

            if (pick (0, 4) == 0)
            {
                rig.knobs.channel = pick (0, 17);
                rig.knobs.octave = pick (-5, 5);
                rig.knobs.transpose = pick (-12, 12);
                rig.knobs.mode = pick (0, 8);
                rig.knobs.root = pick (0, 11);
                rig.knobs.hold = uniform (0.0f, 100.0f);
                rig.knobs.stabilityMs = uniform (10.0f, 120.0f);
            }
        }

        rig.feed (silence (10));
        rig.expectNoStuckNotes();
        rig.expectPortMatchesBuffer();
        for (const auto& event : rig.events)
        {
            const int note = event.message.getNoteNumber();
            EXPECT_TRUE (note >= 0 && note <= 127);
            if (event.message.isNoteOn())
            {
                EXPECT_TRUE (event.message.getVelocity() >= 50 && event.message.getVelocity() <= 127);
            }
        }
    }
}

TEST (MelodyNoteTracker, AnOctaveLeapWithAnAttackSwellDoesNotStrikeTheOldNoteAgain)
{
    // The old note fades 10 dB (a dip), then the new note, an octave up, attacks 8 dB louder.
    // While the guard folds its first frames back, the swell must not re-strike note 57.
    TrackerRig rig;
    rig.feed (steady (57.0f, 40, -20.0f) + steady (57.0f, 10, -30.0f) + steady (69.0f, 40, -22.0f) + silence (10));

    std::vector<int> notes;
    for (const auto& on : rig.noteOns())
        notes.push_back (on.message.getNoteNumber());
    EXPECT_EQ (notes, (std::vector<int> { 57, 69 }));
    EXPECT_TRUE (findStuckNotes (rig.events).empty());
}
