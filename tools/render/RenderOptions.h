#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kelvo::render
{
    enum class SampleFormat
    {
        int24,
        float32
    };

    /** One `--set id=value`, kept as text until a processor can check it. */
    struct ParameterSetting
    {
        juce::String id;
        juce::String value;
    };

    /** Everything the command line asks for. Empty files mean "not given". */
    struct RenderOptions
    {
        juce::File input, output;
        juce::File sidechain;
        juce::File curve;
        juce::File state;
        juce::File saveState;
        std::vector<ParameterSetting> settings;

        SampleFormat format = SampleFormat::int24;
        int blockSize = 512;
        bool compensateLatency = true;
        bool quiet = false;

        bool showHelp = false;
        bool listParameters = false;

        juce::File testSignal;
        double testSignalSeconds = 6.0;
        double testSignalSampleRate = 48000.0;
        int testSignalChannels = 2;

        bool wantsRender() const { return input != juce::File(); }
    };

    struct ParsedArguments
    {
        RenderOptions options;
        juce::String error; // empty when the arguments make sense

        bool ok() const { return error.isEmpty(); }
    };

    /** Reads the arguments (without the program name). Relative paths are resolved against
        `workingDirectory`. Checks only what can be checked without opening files or creating a
        processor; parameter IDs and values are checked later against the processor. Any thread. */
    ParsedArguments parseArguments (const juce::StringArray& args, const juce::File& workingDirectory);

    /** The usage text printed by --help and after a usage error. */
    juce::String usageText();
} // namespace kelvo::render
