#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
        static juce::ScopedJuceInitialiser_GUI juce;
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

    inline juce::String textFrom (const uint8_t* data, size_t size)
    {
        return juce::String::createStringFromData (data, (int) size);
    }
} // namespace kelvo::fuzz
