#include "engine/melody/MelodyNoteTracker.h"
#include "engine/capture/FrameRecorder.h"
#include "engine/midi/MidiMessages.h"
#include "engine/midi/MidiOutputPort.h"
#include "engine/melody/Scales.h"
#include <cmath>
#include <limits>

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
    // A voice's attack is often a burst that falls 10-15 dB within some 60 ms of its peak before
    // the sustain comes back: a fall that soon after the peak is the attack's own, not a dip.
    // (Recorded voices fall 6 dB 20-35 ms after the burst; the fade before a note sung again
    // comes 170 ms or more after the peak.)
    constexpr float attackFallTime = 0.08f;     // seconds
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

    // The editor's meter has nothing below the detector's floor.
    live.inputLevelDb.store (juce::jmax (lowestPublishedLevel, level));
    ++frameIndex;

    captureFrame (sampleIndex, result, clock);

    const bool above = level > settings.gate;
    live.gateOpen.store (above);
    followNoteLevel (level, settings);

    if (! carriesPitch (result, above))
    {
        countTowardsRelease (above, sampleIndex, settings, midi);
        return;
    }

    const float pitch = guardOctave (12.0f * std::log2 (result.freqHz / 440.0f) + 69.0f, settings);
    live.currentPitch.store (pitch);
    silenceTime = 0.0f;
    ++voicedFrames;

    float slope = smoothPitch (pitch, settings);
    detectJump (pitch);
    rememberPitch (pitch);

    const bool settled = settleOnNewPitch (slope);
    updateStability (slope, settled, settings);
    moveToTarget (level, sampleIndex, settings, midi);

    reArticulate (pitch, level, sampleIndex, settings, midi);
}

void MelodyNoteTracker::captureFrame (int sampleIndex, const PitchResult& result, const BlockClock& clock)
{
    // Every frame of a take or calibration is captured, voiced or not, above the gate or not.
    if (! frameRecorder.capturing.load())
        return;

    PitchFrame frame;
    frame.timeSec = (double) (clock.blockStartSample + sampleIndex) / clock.sampleRate;
    frame.freqHz = result.voiced ? result.freqHz : 0.0f;
    frame.clarity = result.clarity;
    frame.levelDb = result.levelDb;
    frameRecorder.push (frame);
}

//==============================================================================
// Gate and release.

void MelodyNoteTracker::followNoteLevel (float level, const NoteTrackerSettings& settings) noexcept
{
    // The sounding note's peak and the deepest dip under it, for re-articulation.
    if (trackedNote < 0)
        return;

    if (level > notePeakLevel)
    {
        notePeakLevel = level;
        framesSincePeak = 0;
    }
    else if (framesSincePeak < std::numeric_limits<int>::max())
    {
        ++framesSincePeak;
    }

    const bool pastAttack = (float) framesSincePeak * settings.framePeriod >= attackFallTime;
    if (! dipSeen && pastAttack && notePeakLevel - level >= dipDepth)
    {
        dipSeen = true;
        dipLevel = level;
    }
    if (dipSeen)
        dipLevel = juce::jmin (dipLevel, level);
}

bool MelodyNoteTracker::carriesPitch (const PitchResult& result, bool above) noexcept
{
    // A frequency that cannot be a pitch counts as unvoiced rather than poisoning the smoother.
    const bool usableFrequency = std::isfinite (result.freqHz) && result.freqHz > 0.0f;
    return above && result.voiced && result.clarity > minimumClarity && usableFrequency;
}

void MelodyNoteTracker::countTowardsRelease (bool above, int sampleIndex, const NoteTrackerSettings& settings,
                                             juce::MidiBuffer& midi)
{
    float releaseLimit = unvoicedRelease;
    if (! above)
    {
        live.currentPitch.store (-1.0f);
        releaseLimit = belowGateRelease;
    }

    // Only a voiced frame resets the count, so every further frame repeats the reset.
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
}

//==============================================================================
// Octave guard.

float MelodyNoteTracker::guardOctave (float pitch, const NoteTrackerSettings& settings) noexcept
{
    // A short octave error of the detector is read back into the sounding note's octave.
    if (voicedFrames == 0 || trackedNote < 0)
        return pitch;

    const float base = (float) (trackedNote - 12 * settings.octave);
    const float d = pitch + settings.transpose - base;
    const float k = std::round (d / 12.0f);

    if (k != 0.0f && std::abs (d - 12.0f * k) < octaveTolerance)
    {
        // Past the limit the leap is let through and the counter keeps its value.
        if ((float) octaveGuardFrames * settings.framePeriod < octaveGuardLimit)
        {
            ++octaveGuardFrames;
            pitch -= 12.0f * k;
        }
    }
    else
    {
        octaveGuardFrames = 0;
    }
    return pitch;
}

//==============================================================================
// Smoothing and jump.

float MelodyNoteTracker::smoothPitch (float pitch, const NoteTrackerSettings& settings) noexcept
{
    if (voicedFrames == 1)
    {
        smoothedPitch = pitch;
        return 0.0f;
    }

    const float previous = smoothedPitch;
    smoothedPitch = previous + settings.smoothing * (pitch - previous);
    return (smoothedPitch - previous) / settings.framePeriod;
}

void MelodyNoteTracker::detectJump (float pitch) noexcept
{
    // The farthest of the six previous frames that lies a jump away.
    int farthest = -1;
    if (voicedFrames > 1)
    {
        float farthestDistance = 0.0f;
        for (int slot = 0; slot < 6; ++slot)
        {
            const auto& entry = pitchHistory[slot];
            if (entry.frameIndex < frameIndex - 6 || entry.frameIndex >= frameIndex)
                continue;

            const float distance = std::abs (pitch - entry.pitch);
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
}

void MelodyNoteTracker::rememberPitch (float pitch) noexcept
{
    pitchHistory[historyCount % 6] = { pitch, frameIndex };
    ++historyCount;
    recentPitches[recentCount % 4] = pitch;
    ++recentCount;
}

//==============================================================================
// Settle and target.

bool MelodyNoteTracker::settleOnNewPitch (float& slope) noexcept
{
    // Once the voice sits on a new pitch, the smoother jumps there at once.
    if (voicedFrames <= 1 || recentCount < 4)
        return false;

    const auto recent = spreadOf (recentPitches);
    const bool settled = (jumpPending && std::abs (recent.mean - jumpFromPitch) >= jumpInterval && recent.range < 0.12f)
                      || (recent.range < 0.2f && std::abs (recent.mean - smoothedPitch) > 1.3f);
    if (settled)
    {
        jumpPending = false;
        smoothedPitch = recent.mean;
        slope = 0.0f;
    }
    return settled;
}

void MelodyNoteTracker::updateStability (float slope, bool settled, const NoteTrackerSettings& settings) noexcept
{
    if (std::abs (slope) < settings.slopeLimit)
        ++stableFrames;
    else
        stableFrames = 0;

    if (settled)
        stableFrames = juce::jmax (stableFrames, settings.stabilityFrames);
}

int MelodyNoteTracker::targetNote (const NoteTrackerSettings& settings) const noexcept
{
    const float g = smoothedPitch + settings.transpose;

    if (stableFrames >= settings.stabilityFrames)
    {
        const int target = snapToScale (g, settings.root, settings.mode);
        if (trackedNote < 0)
            return target;

        // The new note must be nearer by the hysteresis; a note outside the scale gets none.
        const int base = trackedNote - 12 * settings.octave;
        if (target != base && isInScale (base, settings.root, settings.mode)
            && std::abs (g - (float) base) - std::abs (g - (float) target) < settings.hysteresis)
            return base;
        return target;
    }

    // A voice that keeps gliding still gets a note.
    if (trackedNote < 0 && voicedFrames >= settings.startFrames)
        return snapToScale (g, settings.root, settings.mode);

    return -1;
}

void MelodyNoteTracker::moveToTarget (float level, int sampleIndex, const NoteTrackerSettings& settings,
                                      juce::MidiBuffer& midi)
{
    const int target = targetNote (settings);
    if (target < 0)
        return;

    const int note = juce::jlimit (0, 127, target + 12 * settings.octave);
    if (note != trackedNote)
    {
        sendNoteOff (sampleIndex, midi);
        sendNoteOn (note, velocityFor (level, settings), settings.midiChannel, sampleIndex, midi);
    }
}

//==============================================================================
// Re-articulation.

void MelodyNoteTracker::reArticulate (float pitch, float level, int sampleIndex, const NoteTrackerSettings& settings,
                                      juce::MidiBuffer& midi)
{
    // A swell after a dip on a steady pitch strikes the same note again. Not while the voice
    // sits an octave away from the note: that swell is the attack of an octave leap the guard
    // is still folding back, and striking the old note again would send a wrong note just
    // before the leap's own.
    if (trackedNote < 0)
        return;

    const bool swellOnTheNote = dipSeen && level - dipLevel >= swellHeight && octaveGuardFrames == 0
                             && std::abs (pitch + settings.transpose - (float) (trackedNote - 12 * settings.octave)) < 0.5f;

    // The swell must stay on the note's pitch for the stability frames: the attack of the next
    // note also swells while the detector still hears the old pitch, and its note change
    // comes within them. A voice's own attack wobbles by a fifth of a semitone as it settles,
    // so steadiness is asked of the frame that strikes, not of each one before it.
    swellFrames = swellOnTheNote ? swellFrames + 1 : 0;
    if (swellFrames < settings.stabilityFrames || recentCount < 4 || spreadOf (recentPitches).range >= 0.25f)
        return;

    const int note = trackedNote;
    sendNoteOff (sampleIndex, midi);
    sendNoteOn (note, velocityFor (level, settings), settings.midiChannel, sampleIndex, midi);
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
    framesSincePeak = 0;
    dipSeen = false;
    swellFrames = 0;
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
