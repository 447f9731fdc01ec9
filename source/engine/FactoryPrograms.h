#pragma once

#include "TransferCurve.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

namespace kelvo
{
    /** A whole-plug-in preset shipped with the plug-in: the parameters it sets (by ID, in their own
        unit) and its transfer curve. Every parameter it leaves out takes its default. */
    struct FactoryProgram
    {
        juce::String name;
        std::vector<std::pair<juce::String, float>> values;
        CurveNodes curve;
    };

    /** The factory programs in the order hosts list them; program 0 is "Default", the plug-in as it
        starts. Any thread that may allocate (built once, then read only). */
    const std::vector<FactoryProgram>& getFactoryPrograms();

    /** The program in the form of a saved state (the "Parameters" element with a "PARAM" child for
        each of `parameters`, at the program's value or else the default, and the "curveNodes"
        attribute), so that choosing it takes the same path as a host's restore. Any thread that may
        allocate. */
    std::unique_ptr<juce::XmlElement> createFactoryProgramState (const FactoryProgram& program,
                                                                 const juce::Array<juce::AudioProcessorParameter*>& parameters);
} // namespace kelvo
