/*
 * Finds the period of a sampled signal by comparing its newest window with copies of itself
 * shifted by each lag. Samples enter through pushSample(), which averages them down into a ring
 * and says when a hop is complete; analyse() then unrolls the ring, measures the level and picks
 * the best lag. The costly sums go through differenceOver() to a kernel chosen for the CPU, and
 * computeDifference() reuses those of earlier hops. That reuse depends on samplesWritten and
 * segmentStarts staying in step with the ring, so prepare() resets them together.
 */
#include "engine/melody/PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
 #define LUMVO_PITCH_X86 1
 #include <immintrin.h>
#endif

namespace
{
constexpr double fallbackSampleRate = 44100.0;
// Far above any audio interface; keeps the decimation arithmetic inside int range.
constexpr double highestSampleRate = 1.0e7;

/*  Difference kernels. Each one fills out[t] for t = 1 .. maxLag with the sum over
    i in [0, length) of (s[i] - s[i - t])^2; s needs maxLag samples of history before it.
    They differ only in the order of the float additions. */

void differencePortable (const float* s, int maxLag, int length, float* out) noexcept
{
    for (int t = 1; t <= maxLag; ++t)
    {
        const float* lagged = s - t;
        // Eight independent sums can be vectorised without reordering float additions. The samples
        // left over after the last group of eight all go into the first sum.
        float acc[8] = {};
        int i = 0;

        for (; i + 8 <= length; i += 8)
            for (int j = 0; j < 8; ++j)
            {
                const float diff = s[i + j] - lagged[i + j];
                acc[j] += diff * diff;
            }

        for (; i < length; ++i)
        {
            const float diff = s[i] - lagged[i];
            acc[0] += diff * diff;
        }

        out[t] = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    }
}

#if LUMVO_PITCH_X86

// Several lags share each load of the segment and keep independent accumulators, so the adds overlap.
// The last partial chunk is read ending exactly at the segment's end, its already counted lanes masked
// off; the SIMD kernels therefore need a length of at least one vector.
template <int lags>
inline void differenceBlockSse2 (const float* s, int t0, int length, float* out) noexcept
{
    __m128 acc[lags];
    for (int j = 0; j < lags; ++j)
        acc[j] = _mm_setzero_ps();

    // Lane group j compares against s - (t0 + j), so stepping the pointer back by j raises the lag
    // by j.
    const float* lagged = s - t0;
    const int full = length & ~3;

    for (int i = 0; i < full; i += 4)
    {
        const __m128 a = _mm_loadu_ps (s + i);
#pragma GCC unroll 8
        for (int j = 0; j < lags; ++j)
        {
            const __m128 diff = _mm_sub_ps (a, _mm_loadu_ps (lagged + i - j));
            acc[j] = _mm_add_ps (acc[j], _mm_mul_ps (diff, diff));
        }
    }

    if (const int rest = length - full; rest > 0)
    {
        // With a length of 97, 96 samples are already summed and rest is 1. The load starts at 93,
        // and row 1 of the table keeps only its last lane, sample 96.
        alignas (16) static const int masks[4][4] = { { 0, 0, 0, 0 }, { 0, 0, 0, -1 }, { 0, 0, -1, -1 }, { 0, -1, -1, -1 } };
        const __m128 mask = _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (masks[rest])));
        const int i = length - 4;
        const __m128 a = _mm_loadu_ps (s + i);
#pragma GCC unroll 8
        for (int j = 0; j < lags; ++j)
        {
            const __m128 diff = _mm_and_ps (mask, _mm_sub_ps (a, _mm_loadu_ps (lagged + i - j)));
            acc[j] = _mm_add_ps (acc[j], _mm_mul_ps (diff, diff));
        }
    }

    for (int j = 0; j < lags; ++j)
    {
        const __m128 v = acc[j];
        // Adds the upper two lanes to the lower two, then lane 1 to lane 0, leaving the sum of all
        // four in lane 0.
        const __m128 pairs = _mm_add_ps (v, _mm_movehl_ps (v, v));
        out[t0 + j] = _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
    }
}

void differenceSse2 (const float* s, int maxLag, int length, float* out) noexcept
{
    int t = 1;
    // A block covers lags t to t + 5, so the bound stops it from writing past out[maxLag]. For a
    // maxLag of 340, 56 blocks cover 336 lags and the last four run singly.
    for (; t + 6 <= maxLag + 1; t += 6)
        differenceBlockSse2<6> (s, t, length, out);
    for (; t <= maxLag; ++t)
        differenceBlockSse2<1> (s, t, length, out);
}

// The target attribute permits AVX2 and FMA instructions here whatever the build flags, so this
// may run only after isSupported() has confirmed both.
template <int lags>
__attribute__ ((target ("avx2,fma"))) inline void differenceBlockAvx2 (const float* s, int t0, int length, float* out) noexcept
{
    __m256 acc[lags];
    for (int j = 0; j < lags; ++j)
        acc[j] = _mm256_setzero_ps();

    const float* lagged = s - t0;
    const int full = length & ~7;

    for (int i = 0; i < full; i += 8)
    {
        const __m256 a = _mm256_loadu_ps (s + i);
#pragma GCC unroll 8
        for (int j = 0; j < lags; ++j)
        {
            const __m256 diff = _mm256_sub_ps (a, _mm256_loadu_ps (lagged + i - j));
            acc[j] = _mm256_fmadd_ps (diff, diff, acc[j]);
        }
    }

    if (const int rest = length - full; rest > 0)
    {
        // Lane n is kept when n >= 8 - rest.
        const __m256i lane = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
        // For a length of 97, rest is 1 and the comparison is lane > 6, so only lane 7 survives.
        // The load starts at 89 and its first seven samples were counted above.
        const __m256 mask = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (lane, _mm256_set1_epi32 (7 - rest)));
        const int i = length - 8;
        const __m256 a = _mm256_loadu_ps (s + i);
#pragma GCC unroll 8
        for (int j = 0; j < lags; ++j)
        {
            const __m256 diff = _mm256_and_ps (mask, _mm256_sub_ps (a, _mm256_loadu_ps (lagged + i - j)));
            acc[j] = _mm256_fmadd_ps (diff, diff, acc[j]);
        }
    }

    if constexpr (lags == 8)
    {
        // Transposing reduction: lane j of the result is the sum of acc[j].
        const __m256 first = _mm256_hadd_ps (_mm256_hadd_ps (acc[0], acc[1]), _mm256_hadd_ps (acc[2], acc[3]));
        const __m256 second = _mm256_hadd_ps (_mm256_hadd_ps (acc[4], acc[5]), _mm256_hadd_ps (acc[6], acc[7]));
        // The horizontal adds work within 128-bit halves, so first and second each hold low-half
        // sums below and high-half sums above. The two permutes line these up so that one add
        // completes all eight lags.
        const __m256 sums = _mm256_add_ps (_mm256_permute2f128_ps (first, second, 0x20),
                                           _mm256_permute2f128_ps (first, second, 0x31));
        _mm256_storeu_ps (out + t0, sums);
    }
    else
    {
        for (int j = 0; j < lags; ++j)
        {
            const __m128 v = _mm_add_ps (_mm256_castps256_ps128 (acc[j]), _mm256_extractf128_ps (acc[j], 1));
            const __m128 pairs = _mm_add_ps (v, _mm_movehl_ps (v, v));
            out[t0 + j] = _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
        }
    }
}

__attribute__ ((target ("avx2,fma"))) void differenceAvx2 (const float* s, int maxLag, int length, float* out) noexcept
{
    int t = 1;
    // Wide blocks go first and narrower ones finish the range: 340 lags take 42 blocks of eight
    // and one of four.
    for (; t + 8 <= maxLag + 1; t += 8)
        differenceBlockAvx2<8> (s, t, length, out);
    for (; t + 4 <= maxLag + 1; t += 4)
        differenceBlockAvx2<4> (s, t, length, out);
    for (; t <= maxLag; ++t)
        differenceBlockAvx2<1> (s, t, length, out);
}

#endif

// Marks a row that holds no sums; it lies below every position a window can start at.
constexpr long long noSegment = std::numeric_limits<long long>::min();
// A window holds three or four hops at every rate; this only bounds the bookkeeping below.
constexpr int maxSegments = 8;

// Unusable rates are replaced, not clamped: a rate of 2.0e7 also becomes 44100.
double usableSampleRate (double rate) noexcept
{
    return (std::isfinite (rate) && rate > 0.0 && rate <= highestSampleRate) ? rate : fallbackSampleRate;
}
} // namespace

PitchDetector::PitchDetector()
    : kernel (bestKernel())
{
    prepare (fallbackSampleRate);
}

// Tries the widest kernel first, so the order of these tests is the order of preference.
PitchDetector::Kernel PitchDetector::bestKernel() noexcept
{
#if LUMVO_PITCH_X86
    // A detector may be constructed before the CPU model has been read (a static object).
    __builtin_cpu_init();
#endif
    if (isSupported (Kernel::avx2))
        return Kernel::avx2;
    if (isSupported (Kernel::sse2))
        return Kernel::sse2;
    return Kernel::portable;
}

bool PitchDetector::isSupported (Kernel k) noexcept
{
    switch (k)
    {
        case Kernel::portable: return true;
#if LUMVO_PITCH_X86
        case Kernel::sse2: return __builtin_cpu_supports ("sse2");
        // Both features are required because the AVX2 kernel also uses fused multiply-adds.
        case Kernel::avx2: return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
        case Kernel::sse2:
        case Kernel::avx2: return false;
#endif
    }
    return false;
}

void PitchDetector::prepare (double inputSampleRate)
{
    const double rate = usableSampleRate (inputSampleRate);

    // Rounds to the nearest whole factor: 48000 gives 2 and an analysis rate of 24000, while 8000
    // would round to 0 and is held at 1.
    decimation = std::max (1, (int) std::round (rate / 22050.0));
    analysisRate = rate / decimation;
    minFrequency = 65.0;
    // Rounding up here and down for minLag keeps both frequency limits inside the search. At 22050
    // Hz the lags run from 20 to 340.
    maxLag = (int) std::ceil (analysisRate / minFrequency);
    minLag = std::max (2, (int) std::floor (analysisRate / maxFrequency));
    // Below about 130 Hz the lag range would be empty; keep at least one lag to search.
    maxLag = std::max (maxLag, minLag + 1);
    windowSize = std::max (64, (int) std::round (analysisRate * 0.017));
    hopSize = std::max (16, (int) std::round (analysisRate * 0.0044));
    // The window needs maxLag older samples before it for the largest shift; the two extra ones
    // are skipped by the offset of 2 in analyse() and computeDifference().
    ringSize = maxLag + windowSize + 2;

    // Resizing leaves old samples in place on a second prepare. Resetting filled below stops
    // pushSample() from announcing an analysis until each slot has been overwritten.
    ring.resize ((size_t) ringSize, 0.0f);
    unwrapped.resize ((size_t) ringSize, 0.0f);
    difference.resize ((size_t) maxLag + 2, 0.0f);

    segmentCount = std::min (windowSize / hopSize, maxSegments);
    segmentSums.assign ((size_t) segmentCount * (size_t) (maxLag + 1), 0.0f);
    // Positions restart from zero with samplesWritten, so an old entry left here could match a new
    // window and supply sums of the earlier signal.
    segmentStarts.assign ((size_t) segmentCount, noSegment);
    scratch.assign ((size_t) maxLag + 1, 0.0f);
    samplesWritten = 0;

    writeIndex = 0;
    filled = 0;
    hopCounter = 0;
    decimationCount = 0;
    decimationSum = 0.0f;
}

bool PitchDetector::pushSample (float sample) noexcept
{
    decimationSum += sample;
    if (++decimationCount < decimation)
        return false;

    ring[(size_t) writeIndex] = decimationSum / (float) decimation;
    decimationSum = 0.0f;
    decimationCount = 0;

    if (++writeIndex >= ringSize)
        writeIndex = 0;
    ++samplesWritten;
    filled = std::min (filled + 1, ringSize);

    // The hop counter keeps running while the ring fills, so the first analysis is due the moment
    // it is full. At 44.1 kHz that is after 717 averaged samples, then every 97.
    if (++hopCounter >= hopSize && filled >= ringSize)
    {
        hopCounter = 0;
        return true;
    }
    return false;
}

// Segments are at least 16 samples long, so only the partial one at the window's end can be short
// enough to need the portable kernel.
void PitchDetector::differenceOver (const float* segment, int length, float* out) const noexcept
{
    // The SIMD kernels read whole vectors ending at the segment's end.
    const Kernel k = length >= 8 ? kernel : Kernel::portable;

    switch (k)
    {
#if LUMVO_PITCH_X86
        case Kernel::avx2: differenceAvx2 (segment, maxLag, length, out); break;
        case Kernel::sse2: differenceSse2 (segment, maxLag, length, out); break;
#else
        case Kernel::avx2:
        case Kernel::sse2:
#endif
        case Kernel::portable: differencePortable (segment, maxLag, length, out); break;
    }
}

// Consecutive windows overlap. At 44.1 kHz the first starts at sample 342 with segments at 342,
// 439 and 536; the next starts at 439, keeps the last two and computes only the one at 633.
void PitchDetector::computeDifference() noexcept
{
    const float* window = unwrapped.data() + 2 + maxLag;
    const long long windowStart = samplesWritten - windowSize;
    const size_t row = (size_t) maxLag + 1;

    // Rows still holding a segment of this window are kept; the others are free.
    bool rowNeeded[maxSegments] = {};
    bool segmentCached[maxSegments] = {};
    const int segments = segmentCount;
    for (int r = 0; r < segments; ++r)
    {
        // A row is reusable only if it starts a whole number of hops into this window and within
        // its full segments. The comparisons come first so that the empty marker is never
        // subtracted.
        const long long start = segmentStarts[(size_t) r];
        if (start != noSegment && start >= windowStart && (start - windowStart) % hopSize == 0
            && (start - windowStart) / hopSize < segments)
        {
            rowNeeded[r] = true;
            segmentCached[(start - windowStart) / hopSize] = true;
        }
    }

    float* d = difference.data();
    std::fill (d, d + row, 0.0f);

    int freeRow = 0;
    for (int j = 0; j < segments; ++j)
    {
        const long long start = windowStart + (long long) j * hopSize;
        int r = 0;
        if (segmentCached[j])
        {
            while (segmentStarts[(size_t) r] != start)
                ++r;
        }
        else
        {
            // A free row always exists, since there are as many rows as segments and each cached
            // segment occupies one. Stepping freeRow past the chosen row keeps the next missing
            // segment from overwriting it.
            while (rowNeeded[freeRow])
                ++freeRow;
            r = freeRow++;
            differenceOver (window + j * hopSize, hopSize, segmentSums.data() + (size_t) r * row);
            segmentStarts[(size_t) r] = start;
        }

        const float* sums = segmentSums.data() + (size_t) r * row;
        for (size_t t = 1; t < row; ++t)
            d[t] += sums[t];
    }

    // With 375 samples and three hops of 97, 84 remain. They are summed afresh because the next
    // window needs a full hop from that position.
    if (const int rest = windowSize - segments * hopSize; rest > 0)
    {
        differenceOver (window + segments * hopSize, rest, scratch.data());
        for (size_t t = 1; t < row; ++t)
            d[t] += scratch[t];
    }
}

// Call this when pushSample() has returned true: only with a full ring is writeIndex the oldest
// sample.
PitchResult PitchDetector::analyse() noexcept
{
    // Oldest sample first.
    const size_t older = (size_t) (ringSize - writeIndex);
    std::memcpy (unwrapped.data(), ring.data() + writeIndex, older * sizeof (float));
    std::memcpy (unwrapped.data() + older, ring.data(), (size_t) writeIndex * sizeof (float));

    const float* x = unwrapped.data() + 2;
    PitchResult result;

    double sums[4] = {};
    int k = 0;
    for (; k + 4 <= windowSize; k += 4)
        for (int j = 0; j < 4; ++j)
        {
            const double v = x[maxLag + k + j];
            sums[j] += v * v;
        }
    for (; k < windowSize; ++k)
    {
        const double v = x[maxLag + k];
        sums[0] += v * v;
    }

    const double rms = std::sqrt (((sums[0] + sums[1]) + (sums[2] + sums[3])) / windowSize);
    result.levelDb = rms > 1.0e-9 ? (float) (20.0 * std::log10 (rms)) : -100.0f;
    // Leaves the result unvoiced with zero frequency and clarity. Skipping the difference step is
    // harmless to the cache, because rows are matched by position and outdated ones get replaced
    // later.
    if (result.levelDb < -80.0f)
        return result;

    computeDifference();

    float* __restrict d = difference.data();
    d[0] = 1.0f;
    float* __restrict cumulative = scratch.data();
    // The running sum depends on the previous lag, so it gets its own loop and the division below
    // can be vectorised.
    float runningSum = 0.0f;
    for (int t = 1; t <= maxLag; ++t)
    {
        runningSum += d[t];
        cumulative[t] = runningSum;
    }
    // Kept free of branches so that it vectorises.
    for (int t = 1; t <= maxLag; ++t)
    {
        const float sum = cumulative[t];
        const float normalised = (float) t * d[t] / (sum > 0.0f ? sum : 1.0f);
        // A zero sum means the signal has not differed from its shifted copies so far, as with a
        // constant input. The value 1 keeps such lags from looking like a period.
        d[t] = sum > 0.0f ? normalised : 1.0f;
    }

    int lag = -1;
    // Takes the first lag under the threshold, not the lowest value, because multiples of the true
    // period also score well and would report a lower octave.
    for (int t = minLag; t < maxLag; ++t)
        if (d[t] < threshold)
        {
            lag = t;
            break;
        }

    if (lag >= 0)
    {
        // Walks down to the bottom of the dip. Stopping below maxLag keeps d[lag + 1] valid for
        // the interpolation.
        while (lag + 1 < maxLag && d[lag] > d[lag + 1])
            ++lag;
    }
    else
    {
        lag = minLag;
        for (int t = minLag + 1; t < maxLag; ++t)
            if (d[t] < d[lag])
                lag = t;

        // With no lag under the threshold, the lowest one still counts up to 0.35. Beyond that
        // only level and clarity are reported.
        if (d[lag] > 0.35f)
        {
            result.clarity = 1.0f - d[lag];
            return result;
        }
    }

    double period = lag;
    if (lag > 1 && lag < maxLag)
    {
        // Fits a parabola through three neighbours. Values 0.2, 0.1 and 0.14 around lag 100 shift
        // the period to about 100.21, or 220.0 Hz at a rate of 22050. A nearly flat curve keeps
        // the whole lag.
        const double a = d[lag - 1], b = d[lag], c = d[lag + 1];
        const double u = a - 2.0 * b + c;
        if (std::abs (u) > 1.0e-9)
            period = lag + 0.5 * (a - c) / u;
    }

    result.clarity = std::clamp (1.0f - d[lag], 0.0f, 1.0f);
    result.freqHz = (float) (analysisRate / period);
    // Lags are whole numbers, so the edges can overshoot: lag 20 at 22050 Hz is 1102.5 Hz, which
    // is reported but not voiced.
    result.voiced = result.freqHz >= minFrequency && result.freqHz <= maxFrequency;
    return result;
}
