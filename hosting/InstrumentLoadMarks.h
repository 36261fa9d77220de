#pragma once

#include <juce_core/juce_core.h>

/**
    Guards the opening of a hosted instrument's plug-in file the way the scan guards its probes:
    the file is marked on disk before its code runs and unmarked once it is open. A mark still
    there at the next opening means the file took the process down (a crash, or a hang the user
    ended), and from then on the file is refused, with a French reason, until its modification
    time or its size changes. Message thread only.
*/
class InstrumentLoadMarks
{
public:
    /** `marksFile` is the settings folder's file; an empty one marks nothing and refuses nothing. */
    explicit InstrumentLoadMarks (juce::File marksFile);

    /** The mark around one opening, removed when it goes. */
    class Opening
    {
    public:
        Opening() = default;
        Opening (Opening&& other) noexcept;
        Opening& operator= (Opening&&) = delete;
        ~Opening();
        explicit operator bool() const noexcept { return allowed; }

    private:
        friend class InstrumentLoadMarks;
        Opening (InstrumentLoadMarks* owner, juce::String path);
        InstrumentLoadMarks* owner = nullptr;
        juce::String path;
        bool allowed = false;
    };

    /** Marks `plugin` as being opened; a false Opening, with `error` set, when an earlier
        opening of this very file took the process down. */
    Opening open (const juce::File& plugin, juce::String& error);

    /** The mark file, and the refused files it keeps at most (the oldest go first). */
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;
    static constexpr int maxRefusedFiles = 64;

    /** Time and size of a plug-in: a file's own, or for a bundle folder the newest time and
        the total size of the files in it. */
    struct Signature
    {
        juce::int64 time = 0, size = 0;
        bool operator== (const Signature& o) const noexcept { return time == o.time && size == o.size; }
    };
    static Signature signatureOf (const juce::File& plugin);

private:
    struct Entry { juce::String path; Signature signature; };

    void read();
    void write() const;
    void finish (const juce::String& path);

    juce::File marksFile;
    juce::Array<Entry> refused, opening;
};
