#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <vector>

/**
    Fixed-size lock-free queue with one writer (the audio thread) and one reader
    (the message thread). A queue of N slots holds at most N - 1 entries; a push into a
    full queue drops the new entry. Pushing never allocates or waits.
*/
template <typename Item, int Slots>
class CaptureFifo
{
public:
    CaptureFifo() { items.fill (Item {}); }

    /** Audio thread: appends one entry, or drops it when the queue is full. Returns false when dropped. */
    bool push (const Item& item) noexcept
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);
        if (size1 + size2 < 1)
            return false;
        items[(size_t) (size1 > 0 ? start1 : start2)] = item;
        fifo.finishedWrite (1);
        return true;
    }

    /** Message thread: moves every entry queued at the moment of the call to the end of a list. */
    void drainInto (std::vector<Item>& list)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
        list.insert (list.end(), items.begin() + start1, items.begin() + start1 + size1);
        list.insert (list.end(), items.begin() + start2, items.begin() + start2 + size2);
        fifo.finishedRead (size1 + size2);
    }

    int getNumReady() const noexcept { return fifo.getNumReady(); }
    static constexpr int capacity() noexcept { return Slots - 1; }

private:
    juce::AbstractFifo fifo { Slots };
    std::array<Item, (size_t) Slots> items;
};
