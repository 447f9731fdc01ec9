// The renderer's inputs: the first byte chooses what the rest is. 0: command-line arguments, one per line,
// parsed and, when they make sense, applied to a processor (which reads any --state and --curve file they
// name). 1: the text of a --curve file.
#include "FuzzSupport.h"

#include "render/Renderer.h"

#include <cmath>

namespace
{
    juce::File workingFolder()
    {
        static const auto folder = [] {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-fuzz-render");
            f.createDirectory();
            return f;
        }();
        return folder;
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kelvo::fuzz::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using kelvo::fuzz::require;

    if (size == 0)
        return 0;

    juce::String rest;
    if (! kelvo::fuzz::textFrom (data + 1, size - 1, rest))
        return 0;

    if (data[0] % 2 == 0)
    {
        const auto args = juce::StringArray::fromLines (rest);
        const auto parsed = kelvo::render::parseArguments (args, workingFolder());

        if (parsed.ok())
        {
            require (parsed.options.blockSize >= 1 && parsed.options.blockSize <= 65536, "block size within 1..65536");

            KelvoTorvicAudioProcessor processor;
            juce::StringArray warnings;
            kelvo::render::configureProcessor (processor, parsed.options, warnings);
            require (processor.getCurveNodes().size() >= 2, "the processor always holds a curve");
        }
    }
    else
    {
        const auto file = workingFolder().getChildFile ("curve.json");
        file.replaceWithText (rest);
        kelvo::CurveNodes nodes;
        int skipped = 0;

        if (kelvo::render::readCurveFile (file, nodes, skipped).wasOk())
        {
            require (nodes.size() >= 2 && nodes.size() <= (size_t) kelvo::maxCurveNodes, "node count within 2..maxCurveNodes");
            for (const auto& n : nodes)
                require (std::isfinite (n.x) && std::isfinite (n.y) && std::isfinite (n.inX) && std::isfinite (n.inY) && std::isfinite (n.outX) && std::isfinite (n.outY),
                         "every value is finite");
        }
    }

    return 0;
}
