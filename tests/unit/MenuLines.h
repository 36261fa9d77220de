#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <string>
#include <vector>

/** A pop-up menu as lines: "[header] text", "---", "ID text", with " (off)" for a disabled
    item and " (ticked)" for a ticked one. */
inline std::vector<std::string> menuLines (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.push_back ("---");
        else if (item.isSectionHeader)
            lines.push_back ("[header] " + item.text.toStdString());
        else
            lines.push_back (std::to_string (item.itemID) + " " + item.text.toStdString()
                             + (item.isEnabled ? "" : " (off)") + (item.isTicked ? " (ticked)" : ""));
    }
    return lines;
}
