#pragma once

#include "engine/TalvikProcessor.h"

/** Reaches the processor's private framework callbacks from tests. */
struct TalvikProcessorTestAccess
{
    static void parameterChanged (TalvikProcessor& p, const juce::String& id, float value) { p.parameterChanged (id, value); }
    static bool isUpdatePending (TalvikProcessor& p) { return p.isUpdatePending(); }
    static void handleUpdateNowIfNeeded (TalvikProcessor& p) { p.handleUpdateNowIfNeeded(); }
    /** Whether any sound source still holds a note that no note-off has reached. */
    static bool aSourceHoldsANote (const TalvikProcessor& p) { return ! p.synthNotes.isEmpty() || ! p.hostedNotes.isEmpty(); }
};
