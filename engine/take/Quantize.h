#pragma once

#include "engine/NoteEvent.h"

#include <array>
#include <cmath>
#include <vector>

/** Result of the tempo fit; all zero when nothing was found. */
struct TempoFitResult
{
    bool found = false;
    double bpm = 0.0;
    double offsetSec = 0.0;   // phase of the strongest grid, in [0, its period)
    double confidence = 0.0;  // coherence of that grid, 0..1
};

/** Grid steps per beat for each `quantizeGrid` choice ("Off", "1/4", "1/8", "1/16"). */
inline constexpr std::array<int, 4> gridSubdivisionTable { 0, 1, 2, 4 };

/** Steps per beat of a `quantizeGrid` choice: 0 for a negative index, the last entry above it. */
int gridSubdivisions (int quantizeGridIndex) noexcept;

/** Rounds halves away from zero, as every take tool does. */
inline double roundHalfAway (double x) noexcept { return x < 0.0 ? -std::floor (-x + 0.5) : std::floor (x + 0.5); }

/** Snaps every event to the grid from `offsetSec` (lengths kept), sorts, and leaves the melody
    notes monophonic: one note per grid position, none overlapping the next. Hits and muted
    events pass untouched. With no grid the result is an unchanged copy. */
std::vector<NoteEvent> quantizeNotes (const std::vector<NoteEvent>& events, double bpm, int subdivisionsPerBeat, double offsetSec);

/** How well the starts fall on one phase of the period, 0..1; the phase goes to `phaseOut`. */
double phaseCoherence (const std::vector<NoteEvent>& events, double periodSec, double* phaseOut = nullptr);

/** Finds the tempo actually performed, within 0.75..1.3 of `bpm`, for regular rhythms only. */
TempoFitResult fitTempo (const std::vector<NoteEvent>& events, double bpm);
