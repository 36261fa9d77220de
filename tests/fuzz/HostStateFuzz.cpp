// libFuzzer target: arbitrary bytes handed to setStateInformation as a host would, the
// restore completed as the message thread would, then one block played and a save made.
// Built by scripts/fuzz-host-state.sh (clang, LUMVO_FUZZ=ON).

#include "engine/TalvikProcessor.h"
#include "tests/unit/ProcessorTestAccess.h"
#include "tests/unit/TestHelpers.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Both live until the process ends: the framework must not shut down under the processor.
    [[maybe_unused]] static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    static TalvikProcessor* processor = []
    {
        auto* p = new TalvikProcessor (std::make_unique<RecordingMidiBackend>());
        p->prepareToPlay (48000.0, 256);
        return p;
    }();

    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;
    processor->setStateInformation (data, (int) size);
    TalvikProcessorTestAccess::handleUpdateNowIfNeeded (*processor);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor->processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                std::abort();

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    if (saved.isEmpty())
        std::abort();
    return 0;
}
