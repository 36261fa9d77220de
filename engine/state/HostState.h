#pragma once

#include "engine/NoteEvent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <optional>
#include <vector>

/**
    What one instance keeps in the host's project, as plain records: the processor copies its
    parts in (or applies them) and `HostStateFormat` turns them into bytes and back without
    touching the processor. A part that an engine adds is one more record here, written and
    read by one more pair of functions in HostState.cpp.
*/
struct HostState
{
    /** The parameter state as the framework writes it: "PARAMS" with one "PARAM" per parameter. */
    std::unique_ptr<juce::XmlElement> parameters;

    struct Instrument
    {
        juce::PluginDescription description;
        juce::MemoryBlock state;      // the instrument's own state; empty when none was saved
        bool hasState = false;
        bool active = true;           // `source` plays the instrument
    };
    std::optional<Instrument> instrument;

    /** "auto", "existing:<identifier>", or empty for no port. */
    juce::String midiOutputSpec;

    struct Beatbox
    {
        juce::String examples;
        std::optional<juce::StringArray> names;         // six, or absent
        std::vector<juce::String> samplePaths;          // at most six, "" for a slot without a sample
    };
    std::optional<Beatbox> beatbox;

    struct TakePart
    {
        std::vector<NoteEvent> events;
        double bpm = 120.0;
        double lengthSec = 0.0;
        double barOffset = 0.0;
        juce::String midiFilePath;
        bool isBeatbox() const;
    };
    std::optional<TakePart> take;
};

/**
    The host-state block: the framework's binary wrapper around one XML element. The reader
    treats the bytes as outside input: it refuses what the wrapper does not frame, XML nested
    deeper than the format ever is, and memory-block texts that announce more bytes than
    they hold; numbers that are not finite or out of range fall back to their defaults, and
    only the first of each child counts.
*/
namespace HostStateFormat
{
    void write (const HostState& state, juce::MemoryBlock& destination);
    std::optional<HostState> read (const void* data, int sizeInBytes);

    /** Joins with "|", escaping "|" and "\" inside the parts; `split` undoes it. A text
        written before escaping existed is split plainly (`escaped` false). */
    juce::String joinEscaped (const juce::StringArray& parts);
    juce::StringArray split (const juce::String& text, bool escaped);

    /** The framework's memory-block text, checked: false for a text that is not one or that
        announces more bytes than it carries. */
    bool decodeMemoryBlock (const juce::String& text, juce::MemoryBlock& result);

    constexpr int maxNestingDepth = 16;
    constexpr int maxTakeEvents = 100000;
}
