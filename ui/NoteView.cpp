/*
 * Draws the note being sent next to the pitch of the voice, which are independent: either can be
 * present without the other. A paint takes one reading of the processor's values, derives the
 * tuning through tuningFor, computes the layout and then draws from back to front. The dial's text
 * and the highlighted cell follow the sent note, while the arc, the marker and the bottom line
 * follow the voice.
 */
#include "NoteView.h"
#include "engine/TalvikProcessor.h"
#include "engine/melody/Scales.h"

#include <cmath>

juce::String formatNoteName (int note)
{
    if (note < 0)
        return "-";
    // Note 60 gives index 0 and octave 60 / 12 - 1 = 4; notes 0 to 11 fall in octave -1.
    return getNoteNames()[note % 12] + juce::String (note / 12 - 1);
}

// Splits a pitch into the nearest semitone and the deviation from it in cents: 60.25 gives note 60
// and +25. Without a voice the deviation stays 0, so the result counts as in tune; callers must
// look at voiced first.
NoteView::Tuning NoteView::tuningFor (float shownPitch, bool voiced)
{
    Tuning t;
    t.voiced = voiced;
    if (voiced)
    {
        t.nearest = (int) std::round (shownPitch);
        t.cents = (shownPitch - (float) t.nearest) * 100.0f;
    }
    t.inTune = std::abs (t.cents) < 15.0f;
    // The colour stays plain blue up to 8 cents and reaches full orange (high) or red (low) at 50.
    // At 25 cents the mix is 17 / 42, about 0.4.
    const float proportion = juce::jlimit (0.0f, 1.0f, (std::abs (t.cents) - 8.0f) / 42.0f);
    t.colour = juce::Colour (0xff1fb6ff).interpolatedWith (t.cents >= 0.0f ? juce::Colour (0xffff8a00)
                                                                           : juce::Colour (0xffff2a2a), proportion);
    return t;
}

juce::String NoteView::voiceLine (const Tuning& t)
{
    if (! t.voiced)
        return "Voix : -   (en clair : les notes de la gamme choisie)";

    // The cast drops the fraction, so 12.7 reads "+12 ct". The plus sign is added by hand, as the
    // number brings only a minus.
    juce::String line = "Voix : " + formatNoteName (t.nearest) + "  " + (t.cents >= 0.0f ? "+" : "")
                      + juce::String ((int) t.cents) + " ct";
    if (t.inTune)
        return line + "  (juste)";
    return line + (t.cents > 0.0f ? "  (un peu haut)" : "  (un peu bas)");
}

void NoteView::paint (juce::Graphics& g)
{
    // Loaded once into locals, so that all parts of this paint agree even if the values change
    // meanwhile.
    const int sent = processor.sentNote.load();
    const float pitch = processor.currentPitch.load();
    const auto raw = [this] (const char* id)
    {
        const auto* v = processor.parameters.getRawParameterValue (id);
        return v != nullptr ? v->load() : 0.0f;
    };
    const int tonic = (int) raw ("root");
    // Clamped because it indexes scaleTable below.
    const int scale = juce::jlimit (0, 8, (int) raw ("mode"));
    const float transposition = raw ("transpose");

    // Tested on the pitch before transposition, so transposing down to zero or below does not turn
    // a heard voice into silence.
    const bool voiced = pitch > 0.0f;
    const float shown = pitch + transposition;
    const auto tuning = tuningFor (shown, voiced);
    // Degree of note k counted from the tonic. C++ keeps the sign in %, hence the added 12: k = 0
    // with tonic 9 gives -9, then 3.
    const auto inScale = [&] (int k) { return scaleTable[(size_t) scale].inScale[(size_t) (((k - tonic) % 12 + 12) % 12)]; };

    // Layout.
    const float w = (float) getWidth(), h = (float) getHeight();
    // The margins are 12 px at the sides and 8 px above and below. The title takes up to 16 px,
    // the dial's column up to 112 px on the left, and the strip gets the rest. At a width of 510,
    // W is 486, S is 486 - 112 - 14 = 360 and a note cell c is 30 px wide.
    const float W = juce::jmax (0.0f, w - 24.0f), H = juce::jmax (0.0f, h - 16.0f);
    const float t = juce::jmin (H, 16.0f), y0 = 8.0f + t, R = H - t;
    const float N = juce::jmin (W, 112.0f), D = juce::jmax (0.0f, juce::jmin (R, N) - 16.0f);
    const float dx = 12.0f + N / 2.0f - D / 2.0f, dy = y0 + R / 2.0f - D / 2.0f;
    const float cx = dx + D / 2.0f, cy = dy + D / 2.0f, r = D / 2.0f - 4.0f;
    const float gap = juce::jmin (W - N, 14.0f), xR = 12.0f + N + gap, S = W - N - gap, c = S / 12.0f;
    float rest = R;
    // Hands out height from the top down and never more than is left, so the order of the calls
    // sets who loses space first. The five requests add up to 104 px; with 94 left, the text line
    // shrinks from 18 to 8 and the rows above keep their size.
    const auto take = [&rest] (float wanted) { const float got = juce::jmax (0.0f, juce::jmin (wanted, rest)); rest -= got; return got; };
    const float y1 = y0 + take (8.0f);
    const float sh = take (42.0f);
    const float y2 = y1 + sh + take (14.0f);
    const float dh = take (22.0f);
    const float y3 = y2 + dh;
    const float lineHeight = take (18.0f);

    drawPanel (g, getLocalBounds().toFloat());

    g.setColour (Palette::muted);
    g.setFont (makeFont (12.0f, true));
    g.drawText ("NOTE ENVOYEE", juce::Rectangle<float> (12.0f, 8.0f, W, t), juce::Justification::centredLeft, true);

    // Dial.
    g.setColour (Palette::background.darker (0.3f));
    g.fillEllipse (dx, dy, D, D);
    const juce::PathStrokeType stroke (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    // JUCE measures arc angles clockwise from the top, so the track spans 2.4 radians to either
    // side and leaves its gap at the bottom.
    track.addCentredArc (cx, cy, r, r, 0.0f, -2.4f, 2.4f, true);
    g.setColour (Palette::border);
    g.strokePath (track, stroke);
    g.setColour (Palette::muted);
    g.fillRect (cx - 1.0f, cy - r - 6.0f, 2.0f, 6.0f);
    if (voiced)
    {
        // A deviation of 50 cents fills one side of the track; +25 cents ends at 1.2 radians, to
        // the right of the top.
        const float end = juce::jlimit (-2.4f, 2.4f, tuning.cents / 50.0f * 2.4f);
        if (end != 0.0f)
        {
            juce::Path arc;
            arc.addCentredArc (cx, cy, r, r, 0.0f, 0.0f, end, true);
            g.setColour (tuning.colour);
            g.strokePath (arc, stroke);
        }
    }
    // The translucent discs overlap, so the glow is strongest towards the middle.
    if (sent >= 0)
        for (float inset : { 3.0f, 6.0f, 9.0f })
        {
            g.setColour (Palette::accent.withAlpha (0.06f));
            g.fillEllipse (juce::Rectangle<float> (dx, dy, D, D).reduced (inset));
        }
    const auto noteText = formatNoteName (sent);
    g.setColour (sent >= 0 ? Palette::accent : Palette::border);
    // "C4" fits at the larger size; names of three or more characters need the smaller one.
    g.setFont (makeFont (noteText.length() > 2 ? 30.0f : 34.0f, true));
    g.drawText (noteText, juce::Rectangle<float> (dx, dy, D, D), juce::Justification::centred, true);

    // Strip of the twelve notes.
    const juce::Rectangle<float> strip (xR, y1, S, sh);
    g.setColour (Palette::background.darker (0.35f));
    g.fillRoundedRectangle (strip, sh / 2.0f);
    {
        // The rounded clip keeps the cells inside the strip's ends. It is lifted when this block
        // closes, which the note box further down relies on to reach past the strip.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (strip, sh / 2.0f);
        g.reduceClipRegion (clip);
        for (int i = 0; i < 12; ++i)
        {
            const float x = xR + (float) i * c;
            if (inScale (i))
            {
                g.setGradientFill (juce::ColourGradient (Palette::panel.brighter (0.35f), 0.0f, y1,
                                                         Palette::panel.brighter (0.1f), 0.0f, y1 + sh, false));
                g.fillRect (x, y1, c, sh);
            }
            if (i > 0)
            {
                g.setColour (Palette::background.darker (0.35f));
                g.fillRect (x - 1.0f, y1, 2.0f, sh);
            }
        }
    }
    g.setFont (makeFont (13.0f, true));
    for (int i = 0; i < 12; ++i)
    {
        const float x = xR + (float) i * c;
        g.setColour (inScale (i) ? Palette::text : Palette::muted.withAlpha (0.4f));
        g.drawText (getNoteNames()[i], juce::Rectangle<float> (x, y1, c, sh), juce::Justification::centred, true);
        if (i == tonic)
        {
            g.setColour (Palette::accent.withAlpha (0.8f));
            g.fillEllipse (x + c / 2.0f - 2.0f, y1 + sh - 8.0f, 4.0f, 4.0f);
        }
    }
    if (sent >= 0)
    {
        // This box is drawn after the names and covers the one beneath it, so the name is drawn
        // again on top. It extends 4 px past the cell at the sides and 5 px above and below.
        const int k = sent % 12;
        const float x = xR + (float) k * c;
        const juce::Rectangle<float> box (x - 4.0f, y1 - 5.0f, juce::jmax (0.0f, c + 8.0f), juce::jmax (0.0f, sh + 10.0f));
        g.setGradientFill (juce::ColourGradient (Palette::accent.brighter (0.35f), 0.0f, box.getY(),
                                                 Palette::accent.darker (0.25f), 0.0f, box.getBottom(), false));
        g.fillRoundedRectangle (box, 8.0f);
        g.setColour (Palette::background);
        g.setFont (makeFont (15.0f, true));
        g.drawText (getNoteNames()[k], box, juce::Justification::centred, true);
    }

    // Dot row.
    const float ly = y2 + dh / 2.0f + 2.0f;
    g.setColour (Palette::border);
    // The line runs from the centre of the first cell to the centre of the last, which is 11 cell
    // widths.
    g.fillRoundedRectangle (xR + c / 2.0f, ly - 1.5f, 11.0f * c, 3.0f, 1.5f);
    for (int j = 0; j < 12; ++j)
    {
        g.setColour (inScale (j) ? Palette::muted : Palette::border);
        g.fillEllipse (xR + ((float) j + 0.5f) * c - 2.0f, ly - 2.0f, 4.0f, 4.0f);
    }

    // Pitch marker: a glowing beam from the dot line up to the strip, a bubble and a needle.
    if (voiced)
    {
        // fmod keeps the sign of its input, and a transposed pitch can be negative; -1 becomes 11.
        float p = std::fmod (shown, 12.0f);
        if (p < 0.0f)
            p += 12.0f;
        // A whole note lands on the centre of its cell, so 60.25 lies 0.75 c from the strip's left
        // edge. Above 11 the marker stays on the last centre instead of running off the strip.
        const float mx = xR + (juce::jmin (p, 11.0f) + 0.5f) * c;
        const juce::Rectangle<float> bubble (mx - 12.0f, ly - 4.0f, 24.0f, 8.0f);
        juce::Path beam;
        beam.startNewSubPath (mx - 12.0f, ly);
        beam.lineTo (mx + 12.0f, ly);
        beam.lineTo (mx + c / 2.0f + 4.0f, y1 + sh);
        beam.lineTo (mx - c / 2.0f - 4.0f, y1 + sh);
        beam.closeSubPath();

        // Covers the beam and the halo around the bubble, plus 6 px for the blur to spread into.
        // Whole-pixel bounds let the image be drawn back without resampling.
        const auto area = beam.getBounds().getUnion ({ mx - 22.0f, ly - 13.0f, 44.0f, 26.0f }).expanded (6.0f)
                              .getSmallestIntegerContainer();
        juce::Image glow (juce::Image::ARGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
        {
            juce::Graphics gg (glow);
            // Shifts the origin so that the image can be drawn in the component's own coordinates.
            gg.setOrigin (-area.getX(), -area.getY());
            gg.setGradientFill (juce::ColourGradient (tuning.colour.withAlpha (0.65f), mx, ly,
                                                      tuning.colour.withAlpha (0.0f), mx, y1 + sh, false));
            gg.fillPath (beam);
            juce::Path outside;
            outside.addRectangle (area.toFloat());
            outside.addPath (beam);
            // With even-odd filling, the beam inside the rectangle becomes a hole. Used as a clip,
            // this keeps the halo from adding to the beam's colour.
            outside.setUsingNonZeroWinding (false);
            gg.reduceClipRegion (outside);
            gg.setColour (tuning.colour.withAlpha (0.3f));
            for (float v : { 6.0f, 3.7f, 1.4f })
                gg.fillRoundedRectangle (bubble.expanded (v + 1.0f, v), v + 3.0f);
        }
        juce::ImageConvolutionKernel kernel (7);
        kernel.createGaussianBlur (2.5f);
        kernel.applyToImage (glow, glow, glow.getBounds());
        g.drawImageAt (glow, area.getX(), area.getY());

        // The bubble and the needle come after the blurred image, so they stay sharp.
        g.setColour (tuning.colour);
        g.fillRoundedRectangle (bubble, 3.0f);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.fillRoundedRectangle (mx - 7.0f, ly - 1.5f, 14.0f, 3.0f, 1.5f);
        // The needle starts 10 px below the middle of the strip, leaving the note name readable,
        // and ends at the top of the white bar.
        const float st = y1 + sh / 2.0f + 10.0f, len = (ly - 1.5f) - st;
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillRect (mx - 2.0f, st, 4.0f, len - 1.0f);
        g.setColour (juce::Colours::white);
        g.fillRect (mx - 1.0f, st, 2.0f, len);
    }

    g.setFont (makeFont (12.0f, false));
    g.setColour (voiced ? Palette::text : Palette::muted);
    g.drawText (voiceLine (tuning), juce::Rectangle<float> (xR, y3, S, lineHeight), juce::Justification::centred, true);
}
