/*
 * Converts the plug-in's state to and from the binary block a host stores: a short header followed
 * by XML. Writing copies the parameter tree and adds the instrument, beatbox and take as child
 * elements, with the MIDI output spec as an attribute. Reading checks the header, parses the text
 * through `GuardedXml` and rebuilds each part on its own, so a missing part stays unset without
 * spoiling the others. The readers distrust every field: numbers are range-checked, lists are
 * bounded, and unreadable entries are skipped or replaced by defaults.
 */
#include "engine/state/HostState.h"
#include "engine/state/GuardedXml.h"

#include <charconv>
#include <cmath>
#include <string>

namespace
{
    constexpr juce::uint32 binaryMagic = 0x21324356;
    constexpr double longestTakeSec = 24.0 * 3600.0;

    // The block is four bytes of magic, four bytes of text length, both little-endian, then the
    // text. Nine bytes is thus the smallest block that holds any text.
    std::unique_ptr<juce::XmlElement> unwrap (const void* data, int size)
    {
        if (data == nullptr || size < 9)
            return nullptr;
        const auto* bytes = static_cast<const juce::uint8*> (data);
        if (juce::ByteOrder::littleEndianInt (bytes) != binaryMagic)
            return nullptr;
        const auto announced = juce::ByteOrder::littleEndianInt (bytes + 4);
        // The announced length is capped by the bytes really present: a 108-byte block announcing
        // 5000 yields 100. The comparison is unsigned, so a huge announced value cannot turn
        // negative before it is capped.
        const auto length = (int) juce::jmin ((juce::uint32) (size - 8), announced);
        if (length <= 0)
            return nullptr;

        return GuardedXml::parse (reinterpret_cast<const char*> (bytes + 8), (size_t) length, HostStateFormat::maxNestingDepth);
    }

    //==============================================================================
    /** A finite decimal number, the whole text (an optional sign, digits, a point, an exponent);
        nothing for anything else. The framework's number parser adds exponent digits into an
        int, which a hostile exponent overflows, so the text is bounded to what the writer ever
        makes and read by the standard library's reader, which reports a value out of range. */
    std::optional<double> readDecimal (const juce::String& field)
    {
        constexpr int longestWritten = 64;
        const auto text = field.trim();
        if (text.isEmpty() || text.length() > longestWritten || ! text.containsOnly ("0123456789+-.eE"))
            return std::nullopt;
        const std::string bytes = text.toStdString();
        const char* begin = bytes.data();
        const char* end = begin + bytes.size();
        // `std::from_chars` does not accept a leading plus, so it is skipped here. "+-5" keeps its
        // plus and is refused, where skipping it would have let it pass as -5.
        if (*begin == '+' && end - begin > 1 && begin[1] != '-')
            ++begin;
        double value = 0.0;
        const auto result = std::from_chars (begin, end, value, std::chars_format::general);
        // The end pointer must reach the end of the text: "1.5e" stops after 1.5 and is refused,
        // not read as 1.5.
        if (result.ec != std::errc() || result.ptr != end || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    /** A finite number from an attribute; `fallback` when absent, unreadable or outside [low, high]. */
    double readNumber (const juce::XmlElement& element, const char* name, double fallback, double low, double high)
    {
        if (! element.hasAttribute (name))
            return fallback;
        const auto value = readDecimal (element.getStringAttribute (name));
        return value && *value >= low && *value <= high ? *value : fallback;
    }

    /** A whole number of at most six digits (with a sign); nothing for anything else. */
    std::optional<int> readWholeNumber (const juce::String& field)
    {
        const auto text = field.trim();
        const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
        // Six digits keep the value within 999999, so the conversion below cannot overflow an int.
        if (digits.isEmpty() || digits.length() > 6 || ! digits.containsOnly ("0123456789"))
            return std::nullopt;
        return text.getIntValue();
    }

    std::optional<double> readSeconds (const juce::String& field)
    {
        const auto value = readDecimal (field);
        if (! value || *value < 0.0 || *value > longestTakeSec)
            return std::nullopt;
        return value;
    }

    //==============================================================================
    void writeInstrument (const HostState::Instrument& instrument, juce::XmlElement& root)
    {
        auto* hosted = root.createNewChildElement ("HOSTED");
        // The parent element takes ownership of the released description.
        hosted->addChildElement (instrument.description.createXml().release());
        hosted->setAttribute ("state", instrument.state.toBase64Encoding());
        hosted->setAttribute ("active", instrument.active ? "1" : "0");
    }

    HostState::Instrument readInstrument (const juce::XmlElement& hosted)
    {
        HostState::Instrument instrument;
        // A description that does not load is cleared, so no half-filled one remains; the state
        // and the active flag are still read.
        if (auto* description = hosted.getFirstChildElement())
            if (! instrument.description.loadFromXml (*description))
                instrument.description = {};
        // `hasState` records whether decoding succeeded; on failure the block is emptied so that
        // partial data is not kept.
        instrument.hasState = HostStateFormat::decodeMemoryBlock (hosted.getStringAttribute ("state"), instrument.state);
        if (! instrument.hasState)
            instrument.state.reset();
        // An instrument without the attribute counts as active.
        instrument.active = ! hosted.hasAttribute ("active") || hosted.getBoolAttribute ("active");
        return instrument;
    }

    void writeBeatbox (const HostState::Beatbox& beatbox, juce::XmlElement& root)
    {
        auto* element = root.createNewChildElement ("BEATBOX");
        element->setAttribute ("examples", beatbox.examples);
        // Names that are unset become an empty text. `split` turns that into a single part, not
        // six, so they come back as unset.
        element->setAttribute ("names", HostStateFormat::joinEscaped (beatbox.names.value_or (juce::StringArray())));
        juce::StringArray samples;
        for (const auto& path : beatbox.samplePaths)
            samples.add (path);
        element->setAttribute ("samples", HostStateFormat::joinEscaped (samples));
        // Tells `readBeatbox` that the lists use backslash escapes; without this mark they are
        // split at every bar.
        element->setAttribute ("escaped", "1");
    }

    HostState::Beatbox readBeatbox (const juce::XmlElement& element)
    {
        HostState::Beatbox beatbox;
        const bool escaped = element.getBoolAttribute ("escaped");
        beatbox.examples = element.getStringAttribute ("examples");
        const auto names = HostStateFormat::split (element.getStringAttribute ("names"), escaped);
        // Names are taken only as a full set of six; with any other count they stay unset. Sample
        // paths are instead cut off after the sixth.
        if (names.size() == 6)
            beatbox.names = names;
        const auto samples = HostStateFormat::split (element.getStringAttribute ("samples"), escaped);
        for (int i = 0; i < juce::jmin (6, samples.size()); ++i)
            beatbox.samplePaths.push_back (samples[i]);
        return beatbox;
    }

    void writeTake (const HostState::TakePart& take, juce::XmlElement& root)
    {
        auto* element = root.createNewChildElement ("TAKE");
        element->setAttribute ("bpm", take.bpm);
        element->setAttribute ("dur", take.lengthSec);
        element->setAttribute ("bar", take.barOffset);
        element->setAttribute ("file", take.midiFilePath);

        juce::String notes;
        // A guess at the size of one event, made to avoid regrowing the string; longer events
        // still fit because it grows on demand.
        notes.preallocateBytes (take.events.size() * 40);
        for (size_t i = 0; i < take.events.size(); ++i)
        {
            const auto& e = take.events[i];
            if (i > 0)
                notes << ";";
            // Times keep four decimals, a tenth of a millisecond. An unmuted note 60 from 0.5 s to
            // 0.75 s with velocity 100 and slot -1 becomes "0.5000,0.7500,60,100,-1,0".
            // `readEvent` relies on this field order.
            notes << juce::String (e.startSec, 4) << "," << juce::String (e.endSec, 4) << "," << e.note << ","
                  << e.velocity << "," << e.slot << "," << (e.muted ? 1 : 0);
        }
        element->setAttribute ("notes", notes);
    }

    /** One event of "notes"; nothing for a part that is not six readable fields. Notes outside
        0..127, slots outside -1..5 and times out of order are dropped, velocities clamped. */
    std::optional<NoteEvent> readEvent (const juce::String& part)
    {
        const auto fields = juce::StringArray::fromTokens (part, ",", {});
        if (fields.size() != 6)
            return std::nullopt;
        const auto start = readSeconds (fields[0]), end = readSeconds (fields[1]);
        const auto note = readWholeNumber (fields[2]), velocity = readWholeNumber (fields[3]);
        const auto slot = readWholeNumber (fields[4]), muted = readWholeNumber (fields[5]);
        if (! start || ! end || ! note || ! velocity || ! slot || ! muted || *end < *start
            || *note < 0 || *note > 127 || *slot < -1 || *slot > 5)
            return std::nullopt;

        // Every field has been checked by now. An event whose end equals its start is kept, and a
        // velocity of 0 becomes 1.
        NoteEvent event;
        event.startSec = *start;
        event.endSec = *end;
        event.note = *note;
        event.velocity = juce::jlimit (1, 127, *velocity);
        event.slot = *slot;
        event.muted = *muted != 0;
        return event;
    }

    HostState::TakePart readTake (const juce::XmlElement& element)
    {
        HostState::TakePart take;
        // A tempo outside the range falls back to 120 rather than to the nearest limit; the lower
        // limit keeps it above zero.
        take.bpm = readNumber (element, "bpm", 120.0, 1.0e-3, 1000.0);
        take.lengthSec = readNumber (element, "dur", 0.0, 0.0, longestTakeSec);
        take.barOffset = readNumber (element, "bar", 0.0, -longestTakeSec, longestTakeSec);
        take.midiFilePath = element.getStringAttribute ("file");

        const auto notes = element.getStringAttribute ("notes");
        int begin = 0;
        // Scans for one separator at a time, so reading stops as soon as the event limit is
        // reached. Parts that `readEvent` refuses do not count towards the limit.
        while (begin <= notes.length() && (int) take.events.size() < HostStateFormat::maxTakeEvents)
        {
            int end = notes.indexOfChar (begin, ';');
            if (end < 0)
                end = notes.length();
            if (auto event = readEvent (notes.substring (begin, end)))
                take.events.push_back (*event);
            // Steps past the separator. For the last part `end` is the text length, so `begin`
            // passes it and the loop ends.
            begin = end + 1;
        }
        return take;
    }

    /** The parameter state without the other parts: only "PARAM" children, each id once,
        each with a finite value. */
    std::unique_ptr<juce::XmlElement> readParameters (const juce::XmlElement& root)
    {
        auto parameters = std::make_unique<juce::XmlElement> (root.getTagName());
        // The port spec is left out because `read` keeps it in its own field.
        for (int i = 0; i < root.getNumAttributes(); ++i)
            if (root.getAttributeName (i) != "vmidi")
                parameters->setAttribute (root.getAttributeName (i), root.getAttributeValue (i));

        juce::StringArray seen;
        for (auto* child : root.getChildIterator())
        {
            if (! child->hasTagName ("PARAM"))
                continue;
            const auto id = child->getStringAttribute ("id");
            // NaN stands for a value that is absent, unreadable or out of range, and the finite
            // test below then skips the entry.
            const double value = readNumber (*child, "value", std::nan (""), -1.0e9, 1.0e9);
            if (id.isEmpty() || seen.contains (id) || ! std::isfinite (value))
                continue;
            // Remembered only once accepted: the first valid entry of an id wins, and a broken one
            // does not block a later good one.
            seen.add (id);
            auto* copy = parameters->createNewChildElement ("PARAM");
            copy->setAttribute ("id", id);
            copy->setAttribute ("value", value);
        }
        return parameters;
    }
}

//==============================================================================
bool HostState::TakePart::isBeatbox() const
{
    // One event with a slot is enough; a take without events is not a beatbox take.
    for (const auto& e : events)
        if (e.slot >= 0)
            return true;
    return false;
}

namespace HostStateFormat
{
    void write (const HostState& state, juce::MemoryBlock& destination)
    {
        // Without parameters nothing is written and `destination` keeps its old content.
        if (state.parameters == nullptr)
            return;

        // Works on a deep copy, so the caller's parameter tree is not changed by the parts added
        // below.
        juce::XmlElement root (*state.parameters);
        // Removes a spec the parameter tree may already carry; otherwise an empty `midiOutputSpec`
        // would leave the old one in place.
        root.removeAttribute ("vmidi");
        if (state.midiOutputSpec.isNotEmpty())
            root.setAttribute ("vmidi", state.midiOutputSpec);
        if (state.instrument)
            writeInstrument (*state.instrument, root);
        writeBeatbox (state.beatbox.value_or (HostState::Beatbox()), root);
        // An empty take is not written, so it reads back as no take at all.
        if (state.take && ! state.take->events.empty())
            writeTake (*state.take, root);

        destination.reset();
        juce::AudioProcessor::copyXmlToBinary (root, destination);
    }

    std::optional<HostState> read (const void* data, int sizeInBytes)
    {
        // Only a block that cannot be unwrapped or parsed makes the whole read fail.
        const auto root = unwrap (data, sizeInBytes);
        if (root == nullptr)
            return std::nullopt;

        HostState state;
        if (auto* hosted = root->getChildByName ("HOSTED"))
            state.instrument = readInstrument (*hosted);
        state.midiOutputSpec = root->getStringAttribute ("vmidi");
        if (auto* beatbox = root->getChildByName ("BEATBOX"))
            state.beatbox = readBeatbox (*beatbox);
        if (auto* take = root->getChildByName ("TAKE"))
            state.take = readTake (*take);
        // With another root tag the parameters stay null while the other parts are still returned,
        // so callers must test the pointer.
        if (root->hasTagName ("PARAMS"))
            state.parameters = readParameters (*root);
        return state;
    }

    juce::String joinEscaped (const juce::StringArray& parts)
    {
        juce::StringArray escaped;
        // Backslashes are doubled first; in the other order, those added in front of bars would be
        // doubled too. The part a|b\c becomes a\|b\\c.
        for (const auto& part : parts)
            escaped.add (part.replace ("\\", "\\\\").replace ("|", "\\|"));
        return escaped.joinIntoString ("|");
    }

    juce::StringArray split (const juce::String& text, bool escaped)
    {
        juce::StringArray parts;
        if (! escaped)
        {
            parts.addTokens (text, "|", {});
            return parts;
        }

        // Working on bytes is sound because neither the bar nor the backslash can occur inside a
        // multi-byte UTF-8 character.
        const std::string bytes = text.toStdString();
        std::string current;
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            const char c = bytes[i];
            // A backslash escapes only a backslash or a bar; before anything else, or at the very
            // end, it stands for itself.
            if (c == '\\' && i + 1 < bytes.size() && (bytes[i + 1] == '\\' || bytes[i + 1] == '|'))
            {
                current += bytes[++i];
            }
            else if (c == '|')
            {
                parts.add (juce::String::fromUTF8 (current.data(), (int) current.size()));
                current.clear();
            }
            else
            {
                current += c;
            }
        }
        // The last part has no bar after it and is added here, so even an empty text gives one
        // empty part.
        parts.add (juce::String::fromUTF8 (current.data(), (int) current.size()));
        return parts;
    }

    bool decodeMemoryBlock (const juce::String& text, juce::MemoryBlock& result)
    {
        const int dot = text.indexOfChar ('.');
        // The text must start with a byte count of one to ten digits followed by a point, which
        // also keeps the count well inside 64 bits.
        if (dot <= 0 || dot > 10 || ! text.substring (0, dot).containsOnly ("0123456789"))
            return false;
        const auto announced = text.substring (0, dot).getLargeIntValue();
        // The characters after the point limit the believable count: four of them allow up to 4 *
        // 6 / 8 + 1 = 4 bytes, so an announced 1000 is refused before anything is allocated.
        const auto characters = (juce::int64) text.length() - dot - 1;
        // Six bits per character: a count beyond that is a lie that would allocate for nothing.
        if (announced > (characters * 6) / 8 + 1)
            return false;
        return result.fromBase64Encoding (text);
    }
}
