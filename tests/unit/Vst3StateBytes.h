#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <string>

/** The framework's VST3 host keeps a plug-in's own state as base-64 text in the "IComponent"
    element of its binary XML: these read and replace those bytes, as a host hands them over. */
inline std::string componentBytes (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr
        || ! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        return {};
    return std::string (static_cast<const char*> (component.getData()), component.getSize());
}

inline juce::MemoryBlock withComponentBytes (const juce::MemoryBlock& hostState, const juce::MemoryBlock& bytes)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock result;
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return result;
    auto* component = xml->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (bytes.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

/** Pumps this thread's messages and plays a note through the plug-in until it sounds (or, with
    `wanted` false, until it is quiet), for at most ten seconds, then ends the note: a bundle
    completes a restore on its own message thread, in its own time. The projects these tests
    open give the built-in synthesiser its slowest attack, so that what sounds at once is the
    hosted instrument the bundle reloaded. */
inline bool waitUntilSounding (juce::AudioProcessor& plugin, double sampleRate, int blockSize, bool wanted = true)
{
    plugin.prepareToPlay (sampleRate, blockSize);
    const int channels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, blockSize);
    bool sounding = ! wanted;
    for (int i = 0; i < 1000 && sounding != wanted; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        sounding = false;
        for (int b = 0; b < 4 && ! sounding; ++b)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
            block.clear();
            plugin.processBlock (block, midi);
            sounding = block.getMagnitude (0, 0, blockSize) > 0.05f;
        }
        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::noteOff (1, 69), 0);
        block.clear();
        plugin.processBlock (block, off);
    }
    plugin.releaseResources();
    return sounding == wanted;
}
