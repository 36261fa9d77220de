#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The nine named colours of the user interface. Every view and the editor take their
    colours from here, so the window keeps one look. */
namespace Palette
{
    inline const juce::Colour background { 0xff121821 };
    inline const juce::Colour panel      { 0xff222c3a };
    inline const juce::Colour panelFill  { 0xff1b2330 };
    inline const juce::Colour border     { 0xff2e3a4b };
    inline const juce::Colour text       { 0xffdbe5f0 };
    inline const juce::Colour muted      { 0xff7f8ea3 };
    inline const juce::Colour accent     { 0xff29d3ff };
    inline const juce::Colour accent2    { 0xff1a8fd0 };
    inline const juce::Colour alert      { 0xffff4d5e };
}

/** The one font factory of the user interface: the default sans-serif face at that height. */
juce::Font makeFont (float height, bool bold);

/** The rounded panel behind the editor's groups and the views. */
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area);

/** Gives a label a font of its own. The look and feel draws every other label at its common
    13 px size, so headings, slot names and the instrument name keep their own fonts. */
void setOwnLabelFont (juce::Label& label, const juce::Font& font);
bool hasOwnLabelFont (const juce::Label& label);
