#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The nine kit sound names, index = drum sound type (the choices of bbSound1 .. bbSound6). */
juce::StringArray getKitSoundNames();

/** The six keep rules of a beatbox slot ("Tous" .. "Aucun"). */
juce::StringArray getKeepRuleNames();

/** Creates the processor's 50 parameters in their fixed order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** A parameter's plain value, or 0 when the layout has no parameter of that id. */
float plainParameterValue (const juce::AudioProcessorValueTreeState& parameters, juce::StringRef id);
