#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <vector>

/** The parts of a hosted instrument that tests never look at: no editor, no programs, no
    state, no tail; it takes MIDI and makes none. */
class TestInstrumentBase : public juce::AudioPluginInstance
{
public:
    TestInstrumentBase (const char* instrumentName, const juce::AudioChannelSet& outputs)
        : juce::AudioPluginInstance (BusesProperties().withOutput ("Out", outputs, true)), name (instrumentName) {}

    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = name; d.pluginFormatName = "Test"; d.isInstrument = true; }
    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    const char* name;
};

/** A hosted instrument for tests: records the MIDI it receives inside its blocks (with absolute
    sample positions) and writes a constant into each of its output channels. */
class FakeInstrument final : public TestInstrumentBase
{
public:
    explicit FakeInstrument (int outputChannels = 2, float outputValue = 0.25f)
        : TestInstrumentBase ("Fake", juce::AudioChannelSet::canonicalChannelSet (outputChannels)),
          value (outputValue)
    {
        received.reserve (4096);
    }

    ~FakeInstrument() override
    {
        if (onDestroy)
            onDestroy();
    }

    struct Event { juce::int64 sample; juce::MidiMessage message; };
    std::vector<Event> received;
    juce::int64 samplesProcessed = 0;
    int longMessagesReceived = 0;
    int prepareCount = 0, releaseCount = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    float value;
    std::function<void()> onDestroy;

    void prepareToPlay (double rate, int block) override { ++prepareCount; preparedRate = rate; preparedBlock = block; }
    void releaseResources() override { ++releaseCount; }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // Like a real instrument, it only plays the events that lie inside its block.
        // A long message (a SysEx) is only counted: copying it would allocate here.
        for (const auto m : midi)
            if (m.samplePosition >= 0 && m.samplePosition < buffer.getNumSamples())
            {
                if (m.numBytes > 3)
                    ++longMessagesReceived;
                else
                    received.push_back ({ samplesProcessed + m.samplePosition, m.getMessage() });
            }
        for (int c = 0; c < getTotalNumOutputChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, buffer.getNumSamples());
        samplesProcessed += buffer.getNumSamples();
    }
    using juce::AudioPluginInstance::processBlock;
};
