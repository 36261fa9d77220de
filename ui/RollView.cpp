/*
 * Feeds the roll's ring buffers, one column per call, and lets the centre row drift towards the
 * notes sent.
 */
#include "RollView.h"
#include "engine/TalvikProcessor.h"

RollView::RollView (TalvikProcessor& processorToShow)
    : PlaceholderView ("PIANO ROLL EN DIRECT"), processor (processorToShow)
{
}

void RollView::pushColumn()
{
    const int sent = processor.sentNote.load();
    const float pitch = processor.currentPitch.load();
    const auto* octaveValue = processor.parameters.getRawParameterValue ("octave");
    const int octave = octaveValue != nullptr ? (int) octaveValue->load() : 0;

    sentNoteColumns[(size_t) columnIndex] = sent;
    // A pitch of 57.0 with octave 1 is stored as 69.0; -1 marks a column without voice.
    pitchColumns[(size_t) columnIndex] = pitch > 0.0f ? pitch + 12.0f * (float) octave : -1.0f;
    columnIndex = (columnIndex + 1) % columns;

    // Moves 3 % of the distance: from 60 towards 72 gives 60.36.
    if (sent >= 0)
        centrePitch += ((float) sent - centrePitch) * 0.03f;

    repaint();
}
