#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>

namespace kelvo::render
{
    enum ExitCode
    {
        exitSuccess = 0,
        exitFailure = 1,     // bad input, unreadable or unwritable files, render errors
        exitUsage = 2,       // the command line itself makes no sense
        exitInterrupted = 130
    };

    /** Where the tool talks to: normal output, errors and warnings, and whether a progress bar is drawn
        on `err` (only when it is a terminal). */
    struct Console
    {
        std::ostream& out;
        std::ostream& err;
        bool showProgress = false;
        std::function<bool()> shouldStop;
    };

    /** The whole tool: parses `args` (without the program name), does what they ask and returns the
        exit code. Needs JUCE's message manager. Message thread. */
    int runCommandLine (const juce::StringArray& args, const juce::File& workingDirectory, Console& console);
} // namespace kelvo::render
