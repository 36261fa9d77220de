#include "engine/state/ShortcutSettings.h"
#include "engine/state/GuardedXml.h"

namespace
{
    // The real file is a few hundred bytes and one element; anything larger or deeper is not ours.
    constexpr juce::int64 maximumFileSize = 64 * 1024;
    constexpr int maximumDepth = 4;

    // Reads a decimal integer as the file format has it (leading blanks and a sign allowed,
    // reading stops at the first other character, no digits read as 0), saturating instead of
    // overflowing on absurdly long numbers.
    int readModifier (const juce::String& text)
    {
        auto p = text.getCharPointer();
        while (p.isWhitespace())
            ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        long long value = 0;
        while (p.isDigit() && value < 1000)
            value = value * 10 + (*p++ - '0');
        return (int) juce::jlimit (-1000LL, 1000LL, negative ? -value : value);
    }

    int clampedModifier (const juce::XmlElement& element, const char* attributeName, int missingValue)
    {
        if (! element.hasAttribute (attributeName))
            return missingValue;
        return juce::jlimit (0, 2, readModifier (element.getStringAttribute (attributeName)));
    }
}

void readKeyPressAttribute (const juce::XmlElement& element, const char* attributeName, juce::KeyPress& key)
{
    const auto description = element.getStringAttribute (attributeName);
    if (description.isNotEmpty())
        key = juce::KeyPress::createFromDescription (description);
}

void ShortcutSettings::readFrom (const juce::XmlElement& element)
{
    readKeyPressAttribute (element, "undo", undoKey);
    readKeyPressAttribute (element, "redo", redoKey);
    readKeyPressAttribute (element, "play", playKey);
    freePlacementModifier = clampedModifier (element, "free", 0);
    zoomModifier = clampedModifier (element, "zoom", 1);
}

void ShortcutSettings::loadFrom (const juce::File& file)
{
    // Anyone can put anything at this path, and every instance reads it while it is created: a
    // FIFO, a device or text the framework's parser cannot survive leaves the values as they are.
    if (auto element = GuardedXml::parseFile (file, maximumFileSize, maximumDepth))
        readFrom (*element);
}

std::unique_ptr<juce::XmlElement> ShortcutSettings::toXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("RACCOURCIS");
    element->setAttribute ("undo", undoKey.getTextDescription());
    element->setAttribute ("redo", redoKey.getTextDescription());
    element->setAttribute ("play", playKey.getTextDescription());
    element->setAttribute ("free", juce::jlimit (0, 2, freePlacementModifier));
    element->setAttribute ("zoom", juce::jlimit (0, 2, zoomModifier));
    return element;
}

void ShortcutSettings::saveTo (const juce::File& file) const
{
    if (file == juce::File())
        return;

    file.getParentDirectory().createDirectory();
    toXml()->writeTo (file, juce::XmlElement::TextFormat());
}

void ShortcutSettings::saveValue (const juce::File& file, Field field)
{
    auto onDisk = *this;
    onDisk.loadFrom (file);

    switch (field)
    {
        case Field::undo:          onDisk.undoKey = undoKey; break;
        case Field::redo:          onDisk.redoKey = redoKey; break;
        case Field::play:          onDisk.playKey = playKey; break;
        case Field::freePlacement: onDisk.freePlacementModifier = freePlacementModifier; break;
        case Field::zoom:          onDisk.zoomModifier = zoomModifier; break;
    }

    onDisk.saveTo (file);
    *this = onDisk;
}
