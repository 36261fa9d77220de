#pragma once

#include "engine/capture/CaptureTypes.h"
#include "engine/NoteEvent.h"

#include <vector>

/** Everything the recording finish reads besides the captured frames and hits, each read once. */
struct RecordingSettings
{
    bool beatbox = false;
    int root = 0, mode = 0, octave = 0, transpose = 0;
    float gateDb = -45.0f;
    bool arpeggio = false;
    float arpStep = 0.7f;
    int arpMedianRadius = 4;
    bool tempoFit = false;
    int quantizeGrid = 0;
    double takeStartTime = 0.0;   // processor clock, stamped at the first captured block
    double currentTime = 0.0;     // processor clock at the end of the last block
    double bpm = 120.0;           // the tempo in use
    double beatZeroTime = -1.0;   // processor-clock time of a bar line, negative when none
};

/** The take a recording gives, before it is written and listed. */
struct RecordedTake
{
    std::vector<NoteEvent> events;   // empty: nothing was recorded
    double length = 0.0;
    double bpm = 120.0;
    double barOffset = 0.0;
    double sungTempo = 0.0;
};

/**
    Turns a finished capture into a take: melody frames analysed offline into notes timed from
    the first captured frame, or beatbox hits timed from the stamped start (a hit just before
    the stamp starts the take), with the bar offset from the beat, the optional tempo fit and
    the beatbox quantization with merged double hits. Pure; message thread.
*/
RecordedTake buildRecordedTake (const std::vector<PitchFrame>& frames, const std::vector<RecordedHit>& hits,
                                const RecordingSettings& settings);
