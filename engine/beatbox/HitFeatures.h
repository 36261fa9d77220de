#pragma once

#include <array>

/**
    Eleven numbers that describe one beatbox hit: eight band ratios (30-120, 120-250, 250-500,
    500-1000, 1000-2000, 2000-4000, 4000-8000 and 8000-16000 Hz), the log spectral centroid,
    the late-to-early energy ratio and the zero-crossing rate.
*/
struct HitFeatures
{
    static constexpr int count = 11;
    static constexpr int bandCount = 8;
    static constexpr int centroid = 8;
    static constexpr int decay = 9;
    static constexpr int zeroCrossings = 10;

    std::array<float, count> values {};

    /** The spectral centroid in Hz the centroid feature stands for (at least 50). */
    double centroidHz() const noexcept;
};
