/*
 * Holds the sound presets as a constant table and lists their names. A preset is known only by its
 * row position: BuiltInSynth clamps the number it is given and reads that row for both note setup
 * and block constants, so moving a row changes what a stored number selects.
 */
#include "engine/synth/SynthPresets.h"

namespace
{
    // Waveform codes for the osc1 and osc2 columns.
    constexpr int sine = 0, saw = 1, square = 2, triangle = 3;
}

// Values are matched to the SynthPreset fields by position, so the columns must keep the order of
// its members. BuiltInSynth's block constants take osc2 tuning, decay and filter decay from here,
// but attack, release, cutoff and resonance from the live settings. Semitones and cents combine:
// 12 and 7 in "Pad - Air" give a ratio of about 2.008. A new row needs the array size raised as
// well.
const std::array<SynthPreset, 17> synthPresets {{
    //  name              osc1      osc2      semi   cents mix   sub   noise attack decay sust  rel   cutoff reso  envAmt envDec oct  mono   drive
    { "Pad - Warm",     saw,      saw,      0.0f,  12.0f, 0.5f, 0.2f, 0.0f, 0.6f,   1.0f, 0.8f, 1.5f, 1800.0f, 0.2f, 1.0f, 1.2f,  0, false, 1.0f },
    { "Pad - Air",      triangle, saw,      12.0f, 7.0f,  0.4f, 0.0f, 0.05f,0.8f,   1.0f, 0.9f, 2.0f, 5000.0f, 0.3f, 0.5f, 1.5f,  0, false, 1.0f },
    { "Pad - Dark",     square,   saw,     -12.0f, 9.0f,  0.5f, 0.3f, 0.0f, 1.2f,   1.5f, 0.8f, 2.5f, 700.0f,  0.35f,0.7f, 2.0f,  0, false, 1.0f },
    { "Lead - Saw",     saw,      saw,      0.0f,  18.0f, 0.5f, 0.2f, 0.0f, 0.005f, 0.3f, 0.8f, 0.2f, 4000.0f, 0.25f,1.5f, 0.3f,  0, true,  1.3f },
    { "Lead - Square",  square,   square,   12.0f, 4.0f,  0.25f,0.0f, 0.0f, 0.003f, 0.2f, 0.9f, 0.15f,6000.0f, 0.1f, 0.5f, 0.2f,  0, true,  1.0f },
    { "Pluck",          saw,      triangle, 12.0f, 5.0f,  0.4f, 0.0f, 0.0f, 0.002f, 0.35f,0.0f, 0.3f, 900.0f,  0.3f, 3.0f, 0.25f, 0, false, 1.0f },
    { "Bass - Sub",     sine,     triangle, 0.0f,  0.0f,  0.2f, 0.0f, 0.0f, 0.005f, 0.5f, 1.0f, 0.1f, 400.0f,  0.0f, 0.0f, 0.3f, -2, true,  1.6f },
    { "Bass - Reese",   saw,      saw,      0.0f,  30.0f, 0.5f, 0.4f, 0.0f, 0.01f,  0.5f, 1.0f, 0.15f,900.0f,  0.2f, 0.5f, 0.4f, -1, true,  1.8f },
    { "Bass - Acid",    saw,      square,   0.0f,  0.0f,  0.0f, 0.0f, 0.0f, 0.002f, 0.25f,0.2f, 0.1f, 300.0f,  0.85f,4.0f, 0.25f,-1, true,  2.0f },
    { "Keys - EP",      sine,     triangle, 12.0f, 3.0f,  0.3f, 0.0f, 0.0f, 0.003f, 1.2f, 0.3f, 0.5f, 3000.0f, 0.1f, 1.0f, 0.6f,  0, false, 1.0f },
    { "Organ",          sine,     sine,     12.0f, 0.0f,  0.5f, 0.3f, 0.0f, 0.005f, 0.1f, 1.0f, 0.08f,8000.0f, 0.0f, 0.0f, 0.2f,  0, false, 1.2f },
    { "Brass",          saw,      saw,      0.0f,  10.0f, 0.5f, 0.1f, 0.0f, 0.06f,  0.4f, 0.8f, 0.25f,1200.0f, 0.15f,2.0f, 0.35f, 0, false, 1.4f },
    { "Strings",        saw,      saw,      0.0f,  20.0f, 0.5f, 0.0f, 0.02f,0.4f,   1.0f, 0.9f, 1.0f, 3500.0f, 0.1f, 0.3f, 1.0f,  0, false, 1.0f },
    { "Bell",           sine,     triangle, 19.0f, 0.0f,  0.45f,0.0f, 0.0f, 0.001f, 1.5f, 0.0f, 1.2f, 9000.0f, 0.05f,0.0f, 0.5f,  0, false, 1.0f },
    { "Lead - Soft",    triangle, sine,     12.0f, 6.0f,  0.3f, 0.0f, 0.0f, 0.03f,  0.3f, 0.85f,0.25f,2500.0f, 0.1f, 0.5f, 0.3f,  0, true,  1.0f },
    { "Bass - Pluck",   saw,      square,   0.0f,  0.0f,  0.3f, 0.3f, 0.0f, 0.002f, 0.3f, 0.1f, 0.1f, 500.0f,  0.3f, 3.0f, 0.2f, -1, true,  1.5f },
    { "Arp - Pluck",    square,   saw,      12.0f, 8.0f,  0.35f,0.0f, 0.0f, 0.001f, 0.18f,0.0f, 0.15f,1500.0f, 0.35f,3.5f, 0.15f, 0, false, 1.1f },
}};

// Names come out in table order, so an index in this list is also the preset number that
// setSettings expects.
juce::StringArray getPresetNames()
{
    juce::StringArray names;
    for (auto& preset : synthPresets)
        names.add (preset.name);
    return names;
}
