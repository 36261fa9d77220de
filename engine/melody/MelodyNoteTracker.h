#pragma once

#include "engine/melody/NoteTrackerSettings.h"
#include "engine/melody/PitchResult.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

class MidiOutputPort;
class FrameRecorder;

/**
    Turns the pitch detector's frames into live melody notes: smoothing, stability,
    hysteresis, octave guard, scale snap, re-articulation and release. Every message goes
    into the block's MIDI buffer at the sample that ended the hop and straight to the MIDI
    output port. Audio thread only; never allocates beyond what the MIDI buffer reserved.
*/
class MelodyNoteTracker
{
public:
    /** Live values the tracker publishes for the editor. */
    struct LiveOutputs
    {
        std::atomic<float>& currentPitch;
        std::atomic<int>& sentNote;
        std::atomic<float>& inputLevelDb;
        std::atomic<bool>& gateOpen;
    };

    /** Position of the current block on the processor clock. */
    struct BlockClock
    {
        juce::int64 blockStartSample = 0;
        double sampleRate = 44100.0;
    };

    MelodyNoteTracker (MidiOutputPort& port, FrameRecorder& recorder, LiveOutputs outputs);

    /** One analysis frame that ended at sample `sampleIndex` of the block. */
    void trackPitch (int sampleIndex, const PitchResult& result, const NoteTrackerSettings& settings,
                     const BlockClock& clock, juce::MidiBuffer& midi);

    void sendNoteOn (int note, int velocity, int channel, int sampleOffset, juce::MidiBuffer& midi);

    /** Ends the sounding note, if any, on the channel it was started on. */
    void sendNoteOff (int sampleOffset, juce::MidiBuffer& midi);

    /** After a new prepare: forgets the pitch so far. The caller ends the sounding note first. */
    void resetForPrepare() noexcept;

    /** After an engine switch: the caller ends the sounding note first. */
    void resetForEngineSwitch() noexcept;

    bool isNoteSounding() const noexcept { return trackedNote >= 0; }

    // Tracker state, in the order the tracker uses it.
    float silenceTime = 0.0f;
    int trackedNote = -1;
    int noteChannel = 1;
    int voicedFrames = 0;
    float smoothedPitch = 0.0f;
    int stableFrames = 0;
    float recentPitches[4] {};
    int recentCount = 0;
    int octaveGuardFrames = 0;
    struct HistoryEntry { float pitch = 0.0f; juce::int64 frameIndex = -1000; };
    HistoryEntry pitchHistory[6];
    int historyCount = 0;
    int framesSinceJump = 0;
    juce::int64 frameIndex = 0;
    float jumpFromPitch = 0.0f;
    bool jumpPending = false;
    float notePeakLevel = -200.0f;
    int framesSincePeak = 0;         // frames since the level last rose above the note's peak
    float dipLevel = 0.0f;
    bool dipSeen = false;
    int swellFrames = 0;             // consecutive frames of a swell on the note's pitch

private:
    // The steps of one frame, in the order trackPitch takes them.
    void captureFrame (int sampleIndex, const PitchResult& result, const BlockClock& clock);
    void followNoteLevel (float level, const NoteTrackerSettings& settings) noexcept;
    static bool carriesPitch (const PitchResult& result, bool above) noexcept;
    void countTowardsRelease (bool above, int sampleIndex, const NoteTrackerSettings& settings, juce::MidiBuffer& midi);
    float guardOctave (float pitch, const NoteTrackerSettings& settings) noexcept;
    float smoothPitch (float pitch, const NoteTrackerSettings& settings) noexcept;
    void detectJump (float pitch) noexcept;
    void rememberPitch (float pitch) noexcept;
    bool settleOnNewPitch (float& slope) noexcept;
    void updateStability (float slope, bool settled, const NoteTrackerSettings& settings) noexcept;
    int targetNote (const NoteTrackerSettings& settings) const noexcept;
    void moveToTarget (float level, int sampleIndex, const NoteTrackerSettings& settings, juce::MidiBuffer& midi);
    void reArticulate (float pitch, float level, int sampleIndex, const NoteTrackerSettings& settings,
                       juce::MidiBuffer& midi);

    MidiOutputPort& midiPort;
    FrameRecorder& frameRecorder;
    LiveOutputs live;
};
