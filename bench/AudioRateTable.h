#pragma once

#include <benchmark/benchmark.h>

#include <string>

/**
    Shows the benchmark results as one short table, a line as each benchmark finishes: its name,
    the seconds of audio it processes per second of CPU time (its counter "audio_s_per_cpu_s";
    "-" for a benchmark without one), and its label or the reason it was skipped. A benchmark
    that reports that counter as zero, negative or not a number is marked broken, so that a
    short run in the test command fails on it.
*/
class AudioRateTable final : public benchmark::BenchmarkReporter
{
public:
    static constexpr const char* counterName = "audio_s_per_cpu_s";

    bool ReportContext (const Context& context) override;
    void ReportRuns (const std::vector<Run>& runs) override;

    /** True once a benchmark has reported a figure that cannot be right. */
    bool hasBrokenFigures() const noexcept { return brokenCount > 0; }

private:
    void printLine (const std::string& name, const std::string& figure, const std::string& note);

    size_t nameWidth = 0;
    int brokenCount = 0;
};
