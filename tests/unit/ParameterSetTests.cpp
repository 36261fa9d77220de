/*
 * Compares the parameters the processor publishes with a hand-written table, then checks how plain
 * values are stored and how a host finds parameters by name. The table and the processor's list
 * are matched by index, so the order of the table entries is part of what is tested. Small builder
 * functions fill in what a kind of parameter implies, such as a step of 1 for whole numbers, and
 * the first test walks both lists together. Each test creates its own processor, so values set in
 * one cannot reach another.
 */
#include "engine/ParameterLayout.h"
#include "engine/TalvikProcessor.h"
#include "tests/unit/TestHelpers.h"

#include <gtest/gtest.h>


namespace
{
    enum class Kind { Float, Int, Bool, Choice };

    // The builders below fill this aggregate by position, so moving a field means changing the
    // four braced returns as well.
    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        Kind kind;
        // These are plain units (dB, ms, Hz or a choice index), not the normalised 0 to 1 that
        // hosts exchange. The test converts a parameter's default back to plain units before
        // comparing it.
        float start, end, step, skew, defaultValue;
        const char* label;
        // Stays empty for the kinds other than Choice, and is compared for Choice alone.
        juce::StringArray choices;
    };

    // A skew below 1 gives the low end more of the control's travel. Glide has range 0 to 500 and
    // skew 0.5, so the middle of the travel is 500 * 0.5^(1 / 0.5) = 125 ms.
    ExpectedParameter floatParam (const char* id, const char* name, float start, float end, float step, float skew,
                                  float def, const char* label = "")
    {
        return { id, name, Kind::Float, start, end, step, skew, def, label, {} };
    }
    ExpectedParameter intParam (const char* id, const char* name, int start, int end, int def)
    {
        return { id, name, Kind::Int, (float) start, (float) end, 1.0f, 1.0f, (float) def, "", {} };
    }
    // A switch is expected as a range from 0 to 1 with step 1, so its default becomes 0 or 1.
    ExpectedParameter boolParam (const char* id, const char* name, bool def)
    {
        return { id, name, Kind::Bool, 0.0f, 1.0f, 1.0f, 1.0f, def ? 1.0f : 0.0f, "", {} };
    }
    // The default is an index into choices, not a text.
    ExpectedParameter choiceParam (const char* id, const char* name, juce::StringArray choices, int def)
    {
        // The size has to be read before choices is moved into the result. The range ends at the
        // last index: twelve root notes give 0 to 11.
        const auto last = (float) (choices.size() - 1);
        return { id, name, Kind::Choice, 0.0f, last, 1.0f, 1.0f, (float) def, "", std::move (choices) };
    }

    // The entries must stand in the processor's own order. There are 27 in the first block, 3 for
    // each of the 6 beatbox slots and 5 at the end, which makes the 50 that the test asserts.
    std::vector<ExpectedParameter> expectedParameters()
    {
        // All six sound parameters share this list, and their value is an index into it. Inserting
        // an entry anywhere but at the end changes which sound an existing index selects.
        const juce::StringArray kit { "Kick", "Snare", "Charley ferme", "Charley ouvert", "Clap", "Tom", "Rimshot", "Cymbale", "Sample (WAV)" };
        const juce::StringArray keep { "Tous", "1 sur 2", "1 sur 2 decale", "1 sur 3", "1 sur 4", "Aucun" };
        std::vector<ExpectedParameter> list {
            floatParam ("gate", "Sensibilite", -70, -10, 0.1f, 1, -48, "dB"),
            floatParam ("stability", "Stabilite", 10, 120, 1, 1, 20, "ms"),
            choiceParam ("root", "Tonique", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0),
            choiceParam ("mode", "Mode", { "Majeur", "Mineur", "Penta majeure", "Penta mineure", "Blues", "Dorien",
                                           "Mixolydien", "Mineur harmonique", "Chromatique" }, 8),
            floatParam ("hold", "Tenue", 0, 100, 1, 1, 60, "%"),
            intParam ("octave", "Octave", -5, 5, 0),
            intParam ("transpose", "Transposition", -12, 12, 0),
            boolParam ("arpMode", "Mode arpege", false),
            floatParam ("glide", "Glide", 0, 500, 1, 0.5f, 40, "ms"),
            floatParam ("attack", "Attaque", 0.001f, 3, 0.001f, 0.35f, 0.005f, "s"),
            floatParam ("release", "Relache", 0.01f, 5, 0.001f, 0.4f, 0.2f, "s"),
            floatParam ("cutoff", "Filtre", 40, 16000, 1, 0.25f, 4000, "Hz"),
            floatParam ("reso", "Resonance", 0, 0.95f, 0.01f, 1, 0.25f),
            floatParam ("dry", "Voix (dry)", 0, 1, 0.01f, 1, 0),
            boolParam ("dryOn", "Voix en direct", false),
            floatParam ("volume", "Volume", -36, 6, 0.1f, 1, -6, "dB"),
            choiceParam ("source", "Source", { "Synthe integre", "Plugin VST" }, 0),
            choiceParam ("preset", "Preset", { "Pad - Warm", "Pad - Air", "Pad - Dark", "Lead - Saw", "Lead - Square", "Pluck",
                                               "Bass - Sub", "Bass - Reese", "Bass - Acid", "Keys - EP", "Organ", "Brass",
                                               "Strings", "Bell", "Lead - Soft", "Bass - Pluck", "Arp - Pluck" }, 3),
            intParam ("midiCh", "Canal MIDI", 1, 16, 1),
            boolParam ("dynVel", "Velocite dynamique", true),
            boolParam ("metro", "Metronome", false),
            boolParam ("micOn", "Micro", true),
            choiceParam ("engine", "Mode", { "Melodie", "Beatbox" }, 0),
            floatParam ("bbSens", "Beatbox sensibilite", -70, -10, 0.1f, 1, -24, "dB"),
            intParam ("bbCh", "Beatbox canal MIDI", 1, 16, 10),
            boolParam ("bbMidiOut", "Beatbox MIDI vers le DAW", false),
            floatParam ("bbHold", "Beatbox anti-rebond", 0, 200, 1, 1, 130, "ms"),
        };

        // The table keeps bare character pointers, so the IDs and names are spelled out as
        // literals, which live as long as the program. Text built inside the loop would be gone by
        // the time the test reads it.
        static const char* noteIds[]  = { "bbNote1", "bbNote2", "bbNote3", "bbNote4", "bbNote5", "bbNote6" };
        static const char* soundIds[] = { "bbSound1", "bbSound2", "bbSound3", "bbSound4", "bbSound5", "bbSound6" };
        static const char* keepIds[]  = { "bbKeep1", "bbKeep2", "bbKeep3", "bbKeep4", "bbKeep5", "bbKeep6" };
        static const char* noteNames[]  = { "Beatbox note 1", "Beatbox note 2", "Beatbox note 3", "Beatbox note 4", "Beatbox note 5", "Beatbox note 6" };
        static const char* soundNames[] = { "Beatbox son 1", "Beatbox son 2", "Beatbox son 3", "Beatbox son 4", "Beatbox son 5", "Beatbox son 6" };
        static const char* keepNames[]  = { "Beatbox garder 1", "Beatbox garder 2", "Beatbox garder 3", "Beatbox garder 4", "Beatbox garder 5", "Beatbox garder 6" };
        const int notes[] = { 36, 38, 42, 46, 39, 49 };
        // Indexes into kit. The last slot starts on 7, "Cymbale", rather than on the next free
        // index.
        const int sounds[] = { 0, 1, 2, 3, 4, 7 };
        for (int s = 0; s < 6; ++s)
        {
            // The three parameters of a slot stay together, so slot 2 takes the zero-based
            // positions 30, 31 and 32 instead of the six notes coming first.
            list.push_back (intParam (noteIds[s], noteNames[s], 0, 127, notes[s]));
            list.push_back (choiceParam (soundIds[s], soundNames[s], kit, sounds[s]));
            list.push_back (choiceParam (keepIds[s], keepNames[s], keep, 0));
        }

        list.push_back (boolParam ("soundOn", "Son des notes", true));
        list.push_back (boolParam ("bpmSync", "Sync tempo projet", true));
        list.push_back (floatParam ("bpm", "Tempo", 40, 240, 0.1f, 1, 120, "BPM"));
        list.push_back (boolParam ("tempoFit", "Recaler le tempo", false));
        list.push_back (choiceParam ("quantizeGrid", "Quantize", { "Off", "1/4", "1/8", "1/16" }, 0));
        return list;
    }
}

TEST (ParameterSet, EveryParameterHasItsIdOrderRangeDefaultLabelAndChoices)
{
    TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
    const auto& params = processor.getParameters();
    const auto expected = expectedParameters();
    // Both sizes are asserted before the loop, since it uses one index for both lists. A parameter
    // added to the processor needs a table entry and a new count here.
    ASSERT_EQ (expected.size(), 50u);
    ASSERT_EQ (params.size(), 50);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (juce::String ("parameter #") + juce::String ((int) i + 1) + " " + e.id);
        // The range, ID and version hint belong to the ranged type, so a failed cast must end the
        // test before the pointer is used.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), e.id);
        // JUCE lets the version hint influence the order of parameters in Audio Units, so changing
        // it can move a parameter there even though its ID stays the same.
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getName (100), e.name);
        EXPECT_EQ (ranged->getLabel(), e.label);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        EXPECT_FLOAT_EQ (range.interval, e.step);
        EXPECT_FLOAT_EQ (range.skew, e.skew);
        // The default is held normalised. Converting it back through a skewed range leaves a small
        // float error, hence the tolerance.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), e.defaultValue, 1.0e-5f);
        // The raw value must already hold the default in plain units, before anything has been set
        // or prepared.
        EXPECT_NEAR (processor.parameters.getRawParameterValue (e.id)->load(), e.defaultValue, 1.0e-5f);

        // The four parameter classes are siblings, so a cast to the wrong one gives null. This
        // catches, for example, a Choice turned into an Int with the same range.
        switch (e.kind)
        {
            case Kind::Float:  EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr); break;
            case Kind::Int:    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (ranged), nullptr); break;
            case Kind::Bool:   EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr); break;
            case Kind::Choice:
                if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged))
                    EXPECT_EQ (choice->choices, e.choices);
                else
                    ADD_FAILURE() << "not a choice parameter";
                break;
        }

        if (e.kind == Kind::Float) // every float default lies on its step
        {
            // The distance from the start is counted in steps: for the gate, (-48 + 70) / 0.1 =
            // 220. A default between two steps would shift as soon as it was snapped.
            const double steps = (e.defaultValue - e.start) / e.step;
            EXPECT_NEAR (steps, std::round (steps), 1.0e-3);
        }
    }
}

TEST (ParameterSet, SetParameterValueSnapsClampsAndIgnoresUnknownIds)
{
    TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());

    struct Case { const char* id; float plain; float stored; };
    // Snapping counts from the start of the range. The gate's -33.33 lies 366.7 steps above -70,
    // so it goes to step 367, which is -33.3; values outside the range land on the nearer end.
    const Case cases[] = {
        { "cutoff", 4000.4f, 4000.0f },
        { "cutoff", 20000.0f, 16000.0f },
        { "gate", -80.0f, -70.0f },
        { "gate", -33.33f, -33.3f },
        { "octave", 9.0f, 5.0f },
        { "midiCh", 0.0f, 1.0f },
        { "mode", 2.0f, 2.0f },
        { "dryOn", 1.0f, 1.0f },
        { "bpm", 133.37f, 133.4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        processor.setParameterValue (c.id, c.plain);
        EXPECT_NEAR (processor.parameters.getRawParameterValue (c.id)->load(), c.stored, 1.0e-3f);
    }

    processor.setParameterValue ("gate", -12.0f);
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("gate")->load(), -12.0f, 1.0e-4f);

    // Unknown IDs and unusable values change nothing and notify nobody.
    struct CountingListener : juce::AudioProcessorListener
    {
        int changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } listener;
    // Added after the valid changes above, so the counter sees just the calls that must be
    // ignored.
    processor.addListener (&listener);
    // The snapshot is taken late for the same reason. Nothing should be written from here on, so
    // the later comparison can be exact.
    juce::Array<float> before;
    for (auto* p : processor.getParameters())
        before.add (p->getValue());

    // IDs are case-sensitive: "cutoff" exists, but "Cutoff" counts as unknown.
    processor.setParameterValue ("Cutoff", 100.0f);
    processor.setParameterValue ("nope", 1.0f);
    processor.setParameterValue ("", 1.0f);
    processor.setParameterValue (nullptr, 1.0f);
    // The ID is valid here and the value is not. NaN compares false with both ends of a range, so
    // clamping by comparison would not stop it.
    processor.setParameterValue ("cutoff", std::numeric_limits<float>::quiet_NaN());

    EXPECT_EQ (listener.changes, 0);
    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_EQ (processor.getParameters()[i]->getValue(), before[i]);
    // The listener was declared after the processor and is destroyed first, so it has to be
    // removed before the processor is left with a dangling pointer.
    processor.removeListener (&listener);
}

TEST (ParameterSet, HostSeesModeTwiceAndMicroOnce)
{
    TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
    juce::StringArray names;
    for (auto* p : processor.getParameters())
        names.add (p->getName (100));

    // The parameters "mode" (index 3) and "engine" (index 22) show the same name, so a lookup by
    // name finds the scale first. Code that needs the engine must go by ID.
    EXPECT_EQ (names.indexOf ("Mode"), 3);
    // The second argument keeps the search case-sensitive and the third is the index to start
    // from, just past the first match.
    EXPECT_EQ (names.indexOf ("Mode", false, 4), 22);
    EXPECT_EQ (names.indexOf ("Micro"), 21);
    EXPECT_EQ (names.indexOf ("Micro", false, 22), -1);
}
