// Auto Gain: the level of every shape at every drive at the nominal level, what it does at other levels,
// switching it while audio plays, and the custom curve's compensation following a new curve.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>

namespace ids = kelvo::ids;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int length = 48000, settled = 24000;

    // Pink noise over the audio band (Paul Kellet's filter over Gaussian white noise, high-passed at 20 Hz,
    // where the chain's DC blocker starts), scaled to an RMS of `rms` over the part that is measured.
    std::vector<float> pinkNoise (float rms)
    {
        juce::Random random (17);
        std::vector<float> out ((size_t) length);
        double b[7] {};
        for (auto& v : out)
        {
            // Box-Muller
            const auto u1 = std::max (1.0e-12, (double) random.nextDouble()), u2 = (double) random.nextDouble();
            const auto w = std::sqrt (-2.0 * std::log (u1)) * std::cos (2.0 * juce::MathConstants<double>::pi * u2);
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            v = (float) (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362);
            b[6] = w * 0.115926;
        }

        juce::IIRFilter highPass;
        highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 20.0));
        highPass.processSamples (out.data(), length);

        double square = 0.0;
        for (int i = settled; i < length; ++i)
            square += (double) out[(size_t) i] * out[(size_t) i];
        const auto scale = rms / (float) std::sqrt (square / (length - settled));
        for (auto& v : out)
            v *= scale;
        return out;
    }

    std::vector<float> sine (float rms)
    {
        return ProcessorHarness::sine (1000.0f, rms * std::sqrt (2.0f), length, rate, 1)[0];
    }

    float rmsDb (const std::vector<float>& x)
    {
        double square = 0.0;
        for (int i = settled; i < length; ++i)
            square += (double) x[(size_t) i] * x[(size_t) i];
        return (float) (10.0 * std::log10 (square / (length - settled) + 1.0e-30));
    }

    // The output's RMS re the input's with Auto Gain on, at a fixed drive (Min = Max), default settings
    // otherwise (the limiter on, the S-shaped curve).
    float levelChange (int shape, float drive, const std::vector<float>& input)
    {
        ProcessorHarness h;
        h.set (ids::driveMode, (float) shape);
        h.set (ids::driveMin, drive);
        h.set (ids::driveMax, drive);
        h.set (ids::autoGain, 1.0f);
        h.prepare (rate, 512);
        const auto out = h.run ({ input, input });
        return rmsDb (out[0]) - rmsDb (input);
    }

    constexpr float drives[] = { 1.0f, 2.0f, 3.5f, 5.0f, 10.0f, 20.0f, 35.0f, 50.0f };

    // Every shape x drive, for both signals at one level; prints the table.
    std::vector<float> levelTable (float levelDb)
    {
        const auto rms = juce::Decibels::decibelsToGain (levelDb);
        const std::vector<float> signals[] = { pinkNoise (rms), sine (rms) };
        std::vector<float> changes;

        std::cout << "Auto Gain, output re input RMS (dB) at " << (int) levelDb << " dBFS: pink noise / 1 kHz sine\n"
                  << std::setw (14) << "drive" << std::fixed << std::setprecision (1);
        for (auto d : drives)
            std::cout << std::setw (12) << d;
        std::cout << "\n";

        for (int shape = 0; shape < kelvo::numShapes; ++shape)
        {
            std::cout << std::setw (14) << kelvo::getShapeNames()[shape];
            for (auto d : drives)
            {
                const auto noise = levelChange (shape, d, signals[0]);
                const auto tone = levelChange (shape, d, signals[1]);
                changes.push_back (noise);
                changes.push_back (tone);
                std::cout << std::setw (6) << std::fixed << std::setprecision (1) << noise << "/" << std::setw (5) << tone;
            }
            std::cout << "\n";
        }
        std::cout.unsetf (std::ios::fixed);
        return changes;
    }
} // namespace

// At the nominal level (-18 dBFS RMS) every shape keeps the input's level within 1 dB at every drive, 1.5 dB for
// the crusher. The square and the folder, driven hard, spread pink noise over the whole oversampled band,
// where the oversampling's filters take half of it away, but a 1 kHz sine mostly into the audio band: one
// gain cannot serve both signals within 1.5 dB (they differ by up to 3.5 dB), so there the mean of the two
// is held within 1.5 dB and each signal within 2.5 dB. The same table at -6 and -30 dBFS is printed for the
// README: a compensation that models the shape cannot hold there.
TEST (AutoGain, KeepsTheNominalLevelForEveryShapeDriveAndSignal)
{
    const auto changes = levelTable (-18.0f);
    size_t k = 0;

    for (int shape = 0; shape < kelvo::numShapes; ++shape)
    {
        const auto spreads = shape == 4 || shape == 5;
        const auto bound = spreads ? 2.5f : (shape == 6 ? 1.5f : 1.0f);
        for (auto d : drives)
        {
            const auto name = kelvo::getShapeNames()[shape] + ", drive " + juce::String (d);
            const auto noise = changes[k++], tone = changes[k++];
            EXPECT_LE (std::abs (noise), bound) << name << ", pink noise";
            EXPECT_LE (std::abs (tone), bound) << name << ", 1 kHz sine";
            if (spreads)
                EXPECT_LE (std::abs (noise + tone) * 0.5f, 1.5f) << name << ", mean of the two";
        }
    }

    levelTable (-6.0f);
    levelTable (-30.0f);
}

// Switching Auto Gain while a tone plays moves the level over a cross-fade, without a step, and the
// limiter still has the last word after it.
TEST (AutoGain, SwitchingCrossFadesAndTheLimiterStaysAfterIt)
{
    // Tanh at drive 20 is about 10 dB louder than its input without Auto Gain: both ways must glide.
    for (bool on : { true, false })
    {
        SCOPED_TRACE (on ? "switched on" : "switched off");
        ProcessorHarness h;
        h.set (ids::driveMin, 20.0f);
        h.set (ids::driveMax, 20.0f);
        h.set (ids::autoGain, on ? 0.0f : 1.0f);
        h.prepare (rate, 256);
        const auto input = ProcessorHarness::sine (100.0f, 0.1f, 24000);
        constexpr int switchAt = 12032;
        h.afterBlock = [&] (int start, int n) {
            if (start + n == switchAt)
                h.set (ids::autoGain, on ? 1.0f : 0.0f);
        };
        const auto out = h.run (input)[0];

        // The peak of each 10 ms period: from one level to the other in steps no larger than the fade allows.
        std::vector<float> peaks;
        for (int p = 0; p + 480 <= (int) out.size(); p += 480)
            peaks.push_back (*std::max_element (out.begin() + p, out.begin() + p + 480));
        const auto before = peaks[switchAt / 480 - 2], after = peaks.back();
        EXPECT_GT (std::abs (juce::Decibels::gainToDecibels (after / before)), 6.0f);

        // A jump of the gain would add its whole change to one sample; the tone itself, at the louder of the
        // two levels, moves far less.
        auto largestStep = [&] (size_t from, size_t to) {
            auto step = 0.0f;
            for (auto i = from; i < to; ++i)
                step = std::max (step, std::abs (out[i] - out[i - 1]));
            return step;
        };
        const auto louder = on ? largestStep (4800, switchAt) : largestStep (switchAt + 4800, out.size());
        EXPECT_LE (largestStep (switchAt - 480, switchAt + 2400), 1.05f * louder);
        for (size_t i = switchAt / 480 + 3; i < peaks.size(); ++i)
            EXPECT_NEAR (peaks[i], after, 0.02f * after) << "settled within 30 ms, period " << i;
    }

    // Bit Crush at drive 50 is raised by about 16 dB; with 24 dB more output gain the limiter must still cap it.
    ProcessorHarness h;
    h.set (ids::driveMode, 6.0f);
    h.set (ids::driveMin, 50.0f);
    h.set (ids::driveMax, 50.0f);
    h.set (ids::outputGainDb, 24.0f);
    h.set (ids::limiterThresholdDb, -6.0f);
    h.set (ids::autoGain, 1.0f);
    h.prepare (rate, 512);
    const auto out = h.run (ProcessorHarness::sine (1000.0f, 0.5f, 12000))[0];
    EXPECT_LE (*std::max_element (out.begin(), out.end()), 1.0f);
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.5f); // it did reach the limiter
}

// The custom curve's compensation is rebuilt when the curve changes and reaches the audio with it.
TEST (AutoGain, TheCustomCurveCompensationFollowsTheCurve)
{
    // A straight line passes the driven input on, extrapolated beyond full scale: the level grows with
    // the drive, unlike the default S-curve, which saturates.
    const kelvo::CurveNodes straight { { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f / 3.0f, 1.0f / 3.0f },
                                       { 1.0f, 1.0f, 2.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f } };
    const auto input = sine (juce::Decibels::decibelsToGain (-18.0f));

    for (auto d : { 2.0f, 20.0f })
    {
        ProcessorHarness h;
        h.set (ids::driveMode, (float) kelvo::customCurveShape);
        h.set (ids::driveMin, d);
        h.set (ids::driveMax, d);
        h.set (ids::limiterEnabled, 0.0f);
        h.set (ids::autoGain, 1.0f);
        h.prepare (rate, 512);
        ASSERT_TRUE (h.processor.applyCurve (straight));
        const auto out = h.run ({ input, input });
        EXPECT_NEAR (rmsDb (out[0]) - rmsDb (input), 0.0f, 0.5f) << "drive " << d;
    }
}
