#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include "tests/support/TestSystem.h"

// Every test runs with its user folder (HOME) in a fresh temporary folder, so settings and exports never
// touch the user's own files, and with the framework's message manager on this thread.
int main (int argc, char** argv)
{
    const auto home = TestSystem::makeScratchFolder ("lumvo-test-home-");
    if (home != juce::File())
        TestSystem::useAsUserHome (home);

    TestSystem::keepPluginModulesLoaded ({ juce::File (LUMVO_TEST_SYNTH_BUNDLE), juce::File (LUMVO_VST3_BUNDLE) });

    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;
    const int result = RUN_ALL_TESTS();
    if (home != juce::File())
        home.deleteRecursively();
    return result;
}
