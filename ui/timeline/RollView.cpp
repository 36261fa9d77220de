/*
 * Keeps the last 240 ticks of sent note and sung pitch in two ring buffers and draws them as a
 * scrolling strip beside a keyboard. pushColumn reads the processor's live values, writes one
 * column, moves the row centre and takes a Frame of the other things the picture depends on. paint
 * then draws from the buffers and that stored Frame, so what was compared to decide on a repaint
 * is also what appears.
 */
#include "ui/timeline/RollView.h"
#include "engine/ParameterLayout.h"
#include "engine/TalvikProcessor.h"
#include "engine/melody/Scales.h"

#include <cmath>

namespace
{
    bool isBlackKey (int note) { return juce::String ("010100101010")[note % 12] == '1'; }
}

RollView::RollView (TalvikProcessor& processorToShow) : processor (processorToShow)
{
    // An empty history: no note sent, no pitch.
    sentNoteColumns.fill (-1);
    // pushColumn stores -1 when there is no pitch, so a silent first tick can compare equal to
    // this history.
    pitchColumns.fill (-1.0f);
    frame = readFrame();
}

RollView::Frame RollView::readFrame() const
{
    Frame f;
    f.low = lowestRow();
    f.root = (int) plainParameterValue (processor.parameters, "root");
    f.scale = juce::jlimit (0, 8, (int) plainParameterValue (processor.parameters, "mode"));
    f.hint = showsHint();
    return f;
}

bool RollView::pushColumn()
{
    const int sent = processor.sentNote.load();
    const float pitch = processor.currentPitch.load();
    const int octave = (int) plainParameterValue (processor.parameters, "octave");
    const float shownPitch = pitch > 0.0f ? pitch + 12.0f * (float) octave : -1.0f;

    const auto previous = (size_t) ((columnIndex + columns - 1) % columns);
    const bool alike = sentNoteColumns[previous] == sent && pitchColumns[previous] == shownPitch;
    // A change sets the count to 0. The 239th alike push after it overwrites the last older
    // column, which still alters the picture; only the next one brings the count to 240.
    alikeColumns = alike ? juce::jmin (alikeColumns + 1, columns) : 0;

    sentNoteColumns[(size_t) columnIndex] = sent;
    pitchColumns[(size_t) columnIndex] = shownPitch;
    columnIndex = (columnIndex + 1) % columns;

    // Moves 3% of the way to the note at each tick, so the rows glide: from 60, a note of 72 gives
    // 60.36. Without a note the centre stays put.
    if (sent >= 0)
        centrePitch += ((float) sent - centrePitch) * 0.03f;

    const auto now = readFrame();
    if (alikeColumns >= columns && now == frame)
        return false;
    frame = now;
    repaint();
    return true;
}

int RollView::lowestRow() const noexcept
{
    // A centre of 60 gives rows 48 to 72, with the centre in the middle.
    return juce::jlimit (0, 102, (int) std::round (centrePitch) - 12);
}

bool RollView::showsHint() const
{
    if (! processor.takes.empty())
        return false;
    // A capture made while calibrating does not hide the hint.
    if (processor.frameRecorder.capturing.load() && ! processor.calibrating.load())
        return false;
    for (int note : sentNoteColumns)
        if (note > 0)
            return false;
    return true;
}

void RollView::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    drawPanel (g, getLocalBounds().toFloat());

    const float d = juce::jmax (0.0f, h - 12.0f), e = juce::jmax (0.0f, w - 12.0f);
    const float r = d / (float) rows, bottom = d + 6.0f;
    const int low = frame.low;
    const int root = frame.root;
    const int scale = frame.scale;
    const auto& inScale = scaleTable[(size_t) scale].inScale;

    g.setFont (makeFont (10.0f, false));
    for (int k = 0; k < rows; ++k)
    {
        const int note = low + k;
        const float top = bottom - (float) (k + 1) * r;
        g.setColour (isBlackKey (note) ? juce::Colour (0xff0d1117) : juce::Colour (0xffcfd8e3));
        g.fillRect (6.0f, top, 34.0f, r - 0.5f);
        // The remainder is negative for a note below the root: note 0 with root 5 gives -5, which
        // the added 12 turns into index 7.
        g.setColour (inScale[(size_t) (((note - root) % 12 + 12) % 12)] ? Palette::panel.brighter (0.05f) : Palette::background);
        g.fillRect (40.0f, top, e - 34.0f, r - 0.5f);
        if (note % 12 == 0)
        {
            g.setColour (Palette::muted);
            g.drawText (getNoteNames()[0] + juce::String (note / 12 - 1), juce::Rectangle<float> (8.0f, top, 30.0f, r),
                        juce::Justification::centredRight, true);
        }
    }

    const float c = (e - 34.0f) / (float) columns;
    for (int i = 0; i < columns; ++i)
    {
        // columnIndex is the next column to be overwritten, hence the oldest, so it is drawn at
        // the left edge.
        const size_t j = (size_t) ((columnIndex + i) % columns);
        const float x = 40.0f + (float) i * c;
        const int sent = sentNoteColumns[j];
        if (sent >= low && sent < low + rows)
        {
            g.setColour (Palette::accent);
            g.fillRect (x, bottom - (float) (sent - low + 1) * r + 1.0f, c + 0.6f, r - 2.0f);
        }
        const float pitch = pitchColumns[j];
        if (pitch > 0.0f && pitch >= (float) low && pitch < (float) (low + rows))
        {
            g.setColour (juce::Colour (0x8cffffff));
            // The half row puts a whole-number pitch in the middle of its row; 0.75 is half the
            // line's thickness.
            g.fillRect (x, bottom - (pitch - (float) low + 0.5f) * r - 0.75f, c + 0.6f, 1.5f);
        }
    }

    if (frame.hint)
    {
        g.setColour (Palette::muted);
        g.setFont (makeFont (14.0f, true));
        const int plotWidth = (int) juce::jmax (0.0f, e - 34.0f), plotHeight = (int) std::round (d);
        g.drawFittedText ("Chante ou fredonne : les notes s'affichent ici et jouent le synthe.\n"
                          "Clique sur REC .mid pour enregistrer, puis glisse le fichier (en haut a droite) dans ton DAW.",
                          juce::Rectangle<int> (60, 26, juce::jmax (0, plotWidth - 40), juce::jmax (0, plotHeight - 40)),
                          juce::Justification::centred, 3);
    }
}
