// libFuzzer entry for the .mid reader: every input must be read or refused without a crash,
// a hang or a huge allocation, and what is read must be usable as a take.

#include "engine/take/MidiFileReader.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::array<int, 6> slots { 36, 38, 42, 46, 39, 49 };
    for (const auto* mapping : { (const std::array<int, 6>*) nullptr, &slots })
    {
        const auto result = midireader::readBytes (data, size, mapping);
        if (result.ok != ! result.events.empty())
            std::abort();
        for (const auto& e : result.events)
            if (! std::isfinite (e.startSec) || ! (e.endSec > e.startSec) || e.endSec > 3700.0 || e.note < 0 || e.note > 127)
                std::abort();
        if (result.ok && ! (result.bpm > 0.0 && std::isfinite (result.bpm)))
            std::abort();
    }
    return 0;
}
