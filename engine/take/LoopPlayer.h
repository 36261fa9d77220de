#pragma once

#include "engine/NoteEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <vector>

/** Where loop hits go when the drum machine plays them (instead of MIDI). */
struct LoopHitSink
{
    virtual ~LoopHitSink() = default;
    virtual void triggerHit (int slot, float gain, int sampleOffset) noexcept = 0;
};

/**
    Plays a loop region of a take's events block by block, sample-accurately, wrapping at the
    region's end. It remembers which notes it started and ends exactly those with their own
    note-offs (at the wrap, on a stop or a rebuild), so a note crossing the loop end, or ending
    right on it, never hangs, and the singer's live note on the same synthesiser is never cut.
    Audio thread; never allocates.
*/
class LoopPlayer
{
public:
    LoopPlayer() { sounding.fill (-1); }

    /** Plays [position, position + n / rate) of the region into `midi`, advancing `position`.
        Hits go to `drums` when it is given, else they become notes of 80 ms. */
    void renderBlock (const std::vector<NoteEvent>& events, double loopStart, double loopEnd, double& position,
                      juce::MidiBuffer& midi, int numSamples, double sampleRate, int channel, LoopHitSink* drums) noexcept;

    /** Note-offs for every note the loop started and has not ended yet. */
    void endSoundingNotes (juce::MidiBuffer& midi, int sampleOffset) noexcept;

    static constexpr double hitNoteLength = 0.08;

private:
    void noteOn (juce::MidiBuffer& midi, int channel, int note, int velocity, int sample) noexcept;
    void noteOff (juce::MidiBuffer& midi, int note, int sample) noexcept;

    std::array<int, 128> sounding; // the channel (0..15) each note was started on, -1 when silent
};
