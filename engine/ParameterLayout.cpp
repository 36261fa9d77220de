/*
 * Declares the parameters a host and the editor can change, and reads their current values by id.
 * createParameterLayout passes each one to a small helper for its kind, which wraps it in the
 * matching JUCE class and hands ownership to the layout. The processor builds its parameter tree
 * from that layout, then looks values up by the same id strings, so an id changed here must change
 * there too. Choice parameters hold an index into their list, which makes the order of the names
 * part of their meaning.
 */
#include "engine/ParameterLayout.h"
#include "engine/melody/Scales.h"
#include "engine/synth/SynthPresets.h"

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    // The 1 is JUCE's version hint, shared by all the parameters here.
    juce::ParameterID idOf (const juce::String& id) { return juce::ParameterID { id, 1 }; }

    // A skew below 1 gives low values more of the control's travel. With glide's 0 to 500 ms and
    // skew 0.5, the midpoint is 500 * 0.5^2 = 125 ms; a skew of 1 is linear.
    void addFloat (Layout& layout, const juce::String& id, const juce::String& name,
                   float start, float end, float step, float skew, float defaultValue, const juce::String& label = {})
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            idOf (id), name, juce::NormalisableRange<float> (start, end, step, skew), defaultValue,
            juce::AudioParameterFloatAttributes().withLabel (label)));
    }

    // Both ends are included, so midiCh can take 1 and 16.
    void addInt (Layout& layout, const juce::String& id, const juce::String& name, int start, int end, int defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterInt> (idOf (id), name, start, end, defaultValue,
                                                               juce::AudioParameterIntAttributes()));
    }

    void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (idOf (id), name, defaultValue,
                                                                juce::AudioParameterBoolAttributes()));
    }

    // Hosts see the index scaled to 0..1 over the list, so a longer list moves existing
    // automation: index 1 is 1.0 among two choices but 0.5 among three.
    void addChoice (Layout& layout, const juce::String& id, const juce::String& name,
                    const juce::StringArray& choices, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (idOf (id), name, choices, defaultIndex,
                                                                  juce::AudioParameterChoiceAttributes()));
    }
}

// Positions matter: bbSound1 to bbSound6 store them, and slotSounds below picks its defaults by
// them, 7 being "Cymbale".
juce::StringArray getKitSoundNames()
{
    return { "Kick", "Snare", "Charley ferme", "Charley ouvert", "Clap", "Tom", "Rimshot", "Cymbale", "Sample (WAV)" };
}

// The bbKeep parameters store the position in this list, and their default of 0 is "Tous".
juce::StringArray getKeepRuleNames()
{
    return { "Tous", "1 sur 2", "1 sur 2 decale", "1 sur 3", "1 sur 4", "Aucun" };
}

// The order of the calls is the order in which the host lists the parameters, so inserting or
// moving one shifts the index of those after it.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;
    const auto scaleNames = getScaleNames();

    addFloat  (layout, "gate",      "Sensibilite",   -70.0f, -10.0f, 0.1f, 1.0f, -48.0f, "dB");
    addFloat  (layout, "stability", "Stabilite",      10.0f, 120.0f, 1.0f, 1.0f, 20.0f, "ms");
    addChoice (layout, "root",      "Tonique",        getNoteNames(), 0);
    // The default is found by name, so it survives a reordering of the scales. indexOf gives -1
    // for a missing name, which jmax turns into the first scale.
    addChoice (layout, "mode",      "Mode",           scaleNames, juce::jmax (0, scaleNames.indexOf ("Chromatique")));
    addFloat  (layout, "hold",      "Tenue",          0.0f, 100.0f, 1.0f, 1.0f, 60.0f, "%");
    addInt    (layout, "octave",    "Octave",        -5, 5, 0);
    addInt    (layout, "transpose", "Transposition", -12, 12, 0);
    addBool   (layout, "arpMode",   "Mode arpege",    false);
    addFloat  (layout, "glide",     "Glide",          0.0f, 500.0f, 1.0f, 0.5f, 40.0f, "ms");
    addFloat  (layout, "attack",    "Attaque",        0.001f, 3.0f, 0.001f, 0.35f, 0.005f, "s");
    addFloat  (layout, "release",   "Relache",        0.01f, 5.0f, 0.001f, 0.4f, 0.2f, "s");
    // The strong skew spreads out the low frequencies: the midpoint is 40 + 15960 * 0.5^4, about
    // 1037 Hz, where a linear range would give 8020 Hz.
    addFloat  (layout, "cutoff",    "Filtre",         40.0f, 16000.0f, 1.0f, 0.25f, 4000.0f, "Hz");
    addFloat  (layout, "reso",      "Resonance",      0.0f, 0.95f, 0.01f, 1.0f, 0.25f);
    addFloat  (layout, "dry",       "Voix (dry)",     0.0f, 1.0f, 0.01f, 1.0f, 0.0f);
    addBool   (layout, "dryOn",     "Voix en direct", false);
    addFloat  (layout, "volume",    "Volume",        -36.0f, 6.0f, 0.1f, 1.0f, -6.0f, "dB");
    addChoice (layout, "source",    "Source",         { "Synthe integre", "Plugin VST" }, 0);
    // The processor also uses this index to pick a row of synthPresets. It copies that row's
    // attack, release, cutoff and resonance only when the preset changes, so a new instance starts
    // from the defaults given above, not from preset 3's row.
    addChoice (layout, "preset",    "Preset",         getPresetNames(), 3);
    addInt    (layout, "midiCh",    "Canal MIDI",     1, 16, 1);
    addBool   (layout, "dynVel",    "Velocite dynamique", true);
    addBool   (layout, "metro",     "Metronome",      false);
    addBool   (layout, "micOn",     "Micro",          true);
    addChoice (layout, "engine",    "Mode",           { "Melodie", "Beatbox" }, 0);
    addFloat  (layout, "bbSens",    "Beatbox sensibilite", -70.0f, -10.0f, 0.1f, 1.0f, -24.0f, "dB");
    addInt    (layout, "bbCh",      "Beatbox canal MIDI", 1, 16, 10);
    addBool   (layout, "bbMidiOut", "Beatbox MIDI vers le DAW", false);
    addFloat  (layout, "bbHold",    "Beatbox anti-rebond", 0.0f, 200.0f, 1.0f, 1.0f, 130.0f, "ms");

    const int slotNotes[]  = { 36, 38, 42, 46, 39, 49 };
    const int slotSounds[] = { 0, 1, 2, 3, 4, 7 };
    // Ids count slots from 1 while the arrays, and the slot numbers in the processor, count from
    // 0. Slot 3 gives bbNote3 with note 42 and bbSound3 with sound 2, "Charley ferme".
    for (int slot = 1; slot <= 6; ++slot)
    {
        const auto n = juce::String (slot);
        addInt    (layout, "bbNote" + n,  "Beatbox note " + n, 0, 127, slotNotes[slot - 1]);
        addChoice (layout, "bbSound" + n, "Beatbox son " + n, getKitSoundNames(), slotSounds[slot - 1]);
        addChoice (layout, "bbKeep" + n,  "Beatbox garder " + n, getKeepRuleNames(), 0);
    }

    addBool   (layout, "soundOn",      "Son des notes",     true);
    addBool   (layout, "bpmSync",      "Sync tempo projet", true);
    addFloat  (layout, "bpm",          "Tempo",             40.0f, 240.0f, 0.1f, 1.0f, 120.0f, "BPM");
    addBool   (layout, "tempoFit",     "Recaler le tempo",  false);
    addChoice (layout, "quantizeGrid", "Quantize",          { "Off", "1/4", "1/8", "1/16" }, 0);

    return layout;
}

// Returns the value in its own unit, not scaled to 0..1: a choice gives its index and a bool 0 or
// 1, so "preset" reads 3 by default.
float plainParameterValue (const juce::AudioProcessorValueTreeState& parameters, juce::StringRef id)
{
    if (const auto* value = parameters.getRawParameterValue (id))
        return value->load();
    // Callers can't tell this from a real 0, so a misspelt id goes unnoticed.
    return 0.0f;
}
