#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/GuardedReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

// Shared by the libFuzzer targets: JUCE brought up once, and a way to report a broken property.
namespace kelvo::fuzz
{
    inline void initialiseJuce()
    {
        // Never shut down: libFuzzer exits from inside its loop, and JUCE's shutdown then runs in the
        // middle of the static destructors.
        static auto* juce = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (juce);
    }

    // A property that must hold for every input: libFuzzer keeps the input that breaks it.
    inline void require (bool condition, const char* what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "property broken: %s\n", what);
            std::abort();
        }
    }

    // The bytes as text, as the readers see a UTF-8 file's contents.
    inline bool textFrom (const uint8_t* data, size_t size, juce::String& text)
    {
        return kelvo::textFromBytes (data, size, text).wasOk();
    }
} // namespace kelvo::fuzz
