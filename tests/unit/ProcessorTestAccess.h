#pragma once

#include "engine/TalvikProcessor.h"

/** Reaches the processor's private framework callbacks from tests. */
struct TalvikProcessorTestAccess
{
    static void parameterChanged (TalvikProcessor& p, const juce::String& id, float value) { p.parameterChanged (id, value); }
    static bool isUpdatePending (TalvikProcessor& p) { return p.isUpdatePending(); }
    static void handleUpdateNowIfNeeded (TalvikProcessor& p) { p.handleUpdateNowIfNeeded(); }
    /** Runs `call` on the audio thread between the block's start and its try of the instrument lock. */
    static void setBeforeInstrumentLock (TalvikProcessor& p, void (*call) (void*), void* context)
    {
        p.beforeInstrumentLock.call = call;
        p.beforeInstrumentLock.context = context;
    }
    /** The name of a project's instrument kept unopened (empty when there is none). */
    static juce::String unopenedInstrumentName (const TalvikProcessor& p)
    {
        const juce::ScopedLock lock (p.pendingLock);
        return p.unopenedInstrument ? p.unopenedInstrument->description.name : juce::String();
    }
    static bool synthHoldsNotes (const TalvikProcessor& p) { return ! p.synthNotes.isEmpty(); }
    /** Whether any sound source still holds a note that no note-off has reached. */
    static bool aSourceHoldsANote (const TalvikProcessor& p) { return ! p.synthNotes.isEmpty() || ! p.hostedNotes.isEmpty(); }
};
