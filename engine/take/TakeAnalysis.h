#pragma once

#include "engine/capture/CaptureTypes.h"
#include "engine/NoteEvent.h"

#include <vector>

/** The median as the take tools use it: the element at index size / 2 of the sorted list
    (the upper middle value for an even count). The list must not be empty. */
float median (std::vector<float> values);

/**
    Offline analysis of captured pitch frames into notes, with hindsight: median smoothing,
    segmentation at gaps, pitch jumps and level dips, octave repair and joining (legato), or
    turning points of a glide (arpeggio). Times stay on the processor clock; the caller moves
    them to the take's start. Pure; runs on the message thread.
*/
std::vector<NoteEvent> analyseTake (const std::vector<PitchFrame>& frames, int root, int scale, int octave,
                                    float gateDb, int transpose, float minNoteSec, float maxDeviation,
                                    float maxGapSec, float joinGapSec, bool arpeggio, float arpStep,
                                    int arpMedianRadius);
