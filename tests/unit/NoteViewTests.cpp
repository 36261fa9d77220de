// The tuning display: note names, the deviation in cents, its colour and the line of text.

#include "ui/widgets/NoteView.h"
#include <gtest/gtest.h>

// Octaves start at C and note 0 belongs to octave -1, so the printed number is note / 12 - 1: 127
// / 12 is 10, which gives G9. The value -1 stands for no note and reads as a dash.
TEST (NoteDial, NotesAreWrittenWithTheirOctave)
{
    const std::pair<int, const char*> cases[] = { { -1, "-" }, { 60, "C4" }, { 61, "C#4" }, { 0, "C-1" }, { 127, "G9" } };
    for (const auto& [note, text] : cases)
        EXPECT_EQ (formatNoteName (note), text) << note;
}

TEST (NoteDial, TheVoiceLineNamesTheNearestNoteAndTheDeviation)
{
    // The blend in towardsWarm follows (|cents| - 8) / 42: 12.5 cents gives 4.5 / 42 and 25 cents
    // gives 17 / 42. At 50 cents, halfway to the next note, it would reach 1.
    struct Case { float pitch; bool voiced; int nearest; float cents; const char* line; float towardsWarm; bool sharp; };
    const Case cases[] = {
        { 61.125f, true, 61, 12.5f, "Voix : C#4  +12 ct  (juste)", 4.5f / 42.0f, true },
        { 59.75f, true, 60, -25.0f, "Voix : C4  -25 ct  (un peu bas)", 17.0f / 42.0f, false },
        { 71.7f, true, 72, -30.0f, "Voix : C5  -30 ct  (un peu bas)", 22.0f / 42.0f, false },
        { 64.25f, true, 64, 25.0f, "Voix : E4  +25 ct  (un peu haut)", 17.0f / 42.0f, true },
        { -1.0f, false, -1, 0.0f, "Voix : -   (en clair : les notes de la gamme choisie)", 0.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pitch);
        const auto t = NoteView::tuningFor (c.pitch, c.voiced);
        EXPECT_EQ (t.nearest, c.nearest);
        EXPECT_NEAR (t.cents, c.cents, 0.01f);
        EXPECT_EQ (NoteView::voiceLine (t), c.line);
        // Sharp and flat blend from the same base towards different colours, and two steps of
        // slack per channel absorb rounding.
        const auto expected = juce::Colour (0xff1fb6ff).interpolatedWith (
            c.sharp ? juce::Colour (0xffff8a00) : juce::Colour (0xffff2a2a), c.towardsWarm);
        EXPECT_NEAR (t.colour.getRed(), expected.getRed(), 2);
        EXPECT_NEAR (t.colour.getGreen(), expected.getGreen(), 2);
        EXPECT_NEAR (t.colour.getBlue(), expected.getBlue(), 2);
    }
}
