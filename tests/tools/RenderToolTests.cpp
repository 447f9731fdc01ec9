// The renderer on real files: errors, output format and length, and that every input (parameters,
// side-chain, state, curve) really reaches the processor.
#include "RenderTestSupport.h"

#include "engine/NodeArray.h"
#include "engine/ParameterIds.h"

using namespace kelvo::render;
using namespace kelvo::render::testing;

namespace
{
    // Reads the parameter's current value in its own units, not normalised.
    float rawValue (KelvoTorvicAudioProcessor& p, const char* id)
    {
        return p.parameters.getRawParameterValue (id)->load();
    }

    juce::StringArray argsOf (std::initializer_list<juce::String> list)
    {
        juce::StringArray result;
        for (const auto& s : list)
            result.add (s);
        return result;
    }

    // The lag (in -range..range) at which b best matches a.
    int bestLag (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int range)
    {
        auto best = 0;
        auto bestScore = -1.0e300;

        for (int lag = -range; lag <= range; ++lag)
        {
            double score = 0.0;

            for (int i = range; i < a.getNumSamples() - range; ++i)
                score += (double) a.getSample (0, i) * b.getSample (0, i + lag);

            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }

        return best;
    }
} // namespace

TEST (RenderErrors, BadInputIsRejectedWithAClearMessageAndNoOutput)
{
    const auto folder = makeTestFolder();
    writeSignal (folder.getChildFile ("in.wav"), 48000.0, 0.25);
    writeSine (folder.getChildFile ("side44k.wav"), -12.0f, 100.0, 0.25, 2, 44100.0);
    // Named .wav but holding text, so only the content can reject it.
    folder.getChildFile ("text.wav").replaceWithText ("not audio at all");
    folder.getChildFile ("folder.wav").createDirectory();
    // Cut off before its closing brackets, so it is not valid JSON.
    folder.getChildFile ("bad.json").replaceWithText ("[[0, 0, 0, 0, 0.3");
    folder.getChildFile ("object.json").replaceWithText ("{ \"x\": 1 }");
    folder.getChildFile ("one.json").replaceWithText ("[[0, 0, 0, 0, 0.3, 0]]");
    // The second node has a string entry. Node 1 in the expected message is the first element.
    folder.getChildFile ("words.json").replaceWithText ("[[0, 0, 0, 0, \"a\", 0], [1, 1, 1, 1, 1, 1]]");
    folder.getChildFile ("garbage.state").replaceWithText ("hello");
    // There are 60000 opening brackets before any closing one, so a parser without a depth limit
    // would recurse that deep.
    folder.getChildFile ("deep.json").replaceWithText (juce::String::repeatedString ("[", 60000) + juce::String::repeatedString ("]", 60000));
    // 20001 nodes of six numbers make 120006 values, more than the 65536 the tool accepts.
    folder.getChildFile ("many.json").replaceWithText ("[" + juce::String::repeatedString ("[0,0,0,0,0,0],", 20000) + "[1,1,1,1,1,1]]");

    {
        // Random bytes that JUCE's MP3 reader alone would take for a stream, and an AIFF whose sample
        // size would make its reader loop without end.
        juce::MemoryBlock noise (20000);
        juce::Random random (5);
        // A fixed seed makes the same bytes on every run.
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) random.nextInt (256);
        folder.getChildFile ("noise.mp3").replaceWithData (noise.getData(), noise.getSize());

        juce::AudioBuffer<float> tone (2, 4410);
        tone.clear();
        juce::AiffAudioFormat aiff;
        const auto hugeSamples = folder.getChildFile ("huge samples.aiff");
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (new juce::FileOutputStream (hugeSamples), 44100.0, 2, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }
        juce::MemoryBlock bytes;
        ASSERT_TRUE (hugeSamples.loadFileAsData (bytes));
        // After the 12-byte FORM header the COMM chunk starts. Its sample size sits 14 bytes in,
        // after 4 bytes of ID, 4 of size, 2 of channels and 4 of frames. The check makes sure the
        // byte patched below is that field.
        ASSERT_EQ (std::memcmp (static_cast<char*> (bytes.getData()) + 12, "COMM", 4), 0);
        static_cast<char*> (bytes.getData())[12 + 14] = 0x60; // sample size 24 becomes 24600
        hugeSamples.replaceWithData (bytes.getData(), bytes.getSize());
    }

    {
        juce::MemoryBlock otherPlugin;
        // A valid JUCE binary XML state whose root tag is not this plug-in's.
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeOtherPlugin"), otherPlugin);
        folder.getChildFile ("other.state").replaceWithData (otherPlugin.getData(), otherPlugin.getSize());
    }

    {
        // Four discrete channels, one more than the plug-in's stereo limit allows.
        juce::AudioBuffer<float> quad (4, 1000);
        quad.clear();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::FileOutputStream (folder.getChildFile ("quad.wav")), 48000.0,
            juce::AudioChannelSet::discreteChannels (4), 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (quad, 0, quad.getNumSamples());
    }

    struct Case
    {
        juce::StringArray args;
        const char* message;
        int exitCode;
    };

    // Every case but the last is a runtime failure with exitFailure. Only the missing output file
    // is a command-line usage error with exitUsage.
    const Case cases[] = {
        { argsOf ({ "--set", "noSuchThing=1", "in.wav", "out.wav" }), "unknown parameter ID \"noSuchThing\"", exitFailure },
        { argsOf ({ "--set", "drivemode=1", "in.wav", "out.wav" }), "did you mean driveMode?", exitFailure },
        { argsOf ({ "--set", "outputGainDb=30", "in.wav", "out.wav" }), "outputGainDb=30 is out of range: outputGainDb takes -24.0 dB .. 24.0 dB", exitFailure },
        { argsOf ({ "--set", "driveMode=10", "in.wav", "out.wav" }), "driveMode takes 0 .. 9", exitFailure },
        { argsOf ({ "--set", "limiterThresholdDb=0", "in.wav", "out.wav" }), "out of range", exitFailure },
        { argsOf ({ "--set", "attackMs=10ms", "in.wav", "out.wav" }), "attackMs takes a number", exitFailure },
        { argsOf ({ "--set", "driveMode=2.5", "in.wav", "out.wav" }), "takes whole numbers", exitFailure },
        { argsOf ({ "--set", "driveMode=Fuzz", "in.wav", "out.wav" }), "an index or a name: 0 Tanh (Warm)", exitFailure },
        { argsOf ({ "--set", "distortionShape=150", "in.wav", "out.wav" }), "distortionShape=150 is out of range: distortionShape takes 0 % .. 100 %", exitFailure },
        { argsOf ({ "missing.wav", "out.wav" }), "does not exist", exitFailure },
        { argsOf ({ "folder.wav", "out.wav" }), "is a folder, not a file", exitFailure },
        { argsOf ({ "text.wav", "out.wav" }), "is not a supported audio file", exitFailure },
        { argsOf ({ "noise.mp3", "out.wav" }), "is not a supported audio file", exitFailure },
        { argsOf ({ "huge samples.aiff", "out.wav" }), "is not a supported audio file", exitFailure },
        { argsOf ({ "quad.wav", "out.wav" }), "has 4 channels; the plug-in takes mono or stereo", exitFailure },
        { argsOf ({ "in.wav", "no/such/folder/out.wav" }), "does not exist", exitFailure },
        { argsOf ({ "in.wav", "folder.wav" }), "it is a folder", exitFailure },
        { argsOf ({ "--curve", "missing.json", "in.wav", "out.wav" }), "curve file", exitFailure },
        { argsOf ({ "--curve", "bad.json", "in.wav", "out.wav" }), "is not valid JSON", exitFailure },
        { argsOf ({ "--curve", "object.json", "in.wav", "out.wav" }), "must hold a JSON array of nodes", exitFailure },
        { argsOf ({ "--curve", "one.json", "in.wav", "out.wav" }), "has 1 usable node(s)", exitFailure },
        { argsOf ({ "--curve", "words.json", "in.wav", "out.wav" }), "node 1 has an entry that is not a number", exitFailure },
        { argsOf ({ "--state", "garbage.state", "in.wav", "out.wav" }), "is not a plug-in state", exitFailure },
        { argsOf ({ "--state", "other.state", "in.wav", "out.wav" }), "holds a \"SomeOtherPlugin\" state, not a Kelvo Torvic state", exitFailure },
        { argsOf ({ "--state", "missing.state", "in.wav", "out.wav" }), "state file", exitFailure },
        // Files without end or without limits: a device that never stops, a curve no one drew.
        { argsOf ({ "--state", "/dev/zero", "in.wav", "out.wav" }), "too large to be a plug-in state", exitFailure },
        { argsOf ({ "--curve", "/dev/zero", "in.wav", "out.wav" }), "cannot read curve file", exitFailure },
        { argsOf ({ "--curve", "deep.json", "in.wav", "out.wav" }), "nested more than", exitFailure },
        { argsOf ({ "--curve", "many.json", "in.wav", "out.wav" }), "holds more than 65536 values", exitFailure },
        { argsOf ({ "--sidechain", "missing.wav", "in.wav", "out.wav" }), "side-chain file", exitFailure },
        { argsOf ({ "--sidechain", "side44k.wav", "in.wav", "out.wav" }), "give both the same sample rate", exitFailure },
        { argsOf ({ "--save-state", "no/such/folder/s.state" }), "does not exist", exitFailure },
        { argsOf ({ "--save-state", "s.state", "text.wav", "out.wav" }), "is not a supported audio file", exitFailure },
        { argsOf ({ "in.wav" }), "missing output file", exitUsage },
    };

    // This snapshot is taken after every fixture exists, so each case must leave the folder
    // exactly as it found it.
    const auto before = filesIn (folder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto r = run (c.args, folder);

        EXPECT_EQ (r.exitCode, c.exitCode);
        // Each error carries the tool's prefix on the error stream, and nothing goes to standard
        // output.
        EXPECT_NE (r.err.find ("kelvo-render: error: "), std::string::npos) << r.err;
        EXPECT_NE (r.err.find (c.message), std::string::npos) << r.err;
        EXPECT_TRUE (r.out.empty()) << r.out;
        EXPECT_EQ (filesIn (folder), before) << "a failed run must leave no file behind";
    }
}

TEST (RenderErrors, AnInterruptedRenderLeavesTheOldOutputAlone)
{
    const auto folder = makeTestFolder();
    writeSignal (folder.getChildFile ("in.wav"), 48000.0, 1.0);
    folder.getChildFile ("out.wav").replaceWithText ("previous result");
    const auto before = filesIn (folder);

    auto blocks = 0;
    // shouldStop returns false for its first three calls and true after that, so the render is
    // asked to stop partway.
    const auto r = run (argsOf ({ "in.wav", "out.wav" }), folder, false, [&blocks] { return ++blocks > 3; });

    EXPECT_EQ (r.exitCode, exitInterrupted);
    EXPECT_NE (r.err.find ("interrupted"), std::string::npos) << r.err;
    // The existing out.wav must keep its old contents byte for byte, and no other file may appear.
    EXPECT_EQ (folder.getChildFile ("out.wav").loadFileAsString(), "previous result");
    EXPECT_EQ (filesIn (folder), before);
}

TEST (RenderOutput, KeepsLengthRateAndChannelsInTheChosenFormat)
{
    struct Case
    {
        double sampleRate;
        int channels;
        const char* format;
        const char* blockSize;
        int bits;
        bool isFloat;
    };

    // Block sizes that do not divide the length exercise the short last block and the flush.
    const Case cases[] = {
        { 48000.0, 2, "int24", "512", 24, false },
        { 44100.0, 1, "float32", "100", 32, true },
        { 96000.0, 2, "float32", "1", 32, true },
    };

    const auto folder = makeTestFolder();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.channels) + " ch, " + c.format + ", block " + c.blockSize);
        const auto in = folder.getChildFile ("in.wav");
        // With block size 1 the input is cut to 0.05 s, which is 4800 samples at 96 kHz, because
        // every sample is its own processBlock call.
        writeSignal (in, c.sampleRate, std::string (c.blockSize) == "1" ? 0.05 : 0.7, c.channels);
        // The length is taken as the reader reports it, so it can be compared like for like with
        // the output.
        const auto inLength = readAudio (in).audio.getNumSamples();

        const auto r = run (argsOf ({ "--format", c.format, "--block-size", c.blockSize, "in.wav", "out.wav" }), folder);
        ASSERT_EQ (r.exitCode, exitSuccess) << r.err;
        EXPECT_NE (r.out.find ("Rendered in.wav"), std::string::npos) << r.out;

        const auto out = readAudio (folder.getChildFile ("out.wav"));
        // The output keeps the input's length, channel count and rate. Only the sample format
        // follows --format.
        EXPECT_EQ (out.audio.getNumSamples(), inLength);
        EXPECT_EQ (out.audio.getNumChannels(), c.channels);
        EXPECT_EQ (out.sampleRate, c.sampleRate);
        EXPECT_EQ (out.bitsPerSample, c.bits);
        EXPECT_EQ (out.isFloat, c.isFloat);
        EXPECT_GT (rmsDb (out.audio, 0), -60.0) << "the output should not be silent";
    }
}

TEST (RenderOutput, ReadsTheCompressedAndAiffFormats)
{
    const auto folder = makeTestFolder();
    const auto signal = makeTestSignal (44100.0, 0.5, 2);

    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    // Each format is written at 16 bits and 44.1 kHz from the same signal, then rendered to a WAV.
    const std::pair<juce::AudioFormat*, const char*> formats[] = { { &aiff, "in.aiff" }, { &flac, "in.flac" }, { &ogg, "in.ogg" } };

    for (const auto& [format, name] : formats)
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);

        {
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
                new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
        }

        // The input length is measured by reading the encoded file back, so the output is compared
        // with what a reader sees.
        const auto inLength = readAudio (file).audio.getNumSamples();
        const auto r = run (argsOf ({ name, "out.wav" }), folder);
        ASSERT_EQ (r.exitCode, exitSuccess) << r.err;

        const auto out = readAudio (folder.getChildFile ("out.wav"));
        EXPECT_EQ (out.audio.getNumSamples(), inLength);
        EXPECT_EQ (out.sampleRate, 44100.0);
        EXPECT_GT (rmsDb (out.audio, 0), -60.0);
    }
}

// Needs the finished signal chain (the oversampler's latency and the shaping).
TEST (RenderOutput, LatencyCompensationLinesTheOutputUpWithTheInput)
{
    const auto folder = makeTestFolder();
    // 2 kHz: high enough above the 20 Hz DC blocker that its phase lead is a tiny fraction of a
    // sample, low enough that a period spans the searched lags. Drive 1 keeps the shaping gentle.
    writeSine (folder.getChildFile ("in.wav"), -12.0f, 2000.0, 0.5);
    // Both runs share these arguments and differ only in the compensation flag and the output
    // name.
    const auto common = argsOf ({ "--format", "float32", "--set", "driveMax=1", "in.wav" });
    auto compensated = common;
    compensated.add ("on.wav");
    auto uncompensated = common;
    uncompensated.addArray (argsOf ({ "--no-latency-compensation" }));
    uncompensated.add ("off.wav");

    ASSERT_EQ (run (compensated, folder).exitCode, exitSuccess);
    ASSERT_EQ (run (uncompensated, folder).exitCode, exitSuccess);

    // A separate processor prepared at the render's rate and block size reports the latency the
    // renderer has to compensate.
    KelvoTorvicAudioProcessor probe;
    probe.prepareToPlay (48000.0, 512);
    const auto latency = probe.getLatencySamples();
    EXPECT_GT (latency, 0);

    const auto input = readAudio (folder.getChildFile ("in.wav")).audio;
    const auto on = readAudio (folder.getChildFile ("on.wav")).audio;
    const auto off = readAudio (folder.getChildFile ("off.wav")).audio;
    ASSERT_EQ (on.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (off.getNumSamples(), input.getNumSamples());

    // The same stream, shifted: compensation drops the first `latency` samples and flushes as many.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i + latency < on.getNumSamples(); ++i)
            ASSERT_EQ (off.getSample (ch, i + latency), on.getSample (ch, i)) << "channel " << ch << ", sample " << i;

    // With compensation the output lines up with the input at lag 0. Without it, the output lags
    // the input by the reported latency.
    EXPECT_EQ (bestLag (input, on, 8), 0);
    EXPECT_EQ (bestLag (input, off, 8), latency);
}

TEST (RenderOutput, CompensationFollowsTheLookahead)
{
    const auto folder = makeTestFolder();
    writeSine (folder.getChildFile ("in.wav"), -12.0f, 2000.0, 0.5);
    // A 20 ms lookahead is 960 samples at 48 kHz, far past the searched 8 lags. A lag of 0
    // therefore means the compensated delay includes the lookahead.
    ASSERT_EQ (run (argsOf ({ "--format", "float32", "--set", "driveMax=1", "--set", "lookaheadMs=20", "in.wav", "on.wav" }), folder).exitCode,
               exitSuccess);
    EXPECT_EQ (bestLag (readAudio (folder.getChildFile ("in.wav")).audio, readAudio (folder.getChildFile ("on.wav")).audio, 8), 0);
}

// Blocks longer than the lookahead lines once overran them.
TEST (RenderOutput, HugeBlocksSoundLikeSmallOnes)
{
    const auto folder = makeTestFolder();
    writeSine (folder.getChildFile ("in.wav"), -6.0f, 440.0, 3.0);

    // 500 ms of lookahead is 24000 samples at 48 kHz. Blocks of 32768 and 65536 are longer than
    // that, and 512 is shorter.
    for (auto block : { "512", "32768", "65536" })
        ASSERT_EQ (run (argsOf ({ "--format", "float32", "--set", "lookaheadMs=500", "--block-size", block, "in.wav",
                                  juce::String (block) + ".wav" }),
                        folder)
                       .exitCode,
                   exitSuccess)
            << block;

    const auto small = readAudio (folder.getChildFile ("512.wav")).audio;
    for (auto block : { "32768", "65536" })
    {
        const auto large = readAudio (folder.getChildFile (juce::String (block) + ".wav")).audio;
        ASSERT_EQ (large.getNumSamples(), small.getNumSamples());
        // Channel 0 of each large-block render must match the 512 render within 1e-5 at every
        // sample.
        for (int i = 0; i < small.getNumSamples(); ++i)
            ASSERT_NEAR (large.getSample (0, i), small.getSample (0, i), 1.0e-5f) << block << ", sample " << i;
    }
}

TEST (RenderOutput, ParametersReachTheProcessorInTheirOwnUnits)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };

    // Values are given as a user types them. Choices and switches may use names, so "rms" gives
    // index 1 and "off" gives 0.
    const Case cases[] = {
        { kelvo::ids::driveMode, "3", 3.0f },
        { kelvo::ids::detectorMode, "rms", 1.0f },
        { kelvo::ids::dryWetPct, "50", 50.0f },
        { kelvo::ids::outputGainDb, "-24", -24.0f },
        { kelvo::ids::attackMs, "2000", 2000.0f },
        { kelvo::ids::triggerDelaySec, "0.25", 0.25f },
        { kelvo::ids::limiterThresholdDb, "-0.1", -0.1f },
        { kelvo::ids::limiterEnabled, "off", 0.0f },
        { kelvo::ids::bitDepth, "16", 16.0f },
    };

    KelvoTorvicAudioProcessor processor;
    RenderOptions options;

    for (const auto& c : cases)
        options.settings.push_back ({ c.id, c.text });

    // A later --set wins over an earlier one, and choices take their names.
    options.settings.push_back ({ kelvo::ids::driveMode, "Sine Folder" });

    juce::StringArray warnings;
    const auto r = configureProcessor (processor, options, warnings);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_TRUE (warnings.isEmpty());

    for (const auto& c : cases)
    {
        // driveMode is skipped here because its final value comes from the later entry and is
        // checked below.
        if (std::string (c.id) != kelvo::ids::driveMode)
        {
            EXPECT_NEAR (rawValue (processor, c.id), c.expected, 1.0e-4f) << c.id;
        }
    }

    EXPECT_EQ (rawValue (processor, kelvo::ids::driveMode), 5.0f);
}

// Needs the finished signal chain.
TEST (RenderOutput, OutputGainIsHeardInTheRender)
{
    const auto folder = makeTestFolder();
    writeSignal (folder.getChildFile ("in.wav"), 48000.0, 1.0);

    // The two runs differ only in output gain, so the level difference measures the gain alone:
    // expected -24 dB within 0.1.
    ASSERT_EQ (run (argsOf ({ "--set", "dryWetPct=0", "--set", "outputGainDb=0", "in.wav", "unity.wav" }), folder).exitCode, exitSuccess);
    ASSERT_EQ (run (argsOf ({ "--set", "dryWetPct=0", "--set", "outputGainDb=-24", "in.wav", "quiet.wav" }), folder).exitCode, exitSuccess);

    // Past the first 10 ms, where the gain ramps in from its prepared value.
    const auto difference = rmsDb (readAudio (folder.getChildFile ("quiet.wav")).audio, 480) - rmsDb (readAudio (folder.getChildFile ("unity.wav")).audio, 480);
    EXPECT_NEAR (difference, -24.0, 0.1);
}

TEST (RenderOutput, ProgressBarOnlyWhenTheConsoleIsATerminal)
{
    const auto folder = makeTestFolder();
    writeSignal (folder.getChildFile ("in.wav"), 48000.0, 0.3);

    // With showProgress set the console acts as a terminal. The bar is redrawn in place with a
    // carriage return on the error stream.
    const auto shown = run (argsOf ({ "in.wav", "a.wav" }), folder, true);
    ASSERT_EQ (shown.exitCode, exitSuccess) << shown.err;
    EXPECT_NE (shown.err.find ("\rRendering ["), std::string::npos);
    EXPECT_NE (shown.err.find ("100%"), std::string::npos);

    const auto hidden = run (argsOf ({ "in.wav", "b.wav" }), folder, false);
    ASSERT_EQ (hidden.exitCode, exitSuccess) << hidden.err;
    EXPECT_TRUE (hidden.err.empty()) << hidden.err;

    // --quiet silences both streams even when a terminal would otherwise show the bar.
    const auto quiet = run (argsOf ({ "--quiet", "in.wav", "c.wav" }), folder, true);
    ASSERT_EQ (quiet.exitCode, exitSuccess) << quiet.err;
    EXPECT_TRUE (quiet.err.empty() && quiet.out.empty());
}

TEST (RenderInputs, SideChainFileSwitchesTheSideChainOn)
{
    const auto folder = makeTestFolder();
    writeSine (folder.getChildFile ("side.wav"), -6.0f, 80.0, 0.2, 1);

    KelvoTorvicAudioProcessor processor;
    RenderOptions options;
    options.sidechain = folder.getChildFile ("side.wav");
    juce::StringArray warnings;
    // Setting only the side-chain file is enough to turn the sidechainEnabled parameter on.
    ASSERT_TRUE (configureProcessor (processor, options, warnings).wasOk());
    EXPECT_EQ (rawValue (processor, kelvo::ids::sidechainEnabled), 1.0f);

    // An explicit --set still has the last word.
    options.settings.push_back ({ kelvo::ids::sidechainEnabled, "0" });
    // The same options are reused on the same processor, now with a --set that turns the
    // side-chain off again.
    ASSERT_TRUE (configureProcessor (processor, options, warnings).wasOk());
    EXPECT_EQ (rawValue (processor, kelvo::ids::sidechainEnabled), 0.0f);
}

// Needs the finished signal chain: the side-chain drives the detector.
TEST (RenderInputs, SideChainDrivesTheDistortion)
{
    const auto folder = makeTestFolder();
    writeSine (folder.getChildFile ("in.wav"), -40.0f, 220.0, 0.6);
    writeSine (folder.getChildFile ("loud.wav"), -3.0f, 80.0, 0.6, 1); // mono side-chain
    // At -80 dB this side-chain is near silence, and it ends after 0.2 s of the 0.6 s input.
    writeSine (folder.getChildFile ("short.wav"), -80.0f, 80.0, 0.2, 2); // shorter than the input

    ASSERT_EQ (run (argsOf ({ "--sidechain", "loud.wav", "in.wav", "driven.wav" }), folder).exitCode, exitSuccess);
    ASSERT_EQ (run (argsOf ({ "--sidechain", "short.wav", "in.wav", "quiet.wav" }), folder).exitCode, exitSuccess);

    const auto driven = readAudio (folder.getChildFile ("driven.wav")).audio;
    const auto quiet = readAudio (folder.getChildFile ("quiet.wav")).audio;
    // The output length follows the main input, even when the side-chain file is shorter.
    ASSERT_EQ (quiet.getNumSamples(), driven.getNumSamples());

    // A loud key pushes the quiet input up to the top of the drive range: far louder out.
    EXPECT_GT (rmsDb (driven, 4800) - rmsDb (quiet, 4800), 12.0);
}

TEST (RenderInputs, CurveFileReachesTheProcessor)
{
    const auto folder = makeTestFolder();
    // Three nodes of six values each. These are what the processor must hold after the extra
    // element is skipped.
    const kelvo::CurveNodes nodes { { 0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.4f }, { 0.5f, 0.9f, 0.4f, 0.9f, 0.6f, 0.9f }, { 1.0f, 1.0f, 0.9f, 1.0f, 1.0f, 1.0f } };

    // One element too short to be a node: skipped, with a warning.
    auto json = kelvo::nodesToVar (nodes);
    // A two-number array, too short for a node, is inserted as the second element.
    json.getArray()->insert (1, juce::Array<juce::var> { 0.2, 0.2 });
    folder.getChildFile ("curve.json").replaceWithText (juce::JSON::toString (json));

    KelvoTorvicAudioProcessor processor;
    RenderOptions options;
    options.curve = folder.getChildFile ("curve.json");
    juce::StringArray warnings;
    const auto r = configureProcessor (processor, options, warnings);

    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_EQ (processor.getCurveNodes(), nodes);
    // Exactly one warning is expected, naming the one skipped element.
    ASSERT_EQ (warnings.size(), 1);
    EXPECT_TRUE (warnings[0].contains ("skipped 1 element")) << warnings[0];
}

// Curve files as other editors and earlier versions wrote them: UTF-16 with its byte-order mark, and more
// nodes than a curve may have (cleaned down as the plug-in does).
TEST (RenderInputs, CurveFilesInUtf16OrWithTooManyNodesAreRead)
{
    const auto folder = makeTestFolder();
    const kelvo::CurveNodes nodes { { 0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.4f }, { 0.5f, 0.9f, 0.4f, 0.9f, 0.6f, 0.9f }, { 1.0f, 1.0f, 0.9f, 1.0f, 1.0f, 1.0f } };
    const auto json = kelvo::nodesToJson (nodes);

    for (const auto littleEndian : { true, false })
    {
        juce::MemoryOutputStream bytes;
        // The byte-order mark is FF FE for little-endian and FE FF for big-endian.
        bytes.writeByte (littleEndian ? (char) 0xff : (char) 0xfe);
        bytes.writeByte (littleEndian ? (char) 0xfe : (char) 0xff);

        // Each UTF-16 code unit up to the terminator is written in the chosen byte order, after
        // the mark.
        for (auto p = json.toUTF16(); ! p.isEmpty();)
        {
            const auto unit = (juce::uint16) *p.getAddress();
            ++p;
            littleEndian ? bytes.writeShort ((short) unit) : bytes.writeShortBigEndian ((short) unit);
        }

        folder.getChildFile ("utf16.json").replaceWithData (bytes.getData(), bytes.getDataSize());

        KelvoTorvicAudioProcessor processor;
        RenderOptions options;
        options.curve = folder.getChildFile ("utf16.json");
        juce::StringArray warnings;
        const auto r = configureProcessor (processor, options, warnings);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
        EXPECT_EQ (processor.getCurveNodes(), nodes) << (littleEndian ? "little-endian" : "big-endian");
    }

    juce::String spread = "[";
    // 150 nodes spread evenly from x = 0 to x = 1 in steps of 1/149, with all six values of a node
    // equal.
    for (int i = 0; i < 150; ++i)
    {
        const auto x = juce::String ((double) i / 149.0);
        spread << (i > 0 ? "," : "") << "[" << x << "," << x << "," << x << "," << x << "," << x << "," << x << "]";
    }
    folder.getChildFile ("long.json").replaceWithText (spread + "]");

    KelvoTorvicAudioProcessor processor;
    RenderOptions options;
    options.curve = folder.getChildFile ("long.json");
    juce::StringArray warnings;
    const auto r = configureProcessor (processor, options, warnings);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    // The count must drop to at most maxCurveNodes but keep more than 50 nodes, so the curve is
    // thinned rather than cut to a few.
    EXPECT_GT (processor.getCurveNodes().size(), 50u);
    EXPECT_LE (processor.getCurveNodes().size(), (size_t) kelvo::maxCurveNodes);
}

// Needs the finished signal chain: the curve maps the level onto the drive.
TEST (RenderInputs, CurveFileChangesTheSound)
{
    const auto folder = makeTestFolder();
    writeSignal (folder.getChildFile ("in.wav"), 48000.0, 1.0);
    // The two curves differ only in their second and fourth values, which are 0 in low.json and 1
    // in high.json.
    folder.getChildFile ("low.json").replaceWithText ("[[0,0,0,0,0.3,0],[1,0,0.7,0,1,0]]");
    folder.getChildFile ("high.json").replaceWithText ("[[0,1,0,1,0.3,1],[1,1,0.7,1,1,1]]");

    ASSERT_EQ (run (argsOf ({ "--curve", "low.json", "in.wav", "low.wav" }), folder).exitCode, exitSuccess);
    ASSERT_EQ (run (argsOf ({ "--curve", "high.json", "in.wav", "high.wav" }), folder).exitCode, exitSuccess);

    // A curve pinned at the top drives everything at Max Drive: much louder than one pinned at Min Drive.
    EXPECT_GT (rmsDb (readAudio (folder.getChildFile ("high.wav")).audio, 0) - rmsDb (readAudio (folder.getChildFile ("low.wav")).audio, 0),
               6.0);
}

TEST (RenderInputs, QualityIsSetByName)
{
    const auto folder = makeTestFolder();
    writeSignal (folder.getChildFile ("in.wav"), 48000.0, 0.5);

    // args is a copy of each pair's array, so addArray below extends only that run's arguments.
    for (auto [args, name] : { std::pair { juce::StringArray {}, "default.wav" }, std::pair { juce::StringArray { "--set", "quality=Standard" }, "standard.wav" },
                               std::pair { juce::StringArray { "--set", "quality=High" }, "high.wav" } })
    {
        args.addArray ({ "--set", "driveMode=3", "--format", "float32", "in.wav", name });
        const auto r = run (args, folder);
        ASSERT_EQ (r.exitCode, exitSuccess) << r.err;
    }

    const auto plain = readAudio (folder.getChildFile ("default.wav")).audio;
    const auto standard = readAudio (folder.getChildFile ("standard.wav")).audio;
    const auto high = readAudio (folder.getChildFile ("high.wav")).audio;
    float standardDiff = 0.0f, highDiff = 0.0f;
    for (int i = 0; i < plain.getNumSamples(); ++i)
    {
        standardDiff = std::max (standardDiff, std::abs (standard.getSample (0, i) - plain.getSample (0, i)));
        highDiff = std::max (highDiff, std::abs (high.getSample (0, i) - plain.getSample (0, i)));
    }
    // The default render matches Standard sample for sample, and High differs somewhere on channel
    // 0 by more than 1e-3.
    EXPECT_EQ (standardDiff, 0.0f);
    EXPECT_GT (highDiff, 1.0e-3f);
}

TEST (RenderInputs, SavedStateCarriesParametersAndCurve)
{
    const auto folder = makeTestFolder();
    folder.getChildFile ("curve.json").replaceWithText ("[[0,0,0,0,0.25,0.5],[1,1,0.75,0.5,1,1]]");

    // With no input or output file, this run only writes the state.
    const auto saved = run (argsOf ({ "--curve", "curve.json", "--set", "driveMode=5", "--set", "dryWetPct=40",
                                      "--save-state", "preset.state" }),
                            folder);
    ASSERT_EQ (saved.exitCode, exitSuccess) << saved.err;

    juce::MemoryBlock blob;
    ASSERT_TRUE (folder.getChildFile ("preset.state").loadFileAsData (blob));
    // The state is JUCE's binary XML, with Parameters as its root tag.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));

    // Restored into a fresh processor, with a --set on top that wins over the state.
    KelvoTorvicAudioProcessor processor;
    RenderOptions options;
    options.state = folder.getChildFile ("preset.state");
    options.settings.push_back ({ kelvo::ids::dryWetPct, "75" });
    options.settings.push_back ({ kelvo::ids::distortionShape, "30" }); // in per cent, as its range shows
    juce::StringArray warnings;
    const auto r = configureProcessor (processor, options, warnings);

    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    // driveMode comes from the state, because no --set overrides it here.
    EXPECT_EQ (rawValue (processor, kelvo::ids::driveMode), 5.0f);
    EXPECT_NEAR (rawValue (processor, kelvo::ids::dryWetPct), 75.0f, 1.0e-4f);
    // The 30 given as per cent reads back as 0.3, so the stored value of this parameter runs 0..1.
    EXPECT_NEAR (rawValue (processor, kelvo::ids::distortionShape), 0.3f, 1.0e-4f);
    const kelvo::CurveNodes expected { { 0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.5f }, { 1.0f, 1.0f, 0.75f, 0.5f, 1.0f, 1.0f } };
    EXPECT_EQ (processor.getCurveNodes(), expected);

    // And the state renders.
    writeSignal (folder.getChildFile ("in.wav"), 48000.0, 0.2);
    const auto rendered = run (argsOf ({ "--state", "preset.state", "in.wav", "out.wav" }), folder);
    EXPECT_EQ (rendered.exitCode, exitSuccess) << rendered.err;
}

TEST (RenderBinary, RunsAsACommandLineTool)
{
    const auto folder = makeTestFolder();
    // KELVO_RENDER_BINARY is the build's path to the tool's executable.
    const juce::File binary (KELVO_RENDER_BINARY);
    ASSERT_TRUE (binary.existsAsFile());

    // Returns -1 when the process cannot start. Otherwise it returns the exit code, with stdout
    // and stderr merged into output.
    auto runBinary = [&] (const juce::StringArray& args, std::string& output) {
        juce::ChildProcess child;
        juce::StringArray command { binary.getFullPathName() };
        command.addArray (args);

        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;

        output = child.readAllProcessOutput().toStdString();
        // The wait is capped at 60 s, so a hung child cannot stall the test run forever.
        child.waitForProcessToFinish (60000);
        return (int) child.getExitCode();
    };

    const auto signal = folder.getChildFile ("sig.wav").getFullPathName();
    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    std::string output;

    EXPECT_EQ (runBinary ({ "--generate-test-signal", signal, "--seconds", "0.5" }, output), 0) << output;
    EXPECT_EQ (runBinary ({ "--set", "driveMode=3", signal, out }, output), 0) << output;
    EXPECT_TRUE (folder.getChildFile ("out.wav").existsAsFile());
    // The child's output goes into a pipe, not a terminal, so no carriage return may appear.
    EXPECT_EQ (output.find ('\r'), std::string::npos) << "no progress bar into a pipe";

    // A value out of range exits with 1 and leaves no output file.
    EXPECT_EQ (runBinary ({ "--set", "driveMode=12", signal, folder.getChildFile ("bad.wav").getFullPathName() }, output), 1);
    EXPECT_NE (output.find ("kelvo-render: error: driveMode=12 is out of range"), std::string::npos) << output;
    EXPECT_FALSE (folder.getChildFile ("bad.wav").exists());

    // An unknown option is a usage error, which exits with 2.
    EXPECT_EQ (runBinary ({ "--frobnicate" }, output), 2);
    EXPECT_NE (output.find ("unknown option --frobnicate"), std::string::npos) << output;
}
