#pragma once

#include "hosting/Vst2Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

class Vst2Editor;

/**
    One loaded VST 2.4 plug-in as a framework plug-in instance: MIDI in, audio out, its
    inputs fed silence. The audio path allocates nothing: the event records, the silent
    inputs and the scratch outputs are sized when the instance is prepared. A block longer
    than prepared is rendered in pieces rather than re-preparing the plug-in on the audio
    thread.
*/
class Vst2Instance final : public juce::AudioPluginInstance
{
public:
    Vst2Instance (const juce::PluginDescription& description, DynamicLibrary::Handle module, vst2::Effect* effect);
    ~Vst2Instance() override;

    const juce::String getName() const override { return description.name; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioPluginInstance::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }

    vst2::Effect* getEffect() const noexcept { return effect; }
    vst2::IntPtr dispatch (int opcode, int index, vst2::IntPtr value, void* ptr, float opt);

    /** The editor open for this instance; the host callback's resize requests go to it. */
    juce::Component::SafePointer<Vst2Editor> activeEditor;

    /** What the host callback answers the plug-in; written on the message thread, read on any. */
    std::atomic<double> callbackSampleRate { 44100.0 };
    std::atomic<int> callbackBlockSize { 512 };

    static constexpr int maxEventsPerBlock = 512;

private:
    static BusesProperties busesFor (int inputs, int outputs);
    void renderPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int length, bool lastPiece);

    juce::PluginDescription description;
    DynamicLibrary::Handle module = nullptr;
    vst2::Effect* effect = nullptr;
    int numInputs = 0;
    int numOutputs = 1;
    int maxBlockSize = 512;
    bool prepared = false;

    juce::HeapBlock<char> vstEvents;
    std::vector<VstMidiEvent> midiEvents;
    std::vector<std::vector<float>> silentInputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    juce::AudioBuffer<float> scratchBuffer;
    juce::MemoryBlock restoredChunk;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vst2Instance)
};
