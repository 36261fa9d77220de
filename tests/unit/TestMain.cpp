#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>

// Every test runs with HOME in a fresh temporary folder, so settings and exports never
// touch the user's own files, and with the framework's message manager on this thread.
int main (int argc, char** argv)
{
    char pattern[] = "/tmp/lumvo-test-home-XXXXXX";
    if (const char* home = mkdtemp (pattern))
    {
        setenv ("HOME", home, 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_DOCUMENTS_DIR");
    }

    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;
    const int result = RUN_ALL_TESTS();
    juce::File (pattern).deleteRecursively();
    return result;
}
