#include "MelodyNoteTracker.h"
#include "engine/FrameRecorder.h"
#include "engine/MidiMessages.h"
#include "engine/MidiOutputPort.h"
#include "Scales.h"
#include <cmath>

namespace
{
    constexpr float minimumClarity = 0.6f;
    constexpr float belowGateRelease = 0.015f;  // seconds below the gate before the note ends
    constexpr float unvoicedRelease = 0.022f;   // seconds unvoiced or unclear before the note ends
    constexpr float octaveTolerance = 0.7f;     // semitones off a whole octave still taken as an octave error
    constexpr float octaveGuardLimit = 0.06f;   // seconds an octave error is folded back at most
    constexpr float jumpInterval = 0.85f;       // semitones that make a jump
    constexpr int jumpMemoryFrames = 12;
    constexpr float dipDepth = 6.0f;            // dB below the note's peak that count as a dip
    constexpr float swellHeight = 6.0f;         // dB above the dip that re-strike the note
    constexpr float lowestPublishedLevel = -100.0f;

    int velocityFor (float levelDb, const NoteTrackerSettings& settings) noexcept
    {
        if (! settings.dynamicVelocity)
            return 100;

        return (int) (juce::jlimit (0.0f, 36.0f, levelDb - settings.gate) * 77.0f / 36.0f + 50.0f);
    }

    /** Mean and spread of the last four raw pitches. */
    struct RecentSpread { float mean; float range; };

    RecentSpread spreadOf (const float (&pitches)[4]) noexcept
    {
        float lowest = pitches[0], highest = pitches[0], sum = 0.0f;
        for (auto p : pitches)
        {
            lowest = std::min (lowest, p);
            highest = std::max (highest, p);
            sum += p;
        }
        return { sum * 0.25f, highest - lowest };
    }
}

MelodyNoteTracker::MelodyNoteTracker (MidiOutputPort& port, FrameRecorder& recorder, LiveOutputs outputs)
    : midiPort (port), frameRecorder (recorder), live (outputs)
{
}

void MelodyNoteTracker::trackPitch (int sampleIndex, const PitchResult& result, const NoteTrackerSettings& settings,
                                    const BlockClock& clock, juce::MidiBuffer& midi)
{
    const float level = result.levelDb;

    // 1. Published level; the editor's meter has nothing below the detector's floor.
    live.inputLevelDb.store (juce::jmax (lowestPublishedLevel, level));
    ++frameIndex;

    // 2. Every frame of a take or calibration is captured, whatever follows.
    if (frameRecorder.capturing.load())
    {
        PitchFrame frame;
        frame.timeSec = (double) (clock.blockStartSample + sampleIndex) / clock.sampleRate;
        frame.freqHz = result.voiced ? result.freqHz : 0.0f;
        frame.clarity = result.clarity;
        frame.levelDb = level;
        frameRecorder.push (frame);
    }

    // 3. Gate.
    const bool above = level > settings.gate;
    live.gateOpen.store (above);

    // 4. Level envelope of the sounding note, for re-articulation.
    if (trackedNote >= 0)
    {
        notePeakLevel = juce::jmax (notePeakLevel, level);
        if (! dipSeen && notePeakLevel - level >= dipDepth)
        {
            dipSeen = true;
            dipLevel = level;
        }
        if (dipSeen)
            dipLevel = juce::jmin (dipLevel, level);
    }

    // 5. Frames without a usable pitch count towards the release. A frequency that cannot
    //    be a pitch counts as unvoiced rather than poisoning the smoother.
    const bool usableFrequency = std::isfinite (result.freqHz) && result.freqHz > 0.0f;
    if (! above || ! result.voiced || result.clarity <= minimumClarity || ! usableFrequency)
    {
        float releaseLimit = unvoicedRelease;
        if (! above)
        {
            live.currentPitch.store (-1.0f);
            releaseLimit = belowGateRelease;
        }

        silenceTime += settings.framePeriod;
        if (silenceTime > releaseLimit)
        {
            recentCount = 0;
            jumpPending = false;
            voicedFrames = 0;
            stableFrames = 0;
            smoothedPitch = 0.0f;
            if (trackedNote >= 0)
                sendNoteOff (sampleIndex, midi);
        }
        return;
    }

    // 6. Raw pitch as a fractional MIDI note.
    float p = 12.0f * std::log2 (result.freqHz / 440.0f) + 69.0f;

    // 7. Octave guard: a short octave error of the detector is read back into the note's octave.
    if (voicedFrames > 0 && trackedNote >= 0)
    {
        const float base = (float) (trackedNote - 12 * settings.octave);
        const float d = p + settings.transpose - base;
        const float k = std::round (d / 12.0f);

        if (k != 0.0f && std::abs (d - 12.0f * k) < octaveTolerance)
        {
            if ((float) octaveGuardFrames * settings.framePeriod < octaveGuardLimit)
            {
                ++octaveGuardFrames;
                p -= 12.0f * k;
            }
        }
        else
        {
            octaveGuardFrames = 0;
        }
    }

    // 8.
    live.currentPitch.store (p);
    silenceTime = 0.0f;
    ++voicedFrames;

    // 9. Smoothing.
    float slope = 0.0f;
    if (voicedFrames == 1)
    {
        smoothedPitch = p;
    }
    else
    {
        const float previous = smoothedPitch;
        smoothedPitch = previous + settings.smoothing * (p - previous);
        slope = (smoothedPitch - previous) / settings.framePeriod;
    }

    // 10. Jump detection over the six previous frames.
    int farthest = -1;
    if (voicedFrames > 1)
    {
        float farthestDistance = 0.0f;
        for (int slot = 0; slot < 6; ++slot)
        {
            const auto& entry = pitchHistory[slot];
            if (entry.frameIndex < frameIndex - 6 || entry.frameIndex >= frameIndex)
                continue;

            const float distance = std::abs (p - entry.pitch);
            if (distance >= jumpInterval && (farthest < 0 || distance > farthestDistance))
            {
                farthest = slot;
                farthestDistance = distance;
            }
        }
    }

    if (farthest >= 0)
    {
        jumpFromPitch = pitchHistory[farthest].pitch;
        jumpPending = true;
        framesSinceJump = 0;
    }
    else if (++framesSinceJump > jumpMemoryFrames)
    {
        jumpPending = false;
    }

    // 11. History and recent ring.
    pitchHistory[historyCount % 6] = { p, frameIndex };
    ++historyCount;
    recentPitches[recentCount % 4] = p;
    ++recentCount;

    // 12. Settle test: once the voice sits on a new pitch, the smoother jumps there at once.
    bool settled = false;
    if (voicedFrames > 1 && recentCount >= 4)
    {
        const auto recent = spreadOf (recentPitches);
        settled = (jumpPending && std::abs (recent.mean - jumpFromPitch) >= jumpInterval && recent.range < 0.12f)
               || (recent.range < 0.2f && std::abs (recent.mean - smoothedPitch) > 1.3f);

        if (settled)
        {
            jumpPending = false;
            smoothedPitch = recent.mean;
            slope = 0.0f;
        }
    }

    // 13. Stability.
    if (std::abs (slope) < settings.slopeLimit)
        ++stableFrames;
    else
        stableFrames = 0;

    if (settled)
        stableFrames = juce::jmax (stableFrames, settings.stabilityFrames);

    // 14. Target note.
    const float g = smoothedPitch + settings.transpose;
    int target = -1;

    if (stableFrames >= settings.stabilityFrames)
    {
        target = snapToScale (g, settings.root, settings.mode);

        if (trackedNote >= 0)
        {
            // The new note must be nearer by the hysteresis; a note outside the scale gets none.
            const int base = trackedNote - 12 * settings.octave;
            if (target != base && isInScale (base, settings.root, settings.mode)
                && std::abs (g - (float) base) - std::abs (g - (float) target) < settings.hysteresis)
                target = base;
        }
    }
    else if (trackedNote < 0 && voicedFrames >= settings.startFrames)
    {
        // A voice that keeps gliding still gets a note.
        target = snapToScale (g, settings.root, settings.mode);
    }

    if (target >= 0)
    {
        const int note = juce::jlimit (0, 127, target + 12 * settings.octave);
        if (note != trackedNote)
        {
            sendNoteOff (sampleIndex, midi);
            sendNoteOn (note, velocityFor (level, settings), settings.midiChannel, sampleIndex, midi);
        }
    }

    // 15. Re-articulation: a swell after a dip on a steady pitch strikes the same note again.
    // Not while the voice sits an octave away from the note: that swell is the attack of an
    // octave leap the guard is still folding back, and striking the old note again would send
    // a wrong note just before the leap's own.
    if (trackedNote >= 0 && dipSeen && level - dipLevel >= swellHeight && recentCount >= 4 && octaveGuardFrames == 0)
    {
        const bool steady = spreadOf (recentPitches).range < 0.25f
                         && std::abs (p + settings.transpose - (float) (trackedNote - 12 * settings.octave)) < 0.5f;
        if (steady)
        {
            const int note = trackedNote;
            sendNoteOff (sampleIndex, midi);
            sendNoteOn (note, velocityFor (level, settings), settings.midiChannel, sampleIndex, midi);
        }
    }
}

void MelodyNoteTracker::sendNoteOn (int note, int velocity, int channel, int sampleOffset, juce::MidiBuffer& midi)
{
    noteChannel = channel;

    const auto message = makeNoteOn (noteChannel, note, velocity);
    midi.addEvent (message, sampleOffset);
    midiPort.send (message);

    trackedNote = note;
    live.sentNote.store (note);
    notePeakLevel = -200.0f;
    dipSeen = false;
}

void MelodyNoteTracker::sendNoteOff (int sampleOffset, juce::MidiBuffer& midi)
{
    if (trackedNote < 0)
        return;

    // On the channel the note was started on, even if the channel changed since.
    const auto message = makeNoteOff (noteChannel, trackedNote);
    midi.addEvent (message, sampleOffset);
    midiPort.send (message);

    trackedNote = -1;
    live.sentNote.store (-1);
}

void MelodyNoteTracker::resetForPrepare() noexcept
{
    trackedNote = -1;
    live.sentNote.store (-1);
    silenceTime = 0.0f;
    smoothedPitch = 0.0f;
    stableFrames = 0;
    voicedFrames = 0;
}

void MelodyNoteTracker::resetForEngineSwitch() noexcept
{
    voicedFrames = 0;
    smoothedPitch = 0.0f;
    stableFrames = 0;
    live.currentPitch.store (-1.0f);
}
