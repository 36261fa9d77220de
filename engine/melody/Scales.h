#pragma once

#include <juce_core/juce_core.h>
#include <array>

/** One row of the scale table: a name and which of the twelve intervals above the tonic belong to it. */
struct ScaleDefinition
{
    const char* name;
    std::array<bool, 12> inScale;
};

/** The nine scales, indexed by the `mode` parameter. */
extern const std::array<ScaleDefinition, 9> scaleTable;

/** The twelve note names, index = pitch class ("C" .. "B", sharps only). */
const juce::StringArray& getNoteNames();

/** The nine scale names in table order. */
juce::StringArray getScaleNames();

/** True when the note belongs to the scale of that index built on the tonic. Safe on the audio thread. */
bool isInScale (int note, int tonic, int scaleIndex) noexcept;

/** The note of the scale nearest to a fractional pitch; ties go to the lower note. Safe on the audio thread. */
int snapToScale (float pitch, int tonic, int scaleIndex) noexcept;
