// The benchmark program. The framework is set up here, for the whole run, and shut down before
// main returns: its shutdown must not run among the static destructors, where the objects it
// deletes are already gone. The results are shown as one table of audio rates, unless a
// --benchmark_format is asked for, which gives the library's own output.

#include "bench/AudioRateTable.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
    /** HOME in a fresh temporary folder, so the processor's settings files never touch the user's. */
    struct TemporaryHome
    {
        TemporaryHome()
        {
            if (mkdtemp (pattern) != nullptr)
            {
                made = true;
                setenv ("HOME", pattern, 1);
                unsetenv ("XDG_CONFIG_HOME");
                unsetenv ("XDG_DOCUMENTS_DIR");
            }
        }
        ~TemporaryHome()
        {
            if (made)
                juce::File (pattern).deleteRecursively();
        }

        char pattern[32] = "/tmp/lumvo-bench-home-XXXXXX";
        bool made = false;
    };

    bool asksForLibraryFormat (int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp (argv[i], "--benchmark_format", 18) == 0)
                return true;
        return false;
    }
}

int main (int argc, char** argv)
{
    const TemporaryHome home;
    const bool libraryFormat = asksForLibraryFormat (argc, argv);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    AudioRateTable table;
    size_t ran = 0;
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        ran = libraryFormat ? benchmark::RunSpecifiedBenchmarks() : benchmark::RunSpecifiedBenchmarks (&table);
    }
    benchmark::Shutdown();

    if (ran == 0)
    {
        std::cerr << "lumvo-bench: no benchmark matches the filter\n";
        return 1;
    }
    if (table.hasBrokenFigures())
    {
        std::cerr << "lumvo-bench: a benchmark reported an impossible audio rate\n";
        return 1;
    }
    return 0;
}
