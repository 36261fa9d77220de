#include "hosting/InstrumentLoadMarks.h"
#include "engine/state/GuardedXml.h"
#include "platform/PluginFolders.h"

#include <mutex>
#include <set>

namespace
{
    // Openings under way in this process: their marks on disk are no sign of a crash. A
    // plug-in that runs the message loop while it opens can start another opening meanwhile.
    std::mutex inFlightMutex;
    std::multiset<juce::String> inFlight;

    bool isInFlight (const juce::String& path)
    {
        const std::lock_guard<std::mutex> lock (inFlightMutex);
        return inFlight.count (path) > 0;
    }

    constexpr int maxBundleEntries = 4096;
}

InstrumentLoadMarks::InstrumentLoadMarks (juce::File file) : marksFile (std::move (file)) {}

InstrumentLoadMarks::Signature InstrumentLoadMarks::signatureOf (const juce::File& plugin)
{
    Signature s;
    if (plugin == juce::File())
        return s;
    if (! plugin.isDirectory())
        return { PluginFolders::lastWriteTimeMs (plugin), plugin.getSize() };

    int entries = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (plugin, true, "*", juce::File::findFiles))
    {
        if (++entries > maxBundleEntries)
            break;
        s.time = juce::jmax (s.time, PluginFolders::lastWriteTimeMs (entry.getFile()));
        s.size += entry.getFileSize();
    }
    return s;
}

void InstrumentLoadMarks::read()
{
    refused.clear();
    opening.clear();
    if (marksFile == juce::File() || ! marksFile.existsAsFile())
        return;

    // Anyone may have written it: what does not read as marks marks nothing.
    const auto xml = GuardedXml::parseFile (marksFile, maxFileBytes, 4);
    if (xml == nullptr || ! xml->hasTagName ("INSTRUMENTLOADS"))
        return;

    for (auto* e : xml->getChildIterator())
    {
        Entry entry { e->getStringAttribute ("file"),
                      { e->getStringAttribute ("time").getLargeIntValue(), e->getStringAttribute ("size").getLargeIntValue() } };
        if (entry.path.isEmpty())
            continue;
        if (e->hasTagName ("REFUSED"))
            refused.add (entry);
        else if (e->hasTagName ("OPENING"))
            opening.add (entry);
    }

    // An opening that no one in this process is still making ended with the process.
    for (int i = opening.size(); --i >= 0;)
    {
        if (isInFlight (opening.getReference (i).path))
            continue;
        refused.add (opening.getReference (i));
        opening.remove (i);
    }
    while (refused.size() > maxRefusedFiles)
        refused.remove (0);
}

void InstrumentLoadMarks::write() const
{
    if (marksFile == juce::File())
        return;

    juce::XmlElement xml ("INSTRUMENTLOADS");
    const auto add = [&xml] (const char* tag, const Entry& entry)
    {
        auto* e = xml.createNewChildElement (tag);
        e->setAttribute ("file", entry.path);
        e->setAttribute ("time", juce::String (entry.signature.time));
        e->setAttribute ("size", juce::String (entry.signature.size));
    };
    for (const auto& entry : refused)
        add ("REFUSED", entry);
    for (const auto& entry : opening)
        add ("OPENING", entry);

    marksFile.getParentDirectory().createDirectory();
    xml.writeTo (marksFile); // through a temporary file: the mark is whole on disk or absent
}

InstrumentLoadMarks::Opening InstrumentLoadMarks::open (const juce::File& plugin, juce::String& error)
{
    if (marksFile == juce::File())
    {
        Opening unmarked;
        unmarked.allowed = true;
        return unmarked;
    }

    read();
    const auto path = plugin.getFullPathName();
    const auto signature = signatureOf (plugin);
    for (int i = refused.size(); --i >= 0;)
    {
        if (refused.getReference (i).path != path)
            continue;
        if (refused.getReference (i).signature == signature)
        {
            write(); // keeps what this reading learned
            error = plugin.getFileName() + " a arrete le programme lors de sa derniere ouverture ; il ne sera plus ouvert"
                                           " tant que ce fichier n'aura pas change";
            return {};
        }
        refused.remove (i); // changed since (updated or reinstalled): tried again
    }

    // The mark is on disk before the plug-in's code runs.
    opening.add ({ path, signature });
    {
        const std::lock_guard<std::mutex> lock (inFlightMutex);
        inFlight.insert (path);
    }
    write();
    return Opening (this, path);
}

void InstrumentLoadMarks::finish (const juce::String& path)
{
    read(); // while still in flight: its own mark is no crash
    {
        const std::lock_guard<std::mutex> lock (inFlightMutex);
        if (const auto it = inFlight.find (path); it != inFlight.end())
            inFlight.erase (it);
    }
    for (int i = opening.size(); --i >= 0;)
        if (opening.getReference (i).path == path)
        {
            opening.remove (i);
            break;
        }
    write();
}

InstrumentLoadMarks::Opening::Opening (InstrumentLoadMarks* o, juce::String p)
    : owner (o), path (std::move (p)), allowed (true)
{
}

InstrumentLoadMarks::Opening::Opening (Opening&& other) noexcept
    : owner (std::exchange (other.owner, nullptr)), path (std::move (other.path)), allowed (other.allowed)
{
}

InstrumentLoadMarks::Opening::~Opening()
{
    if (owner != nullptr)
        owner->finish (path);
}
