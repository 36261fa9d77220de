#pragma once

#include "Palette.h"

class TalvikProcessor;

/**
    The melody page's tuning display: the note being sent inside a dial whose arc shows how
    far the voice is from the nearest semitone, the twelve notes with the scale lit, a marker
    that follows the voice's pitch, and a line naming the voice's note and its deviation.
    Passive: every paint reads the processor's live values afresh.
*/
class NoteView : public juce::Component
{
public:
    explicit NoteView (TalvikProcessor& processorToShow) : processor (processorToShow) {}

    void paint (juce::Graphics&) override;

    /** What the view derives from a pitch (fractional MIDI note, transposition included). */
    struct Tuning
    {
        bool voiced = false;
        int nearest = -1;
        float cents = 0.0f;
        bool inTune = true;
        juce::Colour colour;
    };
    static Tuning tuningFor (float shownPitch, bool voiced);

    /** The line under the strip: "Voix : C4  +12 ct  (juste)" or the hint when no voice is heard. */
    static juce::String voiceLine (const Tuning& tuning);

private:
    TalvikProcessor& processor;
};

/** A MIDI note as text: "-" for a negative note, else its name and octave (60 is C4). */
juce::String formatNoteName (int note);
