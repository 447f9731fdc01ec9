#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace kelvo;
namespace ids = kelvo::ids;

namespace
{
    using Signal = std::vector<std::vector<float>>;

    // A flat curve pins the drive to its floor whatever the level, so the chain is linear for small signals.
    void useFlatCurve (ProcessorHarness& h, float value)
    {
        h.processor.applyCurve ({ { 0, value, 0, value, 0.3f, value }, { 1, value, 0.7f, value, 1, value } });
    }

    float maxAbs (const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
    {
        float m = 0.0f;
        for (size_t i = from; i < std::min (to, v.size()); ++i)
            m = std::max (m, std::abs (v[i]));
        return m;
    }

    float maxStep (const std::vector<float>& v, size_t from, size_t to)
    {
        float m = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < std::min (to, v.size()); ++i)
            m = std::max (m, std::abs (v[i] - v[i - 1]));
        return m;
    }

    // Gain of a steady sine through the chain, measured by correlation over whole periods.
    float sineGainDb (ProcessorHarness& h, float freq)
    {
        const auto length = 48000;
        auto out = h.run (ProcessorHarness::sine (freq, 0.0316f, length));
        double ci = 0, cq = 0;
        const int from = 24000;
        for (int i = from; i < length; ++i)
        {
            const auto phase = 2.0 * juce::MathConstants<double>::pi * freq * i / 48000.0;
            ci += out[0][(size_t) i] * std::sin (phase);
            cq += out[0][(size_t) i] * std::cos (phase);
        }
        const auto amplitude = 2.0 * std::sqrt (ci * ci + cq * cq) / (length - from);
        return (float) juce::Decibels::gainToDecibels (amplitude / 0.0316);
    }
} // namespace

TEST (Chain, LatencyIsTheOversamplersPlusTheLookahead)
{
    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    const auto oversampling = (int) reference.getLatencyInSamples();

    ProcessorHarness h;
    h.prepare (48000.0, 512);
    EXPECT_EQ (h.processor.getLatencySamples(), oversampling);

    // A lookahead set while playing reaches the host's latency from the message thread's timer,
    // whether set there or on another thread (a VST3 host's audio thread).
    h.set (ids::lookaheadMs, 100.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (80);
    EXPECT_EQ (h.processor.getLatencySamples(), oversampling + 4800);

    juce::Thread::launch ([&h] { h.set (ids::lookaheadMs, 50.0f); });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (80);
    EXPECT_EQ (h.processor.getLatencySamples(), oversampling + 2400);

    h.set (ids::lookaheadMs, 500.0f);
    h.prepare (8000.0, 64);
    EXPECT_EQ (h.processor.getLatencySamples(), oversampling + 4000);
}

TEST (Chain, LookaheadDelaysTheAudioByExactlyItsLength)
{
    struct Case
    {
        double rate;
        int block;
    };

    // Prepared blocks longer than the lookahead itself included: the lines hold the delay plus a block.
    for (const auto c : { Case { 48000.0, 512 }, Case { 48000.0, 32768 }, Case { 44100.0, 65536 }, Case { 8000.0, 8192 } })
    {
        auto render = [&c] (float lookaheadMs) {
            ProcessorHarness h;
            h.set (ids::driveMode, 3);
            h.set (ids::lookaheadMs, lookaheadMs);
            h.set (ids::dryWetPct, 50.0f);
            h.prepare (c.rate, c.block);
            useFlatCurve (h, 0.0f);
            Signal in (2, std::vector<float> ((size_t) std::max (2 * c.block, 30000), 0.0f));
            in[0][1000] = in[1][1000] = 0.01f;
            return h.run (in);
        };

        const auto delay = (size_t) (float) (c.rate * 0.5); // 500 ms
        const auto direct = render (0.0f);
        const auto delayed = render (500.0f);

        // Equal but for the oversampler snapping its tiny states to zero at other block boundaries.
        for (size_t i = 0; i + delay < direct[0].size(); ++i)
            ASSERT_NEAR (delayed[0][i + delay], direct[0][i], 1.0e-8f) << c.rate << " Hz, block " << c.block << ", sample " << i;
        EXPECT_EQ (maxAbs (delayed[0], 0, delay), 0.0f);
        EXPECT_GT (maxAbs (direct[0]), 0.001f);
    }
}

TEST (Chain, BypassKeepsTimeAndCrossFades)
{
    ProcessorHarness h;
    h.set (ids::lookaheadMs, 10.0f);
    h.set (ids::driveMode, 4); // a square wave: far from the input, so a hard switch would click
    h.prepare (48000.0, 256);
    const auto latency = (size_t) h.processor.getLatencySamples();
    const auto in = ProcessorHarness::sine (220.0f, 0.5f, 24000);

    const auto processed = h.run (in);
    h.bypassed = true;
    const auto bypassed = h.run (in);
    h.bypassed = false;
    const auto back = h.run (in);

    // Once the cross-fade is over, the bypassed output is the input with the processed signal's delay and
    // phase: the chain's own dry signal, as a 0 % mix gives it.
    ProcessorHarness dryOnly;
    dryOnly.set (ids::lookaheadMs, 10.0f);
    dryOnly.set (ids::dryWetPct, 0.0f);
    dryOnly.prepare (48000.0, 256);
    dryOnly.run (in);
    const auto dry = dryOnly.run (in);
    for (size_t i = 480; i < bypassed[0].size(); ++i)
        ASSERT_NEAR (bypassed[0][i], dry[0][i], 1.0e-5f) << i;
    // That is the input delayed by the reported latency, to within the oversampler's phase.
    for (size_t i = 480; i < bypassed[0].size(); ++i)
        ASSERT_NEAR (bypassed[0][i], in[0][(i + in[0].size() - latency) % in[0].size()], 0.01f) << i;

    // Neither switch jumps: no step larger than the processed signal's own.
    const auto steady = maxStep (processed[0], 12000, 24000);
    EXPECT_LE (maxStep (bypassed[0], 0, 480), steady * 1.05f);
    EXPECT_LE (maxStep (back[0], 0, 480), steady * 1.05f);
    EXPECT_NEAR (maxAbs (back[0], 12000), maxAbs (processed[0], 12000), 1.0e-3f);
}

TEST (Chain, LookaheadChangesGlideInsteadOfJumping)
{
    ProcessorHarness h;
    h.set (ids::dryWetPct, 0.0f);
    h.set (ids::limiterEnabled, 0.0f);
    h.prepare();
    const auto in = ProcessorHarness::sine (100.0f, 0.5f, 9600);
    const auto steady = h.run (in);
    h.set (ids::lookaheadMs, 2.5f); // 120 samples: a jump of a quarter period
    const auto moved = h.run (in);
    EXPECT_LE (maxStep (moved[0], 0, 4800), maxStep (steady[0], 4800, 9600) * 1.5f);
}

// Wet and dry carry the same sine here: a dull or late wet path shows at 100 %, a misaligned one at 50 %.
TEST (Chain, ResponseStaysFlatAtAnyMixInBothQualities)
{
    for (float quality : { 0.0f, 1.0f })
        for (float mix : { 50.0f, 100.0f })
        {
            ProcessorHarness h;
            h.set (ids::driveMode, 3);
            h.set (ids::driveMin, 1.0f);
            h.set (ids::driveMax, 1.0f);
            h.set (ids::dryWetPct, mix);
            h.set (ids::quality, quality);
            h.prepare();
            useFlatCurve (h, 0.5f); // drive exactly 1

            for (float freq : { 100.0f, 1000.0f, 5000.0f, 10000.0f, 16000.0f })
                EXPECT_NEAR (sineGainDb (h, freq), 0.0f, 0.5f) << "quality " << quality << ", mix " << mix << ", " << freq << " Hz";
        }
}

// With a drive of exactly 1 and "Hard Clip", wet and dry carry the same sine, so the output must not
// depend on the mix: a dry path that rested while fully wet has to come back without a transient.
TEST (Chain, DryPathComesBackCleanlyAfterRestingFullyWet)
{
    const auto whole = ProcessorHarness::sine (997.0f, 0.5f, 3 * 9600);
    auto part = [&whole] (int i) {
        std::vector<std::vector<float>> p (2);
        for (auto& ch : p)
            ch.assign (whole[0].begin() + i * 9600, whole[0].begin() + (i + 1) * 9600);
        return p;
    };
    auto make = [] (ProcessorHarness& h) {
        h.set (ids::driveMode, 3);
        h.set (ids::driveMin, 1.0f);
        h.set (ids::driveMax, 1.0f);
        h.set (ids::dryWetPct, 50.0f);
        h.prepare();
        useFlatCurve (h, 0.5f);
    };

    ProcessorHarness reference, moving;
    make (reference);
    make (moving);

    for (int i = 0; i < 3; ++i)
    {
        moving.set (ids::dryWetPct, i == 1 ? 100.0f : 50.0f);
        const auto expected = reference.run (part (i));
        const auto actual = moving.run (part (i));
        for (size_t n = 0; n < actual[0].size(); ++n)
            ASSERT_NEAR (actual[0][n], expected[0][n], 1.0e-2f) << "part " << i << " sample " << n;
    }
}

TEST (Chain, LimiterBoundsEveryShape)
{
    for (int shape = 0; shape < 10; ++shape)
    {
        ProcessorHarness h;
        h.set (ids::driveMode, (float) shape);
        h.set (ids::driveMin, 50.0f);
        h.set (ids::driveMax, 50.0f);
        h.set (ids::outputGainDb, 24.0f);
        h.prepare();
        const auto out = h.run (ProcessorHarness::sine (220.0f, 1.0f, 9600));
        EXPECT_LE (maxAbs (out[0]), 1.0f) << shape;
        EXPECT_LE (maxAbs (out[1]), 1.0f) << shape;
    }
}

TEST (Chain, OutputGainAndZeroMixPassTheDrySignal)
{
    ProcessorHarness h;
    h.set (ids::dryWetPct, 0.0f);
    h.set (ids::outputGainDb, -24.0f);
    h.set (ids::limiterEnabled, 0.0f);
    h.prepare();
    EXPECT_NEAR (sineGainDb (h, 1000.0f), -24.0f, 0.05f);
}

TEST (Chain, AsymmetricWithBiasGivesSilenceForSilence)
{
    ProcessorHarness h;
    h.set (ids::driveMode, 7);
    h.set (ids::distortionBias, 1.0f);
    h.set (ids::driveMin, 10.0f);
    h.set (ids::driveMax, 10.0f);
    h.prepare();
    h.run (ProcessorHarness::constant (0.0f, 9600)); // the drive and offset settle
    const auto out = h.run (ProcessorHarness::constant (0.0f, 4800));
    EXPECT_LT (maxAbs (out[0]), 1.0e-4f);
    EXPECT_LT (maxAbs (out[1]), 1.0e-4f);
}

TEST (Chain, RmsDetectorSettlesOnTheMeanSquare)
{
    struct Case
    {
        float attack, release, expectedDb;
    };

    for (const auto& c : { Case { 10.0f, 10.0f, -3.01f }, Case { 10.0f, 300.0f, -0.46f } })
    {
        ProcessorHarness h;
        h.set (ids::detectorMode, 1.0f);
        h.set (ids::attackMs, c.attack);
        h.set (ids::releaseMs, c.release);
        h.prepare();
        h.run (ProcessorHarness::sine (1000.0f, 1.0f, 48000));
        const auto levelDb = h.processor.meterLevel.load() * 60.0f - 60.0f;
        EXPECT_NEAR (levelDb, c.expectedDb, 0.25f) << c.attack << "/" << c.release;
    }
}

TEST (Chain, OppositeChannelsCancelInTheDetector)
{
    ProcessorHarness h;
    h.prepare();
    auto in = ProcessorHarness::sine (1000.0f, 0.5f, 4800);
    for (auto& s : in[1])
        s = -s;
    h.run (in);
    EXPECT_EQ (h.processor.meterLevel.load(), 0.0f);
}

TEST (Chain, SidechainDrivesTheDetectorOnlyWhenEnabledAndConnected)
{
    const auto quiet = ProcessorHarness::constant (0.0f, 9600);
    const auto loud = ProcessorHarness::sine (1000.0f, 1.0f, 9600);

    {
        ProcessorHarness h (2, true);
        h.set (ids::sidechainEnabled, 1.0f);
        h.prepare();
        h.run (quiet, 0, &loud);
        EXPECT_GT (h.processor.meterLevel.load(), 0.9f);
    }
    {
        ProcessorHarness h (2, true);
        h.prepare();
        h.run (quiet, 0, &loud); // switch off: the main input (silence) is followed
        EXPECT_EQ (h.processor.meterLevel.load(), 0.0f);
    }
    {
        ProcessorHarness h (2, false); // switch on but no side-chain bus: the main input is followed
        h.set (ids::sidechainEnabled, 1.0f);
        h.prepare();
        h.run (loud);
        EXPECT_GT (h.processor.meterLevel.load(), 0.9f);
    }
}

TEST (Chain, TriggerDelayHoldsTheDriveBackByExactlyItsLength)
{
    auto firstBlockWithDrive = [] (float delaySec) {
        ProcessorHarness h;
        h.set (ids::triggerDelaySec, delaySec);
        h.set (ids::inputMinDb, -120.0f);
        h.prepare (48000.0, 64);
        std::vector<float> step (64 * 900, 0.0f);
        std::fill (step.begin() + 6400, step.end(), 0.5f);
        int first = -1;
        h.afterBlock = [&] (int start, int) {
            if (first < 0 && h.processor.meterDrive.load() > 1.001f)
                first = start;
        };
        h.run ({ step, step });
        return first;
    };

    EXPECT_EQ (firstBlockWithDrive (0.0f), 6400);
    EXPECT_EQ (firstBlockWithDrive (1.0f), 6400 + 48000);
}

TEST (Chain, ShapeChangeFadesTheShapedSignalOnly)
{
    // Hard clip to a 16-bit crusher at unit drive: both pass a half-scale sine nearly unchanged, so the
    // ratio to a run without the change is the fade gain.
    auto render = [] (float wetPct, bool change) {
        ProcessorHarness h;
        h.set (ids::driveMode, 3);
        h.set (ids::bitDepth, 16);
        h.set (ids::driveMax, 1.0f);
        h.set (ids::dryWetPct, wetPct);
        h.set (ids::limiterEnabled, 0.0f);
        h.prepare (48000.0, 512);
        useFlatCurve (h, 0.5f); // the drive sits at 1, halfway between 0.99 and 1.01
        h.run (ProcessorHarness::sine (375.0f, 0.5f, 512 * 4));
        if (change)
            h.set (ids::driveMode, 6);
        return h.run (ProcessorHarness::sine (375.0f, 0.5f, 512 * 8))[0];
    };

    // Fully dry, the change is not heard at all.
    EXPECT_EQ (render (0.0f, true), render (0.0f, false));

    const auto changed = render (100.0f, true);
    const auto reference = render (100.0f, false);
    auto expectGain = [&] (size_t from, size_t to, std::function<float (size_t)> expected) {
        for (size_t i = from; i < to; ++i)
            if (std::abs (reference[i]) > 0.25f)
            {
                ASSERT_NEAR (changed[i] / reference[i], expected (i), 2.0e-3f) << i;
            }
    };

    // Out in steps of 1/384 from the first sample of the block that saw the request, silent for at least
    // the hold time and until the next block starts with the new shape, then back in over 8 ms.
    expectGain (0, 384, [] (size_t i) { return 1.0f - (float) i / 384.0f; });
    for (size_t i = 385; i < 1024; ++i)
        ASSERT_EQ (changed[i], 0.0f) << i;
    expectGain (1024, 1024 + 384, [] (size_t i) { return (float) (i - 1024) / 384.0f; });
    expectGain (1024 + 385, changed.size(), [] (size_t) { return 1.0f; });
}

TEST (Chain, ShapeChangeDoesNotClick)
{
    for (int block : { 64, 512, 1024 })
    {
        ProcessorHarness h;
        h.prepare (48000.0, block);
        const auto length = 48000;
        auto in = ProcessorHarness::sine (220.0f, 0.5f, length);

        h.set (ids::driveMode, 0);
        const auto before = h.run (in);
        const auto steady = maxStep (before[0], 24000, (size_t) length);

        h.set (ids::driveMode, 4); // tanh to square: very different levels
        const auto after = h.run (in);
        EXPECT_LE (maxStep (after[0], 0, 4800), std::max (steady, maxStep (after[0], 24000, (size_t) length)) * 1.05f)
            << "block " << block;
    }
}

TEST (Chain, OversizedBlocksAreProcessedInPreparedPieces)
{
    const auto in = ProcessorHarness::sine (440.0f, 0.8f, 4096);

    ProcessorHarness small;
    small.set (ids::driveMode, 5);
    small.prepare (48000.0, 256);
    const auto expected = small.run (in, 256);

    ProcessorHarness big;
    big.set (ids::driveMode, 5);
    big.prepare (48000.0, 256);
    const auto actual = big.run (in, 1024);

    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < in[0].size(); ++i)
            ASSERT_EQ (actual[(size_t) ch][i], expected[(size_t) ch][i]) << ch << " " << i;
}

TEST (Chain, RecoversFromNonFiniteInput)
{
    for (float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e38f })
    {
        ProcessorHarness h;
        h.set (ids::detectorMode, 1.0f);
        h.set (ids::driveMode, 9);
        h.prepare();
        auto in = ProcessorHarness::sine (440.0f, 0.5f, 9600);
        for (size_t i = 1000; i < 1100; ++i)
            in[0][i] = poison;

        const auto out = h.run (in);
        for (size_t i = 0; i < out[0].size(); ++i)
            ASSERT_TRUE (std::isfinite (out[0][i]) && std::isfinite (out[1][i])) << poison << " at " << i;
        EXPECT_GT (maxAbs (out[0], 4800), 0.1f) << poison;
        EXPECT_TRUE (std::isfinite (h.processor.meterLevel.load()));
    }
}

TEST (Chain, StoredCurveIsUsedWithoutAnEditor)
{
    ProcessorHarness h;
    h.processor.applyCurve ({ { 0, 0.8f, 0, 0.8f, 0.3f, 0.8f }, { 1, 0.8f, 0.7f, 0.8f, 1, 0.8f } });
    h.prepare();
    h.run (ProcessorHarness::constant (0.0f, 512));
    EXPECT_NEAR (h.processor.meterCurve.load(), 0.8f, 1.0e-5f);
    EXPECT_NEAR (h.processor.meterDrive.load(), 1.0f + 19.0f * 0.8f, 0.5f);
}

TEST (Chain, EmptyBlocksAndBlocksBeforePrepareAreHarmless)
{
    ProcessorHarness h;
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    juce::MidiBuffer midi;
    h.processor.processBlock (buffer, midi); // not prepared: left alone

    h.prepare();
    juce::AudioBuffer<float> empty (2, 0);
    h.processor.processBlock (empty, midi);
    EXPECT_EQ (h.processor.meterDrive.load(), 1.0f);
}

TEST (Chain, PlayerAudioReplacesTheInputWhileItPlays)
{
    // The smallest source: a sine on every channel while `playing`.
    struct Sine : kelvo::PlaybackSource
    {
        bool renderNextBlock (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, double rate) noexcept override
        {
            channelsAsked = numChannels;
            rateAsked = rate;

            if (! playing)
                return false;

            for (int i = 0; i < numSamples; ++i, ++phase)
                for (int ch = 0; ch < numChannels; ++ch)
                    buffer.setSample (ch, i, 0.25f * std::sin ((float) phase * 0.05f));

            return true;
        }

        std::atomic<bool> playing { false };
        int channelsAsked = 0;
        double rateAsked = 0.0;
        int phase = 0;
    } source;

    ProcessorHarness h;
    h.set (ids::dryWetPct, 0.0f);
    h.prepare();
    h.processor.setPlayerSource (&source);
    const auto silence = ProcessorHarness::constant (0.0f, 4800);

    EXPECT_EQ (maxAbs (h.run (silence)[0]), 0.0f); // attached but stopped: the host input passes
    EXPECT_EQ (source.channelsAsked, 2);
    EXPECT_EQ (source.rateAsked, 48000.0);
    source.playing = true;
    EXPECT_GT (maxAbs (h.run (silence)[0], 512), 0.2f);

    h.processor.setPlayerSource (nullptr);
    EXPECT_LT (maxAbs (h.run (silence)[0], 512), 1.0e-4f);
}

TEST (Chain, NonFiniteAutomationFallsBackToTheDefault)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    for (int which = -1; which < 19; ++which)
    {
        for (const auto bad : { nan, inf, -inf })
        {
            ProcessorHarness h;
            h.prepare (48000.0, 256);
            auto& params = h.processor.getParameters();

            // A careless host's normalised values, one parameter at a time, then all of them at once.
            for (int i = 0; i < params.size(); ++i)
                if (which < 0 || i == which)
                    params[i]->setValue (bad);

            const auto out = h.run (ProcessorHarness::sine (300.0f, 0.5f, 9600));
            const auto name = which < 0 ? juce::String ("all") : params[which]->getName (64);
            float peak = 0.0f;

            for (auto v : out[0])
            {
                ASSERT_TRUE (std::isfinite (v)) << name << " = " << bad;
                peak = std::max (peak, std::abs (v));
            }

            EXPECT_GT (peak, 0.05f) << name << " = " << bad << " silenced the output";
            EXPECT_TRUE (std::isfinite (h.processor.getTailLengthSeconds())) << name;
        }
    }
}

// Bypassed, the chain runs on: coming back, the detector, the oversampler and the DC blocker hold what
// the input did meanwhile, not what it did before.
TEST (Chain, UnbypassSoundsLikeItNeverStopped)
{
    auto render = [] (bool bypassInBetween) {
        ProcessorHarness h;
        h.set (ids::driveMode, 7);
        h.set (ids::distortionBias, 0.8f);
        h.prepare (48000.0, 480);
        auto in = ProcessorHarness::sine (100.0f, 0.9f, 48000);
        for (auto& channel : in)
            for (size_t i = 14400; i < channel.size(); ++i)
                channel[i] *= 0.1f / 0.9f;
        // Bypassed from 0.2 s to 0.5 s; the input drops at 0.3 s.
        h.afterBlock = [&h, bypassInBetween] (int start, int n) { h.bypassed = bypassInBetween && start + n >= 9600 && start + n < 24000; };
        return h.run (in)[0];
    };

    const auto never = render (false);
    const auto back = render (true);
    const size_t fadeEnd = 24000 + 240;
    const auto peakNever = maxAbs (never, fadeEnd, fadeEnd + 960);
    const auto peakBack = maxAbs (back, fadeEnd, fadeEnd + 960);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (peakBack), juce::Decibels::gainToDecibels (peakNever), 1.0f);
    EXPECT_LE (maxAbs (back, 24000, fadeEnd), std::max (maxAbs (never, 24000, fadeEnd), maxAbs (back, 23000, 24000)) * 1.12f);
}

TEST (Chain, LookaheadChangeWhileBypassedIsCrossFaded)
{
    ProcessorHarness h;
    h.prepare (48000.0, 480);
    h.bypassed = true;
    h.afterBlock = [&h] (int start, int) {
        if (start == 9600)
            h.set (ids::lookaheadMs, 10.0f);
    };
    const auto out = h.run (ProcessorHarness::sine (100.0f, 0.5f, 24000))[0];
    const auto steady = maxStep (out, 4800, 9600);
    EXPECT_LE (maxStep (out, 9600, 24000), steady * 1.05f);
}

// Processed and bypassed signals share their phase, so a cross-fade between them dips nowhere, up to
// 18 kHz: a linear setting (Hard Clip at drive 1 on a quiet tone) makes both the same level.
TEST (Chain, BypassCrossFadeKeepsTheHighs)
{
    for (float freq : { 1000.0f, 10000.0f, 18000.0f })
        for (bool toBypass : { true, false })
        {
            ProcessorHarness h;
            h.set (ids::driveMode, 3);
            h.set (ids::driveMin, 1.0f);
            h.set (ids::driveMax, 1.0f);
            h.prepare (48000.0, 480);
            h.bypassed = ! toBypass;
            h.afterBlock = [&h, toBypass] (int start, int) {
                if (start == 9600 - 480)
                    h.bypassed = toBypass;
            };
            const auto out = h.run (ProcessorHarness::sine (freq, 0.1f, 14400))[0];
            auto rms = [&out] (size_t from, size_t to) {
                double sum = 0.0;
                for (size_t i = from; i < to; ++i)
                    sum += (double) out[i] * out[i];
                return std::sqrt (sum / (double) (to - from));
            };
            const auto steady = std::min (rms (4800, 9600), rms (12000, 14400));
            for (size_t from = 9600; from < 9600 + 240; from += 48)
                EXPECT_GE (rms (from, from + 48), steady * 0.891) << freq << " Hz, " << (toBypass ? "into" : "out of") << " bypass at " << from;
        }
}
