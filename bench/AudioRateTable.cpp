/*
 * Prints benchmark results as rows of name, right-aligned figure and optional note. ReportContext
 * has to run before ReportRuns, because it sets the name width that printLine pads to. ReportRuns
 * picks a figure and note for each run and counts the rates it cannot accept, which the caller can
 * query afterwards.
 */
#include "bench/AudioRateTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace
{
    const std::string figureHeading = "audio s per CPU s";

    std::string formatRate (double value)
    {
        char text[32];
        // 99.96 is still below the limit and prints as 100.0, while 100.4 prints as 100.
        std::snprintf (text, sizeof (text), value >= 100.0 ? "%.0f" : "%.1f", value);
        return text;
    }
}

bool AudioRateTable::ReportContext (const Context& context)
{
    auto& out = GetOutputStream();
    out << "Lumvo Studio benchmarks: " << context.cpu_info.num_cpus << " CPUs at "
        << (long) std::lround (context.cpu_info.cycles_per_second / 1.0e6) << " MHz";
    if (! context.cpu_info.load_avg.empty())
        out << ", load average " << formatRate (context.cpu_info.load_avg.front());
    out << "\n";

    nameWidth = std::max (context.name_field_width, std::string ("benchmark").size());
    printLine ("benchmark", figureHeading, "");
    out << std::string (nameWidth + 2 + figureHeading.size(), '-') << "\n";
    return true;
}

void AudioRateTable::ReportRuns (const std::vector<Run>& runs)
{
    for (const auto& run : runs)
    {
        std::string figure = "-", note = run.report_label;

        // Tested before the counter, so a skipped run keeps "-" and is not counted as broken.
        if (run.error_occurred)
        {
            note = "skipped: " + run.error_message;
        }
        else if (const auto counter = run.counters.find (counterName); counter != run.counters.end())
        {
            const double value = counter->second.value;
            if (run.run_type == Run::RT_Aggregate)
            {
                // Statistics over repetitions (a deviation may well be 0).
                figure = run.aggregate_unit == benchmark::kPercentage ? formatRate (100.0 * value) + " %"
                                                                      : formatRate (value);
            }
            else if (std::isfinite (value) && value > 0.0)
            {
                figure = formatRate (value);
            }
            else
            {
                figure = "BROKEN";
                note = "the audio rate reads " + std::to_string (value);
                ++brokenCount;
            }
        }

        printLine (run.benchmark_name(), figure, note);
    }
}

void AudioRateTable::printLine (const std::string& name, const std::string& figure, const std::string& note)
{
    auto& out = GetOutputStream();
    // The unsigned subtractions must not wrap, hence the clamps. With nameWidth 20, a 9-character
    // name gets 13 spaces and a 25-character one still gets 1.
    out << name << std::string (nameWidth + 2 - std::min (nameWidth + 1, name.size()), ' ')
        << std::string (figureHeading.size() - std::min (figureHeading.size(), figure.size()), ' ') << figure;
    if (! note.empty())
        out << "  " << note;
    // The flush makes each row appear as soon as its benchmark ends.
    out << std::endl;
}
