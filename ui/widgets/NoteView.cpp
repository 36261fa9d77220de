/*
 * Draws a sent note and a sung pitch against a scale, from a snapshot of the processor's values.
 * refresh() takes the snapshot and asks for a paint when it differs from the stored one. paint()
 * then turns it into a Shown and a Layout, which the static drawing helpers share, so they never
 * touch the processor. The helpers run from back to front, since the marker has to lie over the
 * strip and the dot row.
 */
#include "ui/widgets/NoteView.h"
#include "engine/ParameterLayout.h"
#include "engine/TalvikProcessor.h"
#include "engine/melody/Scales.h"

#include <cmath>

juce::String formatNoteName (int note)
{
    if (note < 0)
        return "-";
    // Integer division gives the octave and the remainder the name: 69 is index 9 in octave 5 - 1
    // = 4.
    return getNoteNames()[note % 12] + juce::String (note / 12 - 1);
}

NoteView::Tuning NoteView::tuningFor (float shownPitch, bool voiced)
{
    // Without a voice the cents stay 0, which also yields inTune and the plain blue, so callers
    // must test voiced first.
    Tuning t;
    t.voiced = voiced;
    if (voiced)
    {
        // A pitch of 60.3 gives note 60 and about +30 cents; rounding keeps the deviation within
        // 50 cents either way.
        t.nearest = (int) std::round (shownPitch);
        t.cents = (shownPitch - (float) t.nearest) * 100.0f;
    }
    t.inTune = std::abs (t.cents) < 15.0f;
    // The colour stays blue up to 8 cents and reaches full orange (sharp) or red (flat) at 50; 29
    // cents is halfway, 21/42.
    const float proportion = juce::jlimit (0.0f, 1.0f, (std::abs (t.cents) - 8.0f) / 42.0f);
    t.colour = juce::Colour (0xff1fb6ff).interpolatedWith (t.cents >= 0.0f ? juce::Colour (0xffff8a00)
                                                                           : juce::Colour (0xffff2a2a), proportion);
    return t;
}

juce::String NoteView::voiceLine (const Tuning& t)
{
    if (! t.voiced)
        return "Voix : -   (en clair : les notes de la gamme choisie)";

    // Only the plus sign is added by hand, as a negative number brings its own. The cast drops the
    // fraction, so 12.7 shows as +12.
    juce::String line = "Voix : " + formatNoteName (t.nearest) + "  " + (t.cents >= 0.0f ? "+" : "")
                      + juce::String ((int) t.cents) + " ct";
    if (t.inTune)
        return line + "  (juste)";
    return line + (t.cents > 0.0f ? "  (un peu haut)" : "  (un peu bas)");
}

bool NoteView::Shown::inScale (int k) const
{
    // The remainder of a negative number is negative in C++, hence the second wrap: k = 0 with
    // tonic 9 gives -9, then 3.
    return scaleTable[(size_t) scale].inScale[(size_t) (((k - tonic) % 12 + 12) % 12)];
}

NoteView::Layout NoteView::layoutFor (float w, float h)
{
    // Margins are 12 px at the sides and 8 px above and below. At 400 x 150, W is 376, the dial
    // column N is 112 and D is 96, which leaves the strip 250 px from xR = 138.
    Layout L;
    L.W = juce::jmax (0.0f, w - 24.0f);
    const float H = juce::jmax (0.0f, h - 16.0f);
    L.t = juce::jmin (H, 16.0f);
    const float y0 = 8.0f + L.t, R = H - L.t;
    const float N = juce::jmin (L.W, 112.0f);
    L.D = juce::jmax (0.0f, juce::jmin (R, N) - 16.0f);
    L.dx = 12.0f + N / 2.0f - L.D / 2.0f;
    L.dy = y0 + R / 2.0f - L.D / 2.0f;
    L.cx = L.dx + L.D / 2.0f;
    L.cy = L.dy + L.D / 2.0f;
    L.r = L.D / 2.0f - 4.0f;
    // N never exceeds W, so the gap and the strip width cannot go negative; a narrow view loses
    // the strip before the dial.
    const float gap = juce::jmin (L.W - N, 14.0f);
    L.xR = 12.0f + N + gap;
    L.S = L.W - N - gap;
    L.c = L.S / 12.0f;

    // Each row takes at most what is left of the height.
    float rest = R;
    // Rows are served in call order, so the order sets the priority. With 60 px left, the first
    // two take 8 and 42, the next gap gets 10 of its 14, and the dots and voice line get nothing.
    const auto take = [&rest] (float wanted) { const float got = juce::jmax (0.0f, juce::jmin (wanted, rest)); rest -= got; return got; };
    L.y1 = y0 + take (8.0f);
    L.sh = take (42.0f);
    L.y2 = L.y1 + L.sh + take (14.0f);
    L.dh = take (22.0f);
    L.y3 = L.y2 + L.dh;
    L.lineHeight = take (18.0f);
    return L;
}

// The processor member is declared before reading, so read() can already use it here.
NoteView::NoteView (TalvikProcessor& processorToShow) : processor (processorToShow), reading (read()) {}

NoteView::Reading NoteView::read() const
{
    const auto raw = [this] (const char* id) { return plainParameterValue (processor.parameters, id); };
    Reading r;
    r.sent = processor.sentNote.load();
    r.pitch = processor.currentPitch.load();
    r.root = (int) raw ("root");
    // The mode later indexes scaleTable without a check, so it is limited here.
    r.mode = juce::jlimit (0, 8, (int) raw ("mode"));
    r.transpose = raw ("transpose");
    return r;
}

bool NoteView::refresh()
{
    const auto now = read();
    if (now == reading)
        return false;
    reading = now;
    repaint();
    return true;
}

void NoteView::paint (juce::Graphics& g)
{
    Shown shown;
    shown.sent = reading.sent;
    shown.tonic = reading.root;
    shown.scale = reading.mode;
    // Voicing is judged before transposition: an unvoiced -1 moved up by 12 would otherwise pass
    // for pitch 11.
    const bool voiced = reading.pitch > 0.0f;
    shown.pitch = reading.pitch + reading.transpose;
    shown.tuning = tuningFor (shown.pitch, voiced);

    const auto L = layoutFor ((float) getWidth(), (float) getHeight());

    drawPanel (g, getLocalBounds().toFloat());

    g.setColour (Palette::muted);
    g.setFont (makeFont (12.0f, true));
    g.drawText ("NOTE ENVOYEE", juce::Rectangle<float> (12.0f, 8.0f, L.W, L.t), juce::Justification::centredLeft, true);

    paintDial (g, L, shown);
    paintStrip (g, L, shown);
    const float ly = paintDotRow (g, L, shown);
    if (voiced)
        paintMarker (g, L, shown, ly);

    g.setFont (makeFont (12.0f, false));
    g.setColour (voiced ? Palette::text : Palette::muted);
    g.drawText (voiceLine (shown.tuning), juce::Rectangle<float> (L.xR, L.y3, L.S, L.lineHeight),
                juce::Justification::centred, true);
}

void NoteView::paintDial (juce::Graphics& g, const Layout& L, const Shown& shown)
{
    const auto& tuning = shown.tuning;
    const int sent = shown.sent;
    g.setColour (Palette::background.darker (0.3f));
    g.fillEllipse (L.dx, L.dy, L.D, L.D);
    const juce::PathStrokeType stroke (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    // Angles are radians clockwise from the top, so the track spans 2.4 to each side and stays
    // open at the bottom.
    track.addCentredArc (L.cx, L.cy, L.r, L.r, 0.0f, -2.4f, 2.4f, true);
    g.setColour (Palette::border);
    g.strokePath (track, stroke);
    g.setColour (Palette::muted);
    g.fillRect (L.cx - 1.0f, L.cy - L.r - 6.0f, 2.0f, 6.0f);
    if (tuning.voiced)
    {
        // 50 cents fill one side of the track, so +25 cents sweeps 1.2 radians clockwise and -25
        // the same the other way.
        const float end = juce::jlimit (-2.4f, 2.4f, tuning.cents / 50.0f * 2.4f);
        if (end != 0.0f)
        {
            juce::Path arc;
            arc.addCentredArc (L.cx, L.cy, L.r, L.r, 0.0f, 0.0f, end, true);
            g.setColour (tuning.colour);
            g.strokePath (arc, stroke);
        }
    }
    // The translucent discs shrink and overlap, so the tint grows stronger towards the centre.
    if (sent >= 0)
        for (float inset : { 3.0f, 6.0f, 9.0f })
        {
            g.setColour (Palette::accent.withAlpha (0.06f));
            g.fillEllipse (juce::Rectangle<float> (L.dx, L.dy, L.D, L.D).reduced (inset));
        }
    const auto noteText = formatNoteName (sent);
    g.setColour (sent >= 0 ? Palette::accent : Palette::border);
    // Three characters, as in "C-1", need the smaller font.
    g.setFont (makeFont (noteText.length() > 2 ? 30.0f : 34.0f, true));
    g.drawText (noteText, juce::Rectangle<float> (L.dx, L.dy, L.D, L.D), juce::Justification::centred, true);
}

void NoteView::paintStrip (juce::Graphics& g, const Layout& L, const Shown& shown)
{
    const float xR = L.xR, y1 = L.y1, sh = L.sh, c = L.c;
    const juce::Rectangle<float> strip (xR, y1, L.S, sh);
    g.setColour (Palette::background.darker (0.35f));
    g.fillRoundedRectangle (strip, sh / 2.0f);
    {
        // The rounded clip must end with this block, because the sent note's box reaches 5 px
        // beyond the strip.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (strip, sh / 2.0f);
        g.reduceClipRegion (clip);
        for (int i = 0; i < 12; ++i)
        {
            const float x = xR + (float) i * c;
            if (shown.inScale (i))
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
        g.setColour (shown.inScale (i) ? Palette::text : Palette::muted.withAlpha (0.4f));
        g.drawText (getNoteNames()[i], juce::Rectangle<float> (x, y1, c, sh), juce::Justification::centred, true);
        if (i == shown.tonic)
        {
            g.setColour (Palette::accent.withAlpha (0.8f));
            g.fillEllipse (x + c / 2.0f - 2.0f, y1 + sh - 8.0f, 4.0f, 4.0f);
        }
    }
    // Drawn last so that the box covers the cell's own label and overlaps its neighbours by 4 px.
    // A negative note has no cell to index.
    if (shown.sent >= 0)
    {
        const int k = shown.sent % 12;
        const float x = xR + (float) k * c;
        const juce::Rectangle<float> box (x - 4.0f, y1 - 5.0f, juce::jmax (0.0f, c + 8.0f), juce::jmax (0.0f, sh + 10.0f));
        g.setGradientFill (juce::ColourGradient (Palette::accent.brighter (0.35f), 0.0f, box.getY(),
                                                 Palette::accent.darker (0.25f), 0.0f, box.getBottom(), false));
        g.fillRoundedRectangle (box, 8.0f);
        g.setColour (Palette::background);
        g.setFont (makeFont (15.0f, true));
        g.drawText (getNoteNames()[k], box, juce::Justification::centred, true);
    }
}

float NoteView::paintDotRow (juce::Graphics& g, const Layout& L, const Shown& shown)
{
    const float ly = L.y2 + L.dh / 2.0f + 2.0f;
    g.setColour (Palette::border);
    // The rail runs from the centre of the first cell to that of the last, hence eleven cell
    // widths.
    g.fillRoundedRectangle (L.xR + L.c / 2.0f, ly - 1.5f, 11.0f * L.c, 3.0f, 1.5f);
    for (int j = 0; j < 12; ++j)
    {
        g.setColour (shown.inScale (j) ? Palette::muted : Palette::border);
        g.fillEllipse (L.xR + ((float) j + 0.5f) * L.c - 2.0f, ly - 2.0f, 4.0f, 4.0f);
    }
    return ly;
}

void NoteView::paintMarker (juce::Graphics& g, const Layout& L, const Shown& shown, float ly)
{
    // A glowing beam from the dot line up to the strip, a bubble and a needle.
    const auto& tuning = shown.tuning;
    const float c = L.c, y1 = L.y1, sh = L.sh;
    // fmod keeps the sign, so a pitch transposed below zero is wrapped up: -1 becomes 11.
    float p = std::fmod (shown.pitch, 12.0f);
    if (p < 0.0f)
        p += 12.0f;
    // Whole pitches land on cell centres: 61.5 wraps to 1.5 and stands 2.0 cells in. Anything
    // between 11 and 12 stays on the last dot.
    const float mx = L.xR + (juce::jmin (p, 11.0f) + 0.5f) * c;
    const juce::Rectangle<float> bubble (mx - 12.0f, ly - 4.0f, 24.0f, 8.0f);
    juce::Path beam;
    beam.startNewSubPath (mx - 12.0f, ly);
    beam.lineTo (mx + 12.0f, ly);
    beam.lineTo (mx + c / 2.0f + 4.0f, y1 + sh);
    beam.lineTo (mx - c / 2.0f - 4.0f, y1 + sh);
    beam.closeSubPath();

    // The widest bubble halo reaches 19 px sideways and 10 px vertically from its centre, inside
    // this box; the extra 6 px leave room for the blur to spread.
    const auto area = beam.getBounds().getUnion ({ mx - 22.0f, ly - 13.0f, 44.0f, 26.0f }).expanded (6.0f)
                          .getSmallestIntegerContainer();
    juce::Image glow (juce::Image::ARGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
    {
        juce::Graphics gg (glow);
        // The shifted origin lets the glow be drawn in the view's own coordinates.
        gg.setOrigin (-area.getX(), -area.getY());
        gg.setGradientFill (juce::ColourGradient (tuning.colour.withAlpha (0.65f), mx, ly,
                                                  tuning.colour.withAlpha (0.0f), mx, y1 + sh, false));
        gg.fillPath (beam);
        juce::Path outside;
        outside.addRectangle (area.toFloat());
        outside.addPath (beam);
        // With even-odd filling the beam becomes a hole in the rectangle, so the halo below does
        // not add to the beam's colour.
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

    g.setColour (tuning.colour);
    g.fillRoundedRectangle (bubble, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.fillRoundedRectangle (mx - 7.0f, ly - 1.5f, 14.0f, 3.0f, 1.5f);
    // The needle runs from 10 px below the strip's middle to the top edge of the dot rail; the
    // wider black bar beneath gives it a dark edge.
    const float st = y1 + sh / 2.0f + 10.0f, len = (ly - 1.5f) - st;
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (mx - 2.0f, st, 4.0f, len - 1.0f);
    g.setColour (juce::Colours::white);
    g.fillRect (mx - 1.0f, st, 2.0f, len);
}
