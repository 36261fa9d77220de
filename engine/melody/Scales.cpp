/*
 * Answers scale questions from one table of twelve flags per scale, indexed by semitones above the
 * tonic. snapToScale() tests nearby notes through isInScale(), which reaches the table through
 * rowFor(), so both treat the scale index alike.
 */
#include "engine/melody/Scales.h"
#include <cmath>

namespace
{
    // Steps must lie between 0 and 11, as each one indexes the flags directly.
    constexpr std::array<bool, 12> intervals (std::initializer_list<int> steps)
    {
        std::array<bool, 12> flags {};
        for (auto s : steps)
            flags[(size_t) s] = true;
        return flags;
    }

    // An index outside the table is clamped: -1 selects the first row and 99 the last.
    const ScaleDefinition& rowFor (int scaleIndex) noexcept
    {
        return scaleTable[(size_t) juce::jlimit (0, (int) scaleTable.size() - 1, scaleIndex)];
    }
}

const std::array<ScaleDefinition, 9> scaleTable {{
    { "Majeur",            intervals ({ 0, 2, 4, 5, 7, 9, 11 }) },
    { "Mineur",            intervals ({ 0, 2, 3, 5, 7, 8, 10 }) },
    { "Penta majeure",     intervals ({ 0, 2, 4, 7, 9 }) },
    { "Penta mineure",     intervals ({ 0, 3, 5, 7, 10 }) },
    { "Blues",             intervals ({ 0, 3, 5, 6, 7, 10 }) },
    { "Dorien",            intervals ({ 0, 2, 3, 5, 7, 9, 10 }) },
    { "Mixolydien",        intervals ({ 0, 2, 4, 5, 7, 9, 10 }) },
    { "Mineur harmonique", intervals ({ 0, 2, 3, 5, 7, 8, 11 }) },
    { "Chromatique",       intervals ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }) },
}};

const juce::StringArray& getNoteNames()
{
    static const juce::StringArray names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names;
}

juce::StringArray getScaleNames()
{
    juce::StringArray names;
    for (auto& row : scaleTable)
        names.add (row.name);
    return names;
}

bool isInScale (int note, int tonic, int scaleIndex) noexcept
{
    // 64-bit difference so that extreme inputs cannot overflow.
    const auto interval = (int) ((((long long) note - (long long) tonic) % 12 + 12) % 12);
    // The double remainder keeps the interval positive below the tonic: note 58 with tonic 60
    // gives -2, then 10.
    return rowFor (scaleIndex).inScale[(size_t) interval];
}

int snapToScale (float pitch, int tonic, int scaleIndex) noexcept
{
    // Beyond the MIDI range by far, a pitch is as good as not finite.
    const int n = (std::isfinite (pitch) && std::abs (pitch) < 1.0e6f) ? (int) std::round (pitch) : 0;
    int result = n;
    float best = 1000.0f;

    // No scale here has a gap wider than three semitones, so this range always holds a match.
    for (int c = n - 6; c <= n + 6; ++c)
    {
        if (! isInScale (c, tonic, scaleIndex))
            continue;

        const float distance = std::abs ((float) c - pitch);
        // The strict comparison gives ties to the lower note: 61.0 in C major becomes 60. An
        // unusable pitch never passes it, so 0 is returned.
        if (distance < best)
        {
            result = c;
            best = distance;
        }
    }

    return result;
}
