#pragma once

/**
    Runs the framework's application (set with `juce::JUCEApplicationBase::createInstance`) from a
    program's own `main`: the shared code is built as a plug-in, so the framework's start-up
    macro gives no entry point. Returns the program's exit code.
*/
int runApplicationMain (int argc, char* argv[]);
