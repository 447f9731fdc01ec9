#include "engine/ChainDsp.h"
#include "engine/OversamplerResponse.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

using namespace kelvo;

TEST (ChainDsp, DcBlockerCornerFollowsTheRate)
{
    struct Case
    {
        double rate;
        float expected;
    };

    // 20 Hz corner; clamped to [0.9, 0.9999] at extreme rates.
    for (const auto& c : { Case { 48000.0, 0.997385f }, Case { 8000.0, 0.98442f }, Case { 1000.0, 0.9f }, Case { 44100.0, 0.997154f } })
        EXPECT_NEAR (DcBlocker::coefficientFor (c.rate), c.expected, 1.0e-5f) << c.rate;
}

TEST (ChainDsp, DcBlockerRemovesAnOffsetAndPairsMatchSingles)
{
    std::vector<float> a (48000, 0.5f), b (48000, -0.25f), zero (48000, 0.0f);
    auto single = a;
    DcBlocker x, y, z;
    x.coefficient = y.coefficient = z.coefficient = DcBlocker::coefficientFor (48000.0);
    DcBlocker::processPair (x, y, a.data(), b.data(), zero.data(), 48000);
    z.process (single.data(), zero.data(), 48000);

    EXPECT_EQ (a, single);
    EXPECT_LT (std::abs (a.back()), 1.0e-6f);
    EXPECT_LT (std::abs (b.back()), 1.0e-6f);
}

TEST (ChainDsp, SoftLimiter)
{
    const auto t = juce::Decibels::decibelsToGain (-0.1f);
    struct Case
    {
        float in, threshold, expected;
    };

    for (const auto& c : { Case { 0.5f, t, 0.5f }, Case { -0.5f, t, -0.5f }, Case { t, t, t }, Case { 2.0f, t, 1.0f }, Case { -2.0f, t, -1.0f },
                           Case { 1000.0f, 0.25f, 1.0f }, Case { 0.3f, 0.25f, 0.25f + std::tanh (0.05f / 0.75f) * 0.75f } })
        EXPECT_NEAR (softLimit (c.in, c.threshold), c.expected, 2.0e-6f) << c.in << " at " << c.threshold;

    for (float x = -10.0f; x <= 10.0f; x += 0.01f)
        ASSERT_LE (std::abs (softLimit (x, t)), 1.0f);
}

// The peak limiter's gain, fed a steady tone's peaks as sampled (each a little off the true peak): it goes
// down to the lowest at once and stays there, rather than creeping up between the lowest ones and stepping
// down again; once the peaks are clearly lower, it lets go after its hold.
TEST (ChainDsp, PeakGainHoldsThroughPeaksAlike)
{
    PeakGain limiter;
    limiter.prepare (48000.0);

    std::vector<float> wanted (48000, 1.0f);
    for (size_t n = 0; n < wanted.size(); n += 24)
        wanted[n] = n == 0 ? 0.5f : 0.5f * (1.0f + 0.01f * (float) ((n / 24 * 7) % 11) / 10.0f); // up to 0.09 dB above the first
    const auto asked = wanted;
    std::vector<float> audio (wanted.size(), 1.0f);
    float* channels[] = { audio.data() };
    limiter.process (channels, 1, (int) audio.size(), wanted.data(), true);

    for (size_t n = 0; n < wanted.size(); ++n)
    {
        ASSERT_LE (wanted[n], asked[n]) << n; // never above what a peak asks for
        ASSERT_EQ (wanted[n], 0.5f) << n;
        ASSERT_EQ (audio[n], 0.5f) << n;
    }

    // Peaks 1 dB lower: the gain holds for 5 ms, then recovers towards what they ask for.
    std::fill (wanted.begin(), wanted.end(), 1.0f);
    for (size_t n = 0; n < wanted.size(); n += 24)
        wanted[n] = 0.5f * juce::Decibels::decibelsToGain (1.0f);
    limiter.process (channels, 1, (int) audio.size(), wanted.data(), true);
    EXPECT_EQ (wanted[200], 0.5f);
    EXPECT_GT (wanted[480], 0.5f);
    EXPECT_NEAR (wanted.back(), 0.5f * juce::Decibels::decibelsToGain (1.0f), 1.0e-6f);
}

TEST (ChainDsp, ShapeChangeTimingAt48k)
{
    ShapeChangeFade fade;
    fade.prepare (48000.0, 0);
    fade.beginBlock (3);
    EXPECT_EQ (fade.state, ShapeChangeFade::State::fadingOut);
    EXPECT_NEAR (fade.fadeStep, 1.0f / 384.0f, 1.0e-7f);

    int fadeOut = 0;
    while (fade.state == ShapeChangeFade::State::fadingOut)
        fade.step(), ++fadeOut;
    EXPECT_NEAR (fadeOut, 384, 1);
    EXPECT_EQ (fade.holdCounter, 240);

    int held = 0;
    while (fade.state == ShapeChangeFade::State::holding)
        fade.step(), ++held;
    EXPECT_EQ (held, 240);

    // Silent until the block that shapes with the new shape begins; requests meanwhile wait.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ (fade.step(), 0.0f);
    EXPECT_EQ (fade.activeShape, 0);
    fade.beginBlock (5);
    EXPECT_EQ (fade.activeShape, 3);
    EXPECT_EQ (fade.state, ShapeChangeFade::State::fadingIn);

    int fadeIn = 0;
    while (fade.state == ShapeChangeFade::State::fadingIn)
        fade.step(), ++fadeIn;
    EXPECT_NEAR (fadeIn, 384, 1);
    EXPECT_EQ (fade.gain, 1.0f);

    fade.beginBlock (5); // the request made during the fade is taken now
    EXPECT_EQ (fade.pendingShape, 5);
}

TEST (ChainDsp, LinearRampBehavesLikeJucesSmoother)
{
    LinearRamp ramp;
    ramp.reset (239, 1.0f);
    juce::LinearSmoothedValue<float> reference (1.0f);
    reference.reset (239);

    juce::Random random (11);
    for (int n = 0; n < 5000; ++n)
    {
        // A target that moves every sample for a while, then holds still.
        const auto target = n < 3000 ? 1.0f + 19.0f * random.nextFloat() : 7.0f;
        reference.setTargetValue (target);
        ASSERT_NEAR (ramp.nextTowards (target), reference.getNextValue(), 1.0e-4f) << n;
    }
    EXPECT_EQ (ramp.next(), 7.0f);
}

// The dry path must do exactly what the oversampler's up-and-down pair does to an unshaped signal.
TEST (ChainDsp, OversamplerResponseMatchesTheOversamplerPair)
{
    for (int channels : { 1, 2 })
    {
        juce::dsp::Oversampling<float> pair ((size_t) channels, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
        pair.initProcessing (256);
        OversamplerResponse response;
        response.prepare (channels);

        juce::AudioBuffer<float> a (channels, 256), b (channels, 256);
        juce::Random random (5);
        float worst = 0.0f;

        for (int block = 0; block < 40; ++block)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 256; ++i)
                    a.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
            b.makeCopyOf (a);

            juce::dsp::AudioBlock<float> audio (a);
            pair.processSamplesUp (audio);
            pair.processSamplesDown (audio);
            response.process (b.getArrayOfWritePointers(), channels, 256);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 256; ++i)
                    worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        }

        EXPECT_LT (worst, 1.0e-6f) << channels << " channels";
    }
}

// The chain's own oversampler must give what JUCE's gives, up, after shaping in between, and down; over
// blocks of varying length, with a quiet stretch where both snap their tiny states to zero.
TEST (ChainDsp, HalfBandOversamplerMatchesJuces)
{
    for (int channels : { 1, 2 })
    {
        juce::dsp::Oversampling<float> reference ((size_t) channels, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
        reference.initProcessing (512);
        HalfBandOversampler ours;
        ours.prepare (channels, 512);
        EXPECT_EQ (ours.getLatencyInSamples(), reference.getLatencyInSamples());

        juce::AudioBuffer<float> a (channels, 512), b (channels, 512);
        juce::Random random (11);
        float worstUp = 0.0f, worstDown = 0.0f;

        for (int block = 0; block < 60; ++block)
        {
            const auto n = 1 + random.nextInt (512);
            const auto level = block >= 20 && block < 30 ? 1.0e-9f : 1.0f;
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    a.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
            b.makeCopyOf (a);

            juce::dsp::AudioBlock<float> audio (a.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
            auto up = reference.processSamplesUp (audio);
            auto* const* ourUp = ours.processUp (b.getArrayOfReadPointers(), channels, n);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 2 * n; ++i)
                {
                    worstUp = std::max (worstUp, std::abs (up.getSample (ch, i) - ourUp[ch][i]));
                    up.setSample (ch, i, std::tanh (3.0f * up.getSample (ch, i)));
                    ourUp[ch][i] = std::tanh (3.0f * ourUp[ch][i]);
                }

            reference.processSamplesDown (audio);
            ours.processDown (b.getArrayOfWritePointers(), channels, n);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    worstDown = std::max (worstDown, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        }

        EXPECT_LE (worstUp, 1.0e-7f) << channels << " channels";
        EXPECT_LE (worstDown, 1.0e-7f) << channels << " channels";
    }
}
