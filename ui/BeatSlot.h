#pragma once

#include "PlaceholderView.h"

class TalvikProcessor;

/** One beatbox sound slot: its name, note, sound, keep rule and teaching. Until the panel is
    built it stands with the slot's name. */
class BeatSlot : public PlaceholderView
{
public:
    BeatSlot (TalvikProcessor& processorToShow, int slot);

    /** Called by the editor's timer: the hit flash, learning state and name. */
    void refresh() {}

    const int slotIndex;
    std::function<void()> onChanged;

private:
    [[maybe_unused]] TalvikProcessor& processor;
};
