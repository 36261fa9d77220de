#pragma once

#include "PlaceholderView.h"

class TalvikProcessor;

/** The melody page's tuning display: the note sent, how far the voice is from it, and the
    scale's notes. Stands as its panel until the dial is drawn. */
class NoteView : public PlaceholderView
{
public:
    explicit NoteView (TalvikProcessor& processorToShow)
        : PlaceholderView ("NOTE ENVOYEE"), processor (processorToShow) {}

private:
    [[maybe_unused]] TalvikProcessor& processor;
};

/** A MIDI note as text: "-" for a negative note, else its name and octave (60 is C4). */
juce::String formatNoteName (int note);
