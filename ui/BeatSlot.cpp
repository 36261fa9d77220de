/*
 * Sets up one slot's panel; slot must index the processor's slotNames.
 */
#include "BeatSlot.h"
#include "engine/TalvikProcessor.h"

BeatSlot::BeatSlot (TalvikProcessor& processorToShow, int slot)
    : PlaceholderView (processorToShow.slotNames[slot]), slotIndex (slot), processor (processorToShow)
{
}
