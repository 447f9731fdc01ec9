// setStateInformation with any bytes: nothing breaks, what it restores saves and restores again, the
// processor keeps a curve and plays finite audio. (Not required: that a hostile state, e.g. one with the
// same parameter twice, saves byte for byte the same after a second round; JUCE carries such children
// along.)
#include "FuzzSupport.h"

#include "engine/PluginProcessor.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kelvo::fuzz::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using kelvo::fuzz::require;

    KelvoTorvicAudioProcessor processor;
    processor.setStateInformation (data, (int) std::min (size, (size_t) 1 << 30));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    require (processor.getCurveNodes().size() >= 2, "the processor always holds a curve");

    processor.prepareToPlay (8000.0, 64);
    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 64);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (ch, i, 0.9f * (float) std::sin (0.3 * (block * 64 + i)));
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < processor.getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < 64; ++i)
                require (std::isfinite (buffer.getSample (ch, i)), "the output is finite");
    }

    return 0;
}
