/*
 * Hands the command line to the framework's main and returns its exit code.
 */
#include "platform/ApplicationMain.h"

#include <juce_events/juce_events.h>

int runApplicationMain (int argc, char* argv[])
{
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
