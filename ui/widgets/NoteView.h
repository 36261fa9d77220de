#pragma once

#include "ui/look/Palette.h"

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
    explicit NoteView (TalvikProcessor& processorToShow);

    /** Reads the processor's live values; repaints, and returns true, only when something the
        view shows differs from what it shows now. */
    bool refresh();

    void paint (juce::Graphics&) override;

    /** The live values the view is drawn from. */
    struct Reading
    {
        int sent = -1, root = 0, mode = 0;
        float pitch = -1.0f, transpose = 0.0f;
        bool operator== (const Reading& o) const noexcept
        {
            return sent == o.sent && root == o.root && mode == o.mode && pitch == o.pitch && transpose == o.transpose;
        }
    };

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
    /** Where everything stands for a given size (the dial on the left, the strip of notes,
        the dot row and the voice line on the right). */
    struct Layout
    {
        float W = 0, t = 0, dx = 0, dy = 0, D = 0, cx = 0, cy = 0, r = 0;
        float xR = 0, S = 0, c = 0, y1 = 0, sh = 0, y2 = 0, dh = 0, y3 = 0, lineHeight = 0;
    };
    static Layout layoutFor (float width, float height);

    /** What one paint shows, read once from the processor. */
    struct Shown
    {
        int sent = -1, tonic = 0, scale = 0;
        float pitch = 0.0f;   // transposition included
        Tuning tuning;
        bool inScale (int pitchClass) const;
    };

    static void paintDial (juce::Graphics&, const Layout&, const Shown&);
    static void paintStrip (juce::Graphics&, const Layout&, const Shown&);
    static float paintDotRow (juce::Graphics&, const Layout&, const Shown&);
    static void paintMarker (juce::Graphics&, const Layout&, const Shown&, float dotRowY);

    Reading read() const;

    TalvikProcessor& processor;
    Reading reading;
};

/** A MIDI note as text: "-" for a negative note, else its name and octave (60 is C4). */
juce::String formatNoteName (int note);
