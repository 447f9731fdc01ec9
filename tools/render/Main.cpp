#include "CommandLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace
{
    std::atomic<bool> stopRequested { false };

    // Ctrl-C ends the render through the normal path, so the temporary output file is removed.
    extern "C" void requestStop (int)
    {
        stopRequested.store (true);
    }
} // namespace

int main (int argc, char* argv[])
{
    // The processor's parameter tree uses timers and listeners: it needs the message manager.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    kelvo::render::Console console { std::cout, std::cerr, isatty (STDERR_FILENO) != 0, [] { return stopRequested.load(); } };

    return kelvo::render::runCommandLine (args, juce::File::getCurrentWorkingDirectory(), console);
}
