#include "platform/ApplicationMain.h"

#include <juce_events/juce_events.h>

int runApplicationMain (int, char*[])
{
    // The framework reads the command line from the system here.
    return juce::JUCEApplicationBase::main();
}
