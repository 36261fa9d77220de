#pragma once

// Plays a signal through a processor block by block, as a host's audio callback does, for the
// tests that feed it a voice, a beat or silence and look at each block's output and MIDI.

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>

/** What a feed plays: one signal on every channel, a signal channel by channel, or silence. */
class FeedSignal
{
public:
    static FeedSignal silence (int length) { return FeedSignal (nullptr, nullptr, length); }

    /** `samples` on every channel; silence where `samples` is null. */
    static FeedSignal mono (const float* samples, int length) { return FeedSignal (samples, nullptr, length); }

    /** One channel of `audio` on every channel. */
    static FeedSignal mono (const juce::AudioBuffer<float>& audio, int channel = 0)
    {
        return FeedSignal (audio.getReadPointer (channel), nullptr, audio.getNumSamples());
    }

    /** `audio` channel by channel, its last channel repeated on any further one. */
    static FeedSignal channels (const juce::AudioBuffer<float>& audio) { return FeedSignal (nullptr, &audio, audio.getNumSamples()); }

    int length() const { return total; }

    /** Writes `count` samples from `position` into the start of every channel of `block`. */
    void copyInto (juce::AudioBuffer<float>& block, int position, int count) const
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
            if (multi != nullptr)
                block.copyFrom (c, 0, *multi, juce::jmin (c, multi->getNumChannels() - 1), position, count);
            else if (single != nullptr)
                block.copyFrom (c, 0, single + position, count);
            else
                block.clear (c, 0, count);
    }

private:
    FeedSignal (const float* one, const juce::AudioBuffer<float>* several, int length)
        : single (one), multi (several), total (length) {}

    const float* single;
    const juce::AudioBuffer<float>* multi;
    int total;
};

/** How a feed cuts the signal into blocks and what host MIDI it gives each one. */
struct BlockFeed
{
    explicit BlockFeed (int size) : blockSize (size) {}

    /** A block wider than stereo, for an instrument with more channels. */
    BlockFeed& withChannels (int count) { channels = count; return *this; }
    /** The last block as long as the others, filled out with silence (the signal's tail otherwise). */
    BlockFeed& lastBlockWhole() { last = Last::whole; return *this; }
    /** Whole blocks only: a tail shorter than a block is not played. */
    BlockFeed& wholeBlocksOnly() { last = Last::dropped; return *this; }
    /** Host MIDI for each block, given its empty buffer and the block's first sample. */
    BlockFeed& withHostMidi (std::function<void (juce::MidiBuffer&, int position)> fill) { hostMidi = std::move (fill); return *this; }

    enum class Last { shorter, whole, dropped };

    int blockSize;
    int channels = 2;
    Last last = Last::shorter;
    std::function<void (juce::MidiBuffer&, int)> hostMidi;
};

/** Plays `signal` through `processor` in the blocks `feed` describes. After each block,
    `afterBlock` gets the block's output, the MIDI the processor left in it and the block's first
    sample, counted from the signal's start. */
inline void feedBlocks (juce::AudioProcessor& processor, const FeedSignal& signal, const BlockFeed& feed,
                        const std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&, int)>& afterBlock = {})
{
    juce::AudioBuffer<float> buffer (feed.channels, feed.blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);   // room for what a busy block sends, as a host's buffer has
    for (int position = 0; position < signal.length(); position += feed.blockSize)
    {
        const int left = signal.length() - position;
        if (left < feed.blockSize && feed.last == BlockFeed::Last::dropped)
            break;
        const int n = feed.last == BlockFeed::Last::whole ? feed.blockSize : juce::jmin (feed.blockSize, left);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), feed.channels, n);
        block.clear();
        signal.copyInto (block, position, juce::jmin (n, left));
        midi.clear();
        if (feed.hostMidi)
            feed.hostMidi (midi, position);
        processor.processBlock (block, midi);
        if (afterBlock)
            afterBlock (block, midi, position);
    }
}
