// The renderer's command line, without touching any file.
#include "render/RenderOptions.h"

#include <gtest/gtest.h>

using namespace kelvo::render;

namespace
{
    const juce::File cwd ("/work/somewhere");

    ParsedArguments parse (std::initializer_list<const char*> args)
    {
        juce::StringArray list;

        for (auto* a : args)
            list.add (a);

        return parseArguments (list, cwd);
    }
} // namespace

TEST (RenderArguments, ReadsAFullRenderCommand)
{
    const auto p = parse ({ "--set", "driveMode=3", "--set=dryWetPct = 50", "--curve", "c.json", "--state=/abs/s.bin",
                            "--sidechain", "side.wav", "--format", "float32", "--block-size", "100",
                            "--no-latency-compensation", "--quiet", "in.wav", "out/out.wav" });
    ASSERT_TRUE (p.ok()) << p.error;
    const auto& o = p.options;

    EXPECT_EQ (o.input, cwd.getChildFile ("in.wav"));
    EXPECT_EQ (o.output, cwd.getChildFile ("out/out.wav"));
    EXPECT_EQ (o.curve, cwd.getChildFile ("c.json"));
    EXPECT_EQ (o.state, juce::File ("/abs/s.bin"));
    EXPECT_EQ (o.sidechain, cwd.getChildFile ("side.wav"));
    ASSERT_EQ (o.settings.size(), 2u);
    EXPECT_EQ (o.settings[0].id, "driveMode");
    EXPECT_EQ (o.settings[0].value, "3");
    EXPECT_EQ (o.settings[1].id, "dryWetPct");
    EXPECT_EQ (o.settings[1].value, "50");
    EXPECT_EQ (o.format, SampleFormat::float32);
    EXPECT_EQ (o.blockSize, 100);
    EXPECT_FALSE (o.compensateLatency);
    EXPECT_TRUE (o.quiet);
    EXPECT_TRUE (o.wantsRender());
}

TEST (RenderArguments, DefaultsAndModesWithoutARender)
{
    const auto render = parse ({ "in.wav", "out.wav" });
    ASSERT_TRUE (render.ok()) << render.error;
    EXPECT_EQ (render.options.format, SampleFormat::int24);
    EXPECT_EQ (render.options.blockSize, 512);
    EXPECT_TRUE (render.options.compensateLatency);

    const auto saveOnly = parse ({ "--set", "driveMode=2", "--save-state", "s.bin" });
    ASSERT_TRUE (saveOnly.ok()) << saveOnly.error;
    EXPECT_FALSE (saveOnly.options.wantsRender());

    const auto generate = parse ({ "--generate-test-signal", "t.wav", "--seconds", "2", "--sample-rate", "44100", "--channels", "1" });
    ASSERT_TRUE (generate.ok()) << generate.error;
    EXPECT_EQ (generate.options.testSignal, cwd.getChildFile ("t.wav"));
    EXPECT_EQ (generate.options.testSignalSeconds, 2.0);
    EXPECT_EQ (generate.options.testSignalSampleRate, 44100.0);
    EXPECT_EQ (generate.options.testSignalChannels, 1);

    // Help and the list need nothing else, whatever else is missing.
    EXPECT_TRUE (parse ({ "--help" }).options.showHelp);
    EXPECT_TRUE (parse ({ "--list-params" }).options.listParameters);
}

TEST (RenderArguments, RejectsCommandLinesThatMakeNoSense)
{
    struct Case
    {
        std::vector<const char*> args;
        const char* message;
    };

    const Case cases[] = {
        { {}, "missing input and output files" },
        { { "in.wav" }, "missing output file" },
        { { "a.wav", "b.wav", "c.wav" }, "too many arguments" },
        { { "--set" }, "option --set needs a value" },
        { { "--set", "driveMode", "a.wav", "b.wav" }, "--set takes id=value" },
        { { "--set", "=3", "a.wav", "b.wav" }, "--set takes id=value" },
        { { "--set", "driveMode=", "a.wav", "b.wav" }, "--set takes id=value" },
        { { "a.wav", "b.wav", "--curve" }, "option --curve needs a value" },
        { { "--bogus", "a.wav", "b.wav" }, "unknown option --bogus" },
        { { "--quiet=yes", "a.wav", "b.wav" }, "option --quiet takes no value" },
        { { "--format", "mp3", "a.wav", "b.wav" }, "--format takes int24 or float32" },
        { { "--block-size", "0", "a.wav", "b.wav" }, "--block-size takes a number from 1 to 65536" },
        { { "--block-size", "64x", "a.wav", "b.wav" }, "--block-size takes a number" },
        { { "--block-size", "12.5", "a.wav", "b.wav" }, "whole number" },
        { { "a.wav", "b.flac" }, "give it a .wav name" },
        { { "a.wav", "./a.wav" }, "would overwrite an input file" },
        { { "--sidechain", "s.wav", "a.wav", "s.wav" }, "would overwrite an input file" },
        { { "--save-state", "b.wav", "a.wav", "b.wav" }, "--save-state would overwrite" },
        { { "--sidechain", "s.wav", "--save-state", "x.bin" }, "--sidechain needs an input" },
        { { "--seconds", "2", "a.wav", "b.wav" }, "only apply to --generate-test-signal" },
        { { "--generate-test-signal", "t.wav", "a.wav", "b.wav" }, "--generate-test-signal only writes" },
        { { "--generate-test-signal", "t.wav", "--seconds", "0" }, "--seconds takes a number" },
        { { "--generate-test-signal", "t.aiff" }, "give it a .wav name" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray list;
        for (auto* a : c.args)
            list.add (a);

        const auto p = parseArguments (list, cwd);
        SCOPED_TRACE (list.joinIntoString (" "));
        EXPECT_FALSE (p.ok());
        EXPECT_TRUE (p.error.contains (c.message)) << p.error;
    }
}

TEST (RenderArguments, DoubleDashEndsTheOptions)
{
    const auto p = parse ({ "--", "-odd name.wav", "out.wav" });
    ASSERT_TRUE (p.ok()) << p.error;
    EXPECT_EQ (p.options.input, cwd.getChildFile ("-odd name.wav"));
}
