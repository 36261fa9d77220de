#include "NoteView.h"
#include "engine/melody/Scales.h"

juce::String formatNoteName (int note)
{
    if (note < 0)
        return "-";
    return getNoteNames()[note % 12] + juce::String (note / 12 - 1);
}
