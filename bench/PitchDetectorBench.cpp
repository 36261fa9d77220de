// Cost of the pitch detector on continuous singing: every analysis runs the full difference function.

#include "engine/melody/PitchDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

struct PitchDetectorTestAccess
{
    // 0 = best for this CPU, 1 = portable, 2 = SSE2, 3 = AVX2; false when the CPU lacks it.
    static bool selectKernel (PitchDetector& detector, int which)
    {
        if (which == 0)
            return true;
        const auto kernel = which == 1 ? PitchDetector::Kernel::portable
                          : which == 2 ? PitchDetector::Kernel::sse2
                                       : PitchDetector::Kernel::avx2;
        if (! PitchDetector::isSupported (kernel))
            return false;
        detector.kernel = kernel;
        return true;
    }

    static const char* kernelName (const PitchDetector& detector)
    {
        switch (detector.kernel)
        {
            case PitchDetector::Kernel::portable: return "portable";
            case PitchDetector::Kernel::sse2:     return "SSE2";
            case PitchDetector::Kernel::avx2:     return "AVX2";
        }
        return "?";
    }
};

namespace
{
constexpr double benchSeconds = 2.0;

// A sung line: notes a few semitones apart with vibrato, eight harmonics and some breath noise.
std::vector<float> makeSungLine (double rate)
{
    const double notes[] = { 196.0, 220.0, 246.9, 261.6, 293.7, 261.6, 220.0, 174.6 };
    std::vector<float> out ((size_t) (rate * benchSeconds));
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.004f);
    double phase = 0.0;

    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / rate;
        const double base = notes[(size_t) (t * 4.0) % 8];
        const double f = base * std::pow (2.0, 0.3 / 12.0 * std::sin (2.0 * M_PI * 5.5 * t));
        phase += 2.0 * M_PI * f / rate;

        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin (h * phase) / h;
        out[i] = (float) (0.2 * v) + noise (rng);
    }
    return out;
}

void BM_PitchDetector (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const std::vector<float> signal = makeSungLine (rate);

    PitchDetector detector;
    detector.prepare (rate);
    if (! PitchDetectorTestAccess::selectKernel (detector, (int) state.range (1)))
    {
        state.SkipWithError ("kernel not supported on this CPU");
        return;
    }
    // The table shows which kernel ran, the detector's own pick included.
    state.SetLabel (std::string (state.range (1) == 0 ? "picked: " : "") + PitchDetectorTestAccess::kernelName (detector));

    float voicedSum = 0.0f;
    for (auto _ : state)
    {
        for (float s : signal)
            if (detector.pushSample (s))
            {
                const PitchResult r = detector.analyse();
                voicedSum += r.voiced ? r.freqHz : 0.0f;
            }
        benchmark::DoNotOptimize (voicedSum);
    }

    state.counters["audio_s_per_cpu_s"] = benchmark::Counter (benchSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

// Arguments: input sample rate, kernel (0 = the one the detector picks, 1 portable, 2 SSE2, 3 AVX2).
BENCHMARK (BM_PitchDetector)
    ->ArgNames ({ "rate", "kernel" })
    ->Args ({ 44100, 0 })
    ->Args ({ 48000, 0 })
    ->Args ({ 96000, 0 })
    ->Args ({ 48000, 1 })
    ->Args ({ 48000, 2 })
    ->Args ({ 48000, 3 })
    ->Unit (benchmark::kMillisecond);
