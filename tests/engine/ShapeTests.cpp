#include "engine/Shapes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>
#include <juce_core/juce_core.h>
#include <cmath>
#include <limits>

using kelvo::shapeSample;

namespace
{
    std::array<float, 1024> identityTable()
    {
        std::array<float, 1024> t {};
        for (int i = 0; i < 1024; ++i)
            t[(size_t) i] = (float) i / 1023.0f;
        return t;
    }

    const auto identity = identityTable();

    struct ShapeCase
    {
        const char* what;
        float x;
        int shape;
        float drive, amount, bias;
        int bits, fold;
        bool withTable;
        float expected;
    };

    const ShapeCase shapeCases[] = {
        { "tanh", 0.5f, 0, 2.0f, 0.5f, 0.0f, 8, 1, false, std::tanh (1.0f) / std::tanh (2.0f) },
        { "tanh at zero", 0.0f, 0, 5.0f, 0.5f, 0.0f, 8, 1, false, 0.0f },
        { "tanh without drive is the input", 0.7f, 0, 0.0f, 0.5f, 0.0f, 8, 1, false, 0.7f },
        { "atan", 0.5f, 1, 2.0f, 0.5f, 0.0f, 8, 1, false, std::atan (1.0f) * 0.63661975f },
        { "soft clip", -0.5f, 2, 2.0f, 0.5f, 0.0f, 8, 1, false, -0.5f },
        { "hard clip high", 0.5f, 3, 4.0f, 0.5f, 0.0f, 8, 1, false, 1.0f },
        { "hard clip low", -0.5f, 3, 4.0f, 0.5f, 0.0f, 8, 1, false, -1.0f },
        { "hard clip linear", 0.1f, 3, 4.0f, 0.5f, 0.0f, 8, 1, false, 0.4f },
        { "square, shape 0", 0.3f, 4, 1.0f, 0.0f, 0.0f, 8, 1, false, 1.0f },
        { "square, shape 0 at zero", 0.0f, 4, 1.0f, 0.0f, 0.0f, 8, 1, false, 0.0f },
        { "square, shape 1 is the sine", 0.3f, 4, 1.0f, 1.0f, 0.0f, 8, 1, false, std::sin (0.3f * 3.1415927f) },
        { "square, blend", 0.1f, 4, 1.0f, 0.5f, 0.0f, 8, 1, false, 0.5f + 0.5f * std::sin (0.1f * 3.1415927f) },
        { "sine folder", 0.25f, 5, 1.0f, 0.5f, 0.0f, 8, 2, false, std::sin (0.25f * 2.0f * 3.1415927f) },
        { "bit crush 1 bit, 0.4", 0.4f, 6, 1.0f, 0.5f, 0.0f, 1, 1, false, 0.0f },
        { "bit crush 1 bit, 0.6", 0.6f, 6, 1.0f, 0.5f, 0.0f, 1, 1, false, 1.0f },
        { "bit crush half away from zero", -0.5f, 6, 1.0f, 0.5f, 0.0f, 1, 1, false, -1.0f },
        { "bit crush 0 bits acts as 1", 0.6f, 6, 1.0f, 0.5f, 0.0f, 0, 1, false, 1.0f },
        { "bit crush 20 bits acts as 16", 0.3f, 6, 1.0f, 0.5f, 0.0f, 20, 1, false, std::round (0.3f / (2.0f / 65536.0f)) * (2.0f / 65536.0f) },
        { "bit crush scaled back by drive", 0.4f, 6, 4.0f, 0.5f, 0.0f, 2, 1, false, 0.25f },
        { "asymmetric positive bias at zero", 0.0f, 7, 10.0f, 0.5f, 1.0f, 8, 1, false, std::tanh (2.0f) },
        { "asymmetric negative bias at zero", 0.0f, 7, 2.0f, 0.5f, -0.5f, 8, 1, false, std::tanh (0.16f * -0.5f * 2.0f) * 1.25f },
        { "asymmetric negative clamp", -1.0f, 7, 50.0f, 0.5f, 0.0f, 8, 1, false, -1.0f },
        { "exponential below threshold returns x", 0.0004f, 8, 2.0f, 0.5f, 0.0f, 8, 1, false, 0.0004f },
        { "exponential at zero", 0.0f, 8, 2.0f, 0.5f, 0.0f, 8, 1, false, 0.0f },
        { "exponential mid", 0.2f, 8, 1.0f, 0.5f, 0.0f, 8, 1, false, (std::exp (0.2f * 1.1f) - 1.0f) / (std::exp (1.1f) - 1.0f) },
        { "exponential knee", 1.0f, 8, 1.0f, 0.5f, 0.0f, 8, 1, false, 0.95f + 0.05f / 1.05f },
        { "custom identity", 0.3f, 9, 1.0f, 0.5f, 0.0f, 8, 1, true, 0.3f },
        { "custom extrapolates", 1.0f, 9, 2.0f, 0.5f, 0.0f, 8, 1, true, 2.0f },
        { "custom without table is tanh", 0.5f, 9, 2.0f, 0.5f, 0.0f, 8, 1, false, std::tanh (1.0f) / std::tanh (2.0f) },
        { "index 12 is tanh", 0.5f, 12, 2.0f, 0.5f, 0.0f, 8, 1, false, std::tanh (1.0f) / std::tanh (2.0f) },
        { "index -1 is tanh", 0.5f, -1, 2.0f, 0.5f, 0.0f, 8, 1, false, std::tanh (1.0f) / std::tanh (2.0f) },
    };
} // namespace

TEST (Shapes, Cases)
{
    for (const auto& c : shapeCases)
    {
        const auto y = shapeSample (c.x, c.shape, c.drive, c.amount, c.bias, c.bits, c.fold,
                                    c.withTable ? identity.data() : nullptr, c.withTable ? 1024 : 0);
        EXPECT_NEAR (y, c.expected, 2.0e-6f) << c.what;
    }
}

TEST (Shapes, SquareWithShapeZeroIsThreeValued)
{
    for (float x = -1.0f; x <= 1.0f; x += 0.01f)
    {
        const auto y = shapeSample (x, 4, 3.0f, 0.0f, 0.0f, 8, 1, nullptr, 0);
        EXPECT_TRUE (y == -1.0f || y == 0.0f || y == 1.0f) << x;
    }
}

TEST (Shapes, OutputBoundsOverTheInputRange)
{
    const float table[2] = { 0.0f, 1.0f };

    for (int shape = 0; shape < 10; ++shape)
        for (float drive : { 1.0f, 7.5f, 50.0f })
            for (float x = -1.0f; x <= 1.0f; x += 1.0f / 64.0f)
            {
                const auto y = shapeSample (x, shape, drive, 0.3f, 0.7f, 4, 3, table, 2);
                const auto bound = shape == 8 ? 1.95f : shape == 9 ? std::max (1.0f, std::abs (x * drive))
                                                                   : 1.0f;
                ASSERT_LE (std::abs (y), bound + 1.0e-6f) << "shape " << shape << " drive " << drive << " x " << x;
            }
}

TEST (Shapes, CustomCurveEdgeSizes)
{
    const float one[1] = { 0.25f };
    EXPECT_FLOAT_EQ (shapeSample (0.3f, 9, 2.0f, 0.5f, 0.0f, 8, 1, one, 1), 0.6f);
    EXPECT_FLOAT_EQ (shapeSample (0.3f, 9, 2.0f, 0.5f, 0.0f, 8, 1, one, 0), std::tanh (0.6f) / std::tanh (2.0f));

    // Zero input reads the table at its midpoint.
    const float three[3] = { 0.0f, 0.8f, 1.0f };
    EXPECT_FLOAT_EQ (shapeSample (0.0f, 9, 1.0f, 0.5f, 0.0f, 8, 1, three, 3), 0.6f);
}

namespace
{
    int ulpDistance (float a, float b)
    {
        if (a == b)
            return 0;
        int32_t ia, ib;
        std::memcpy (&ia, &a, 4);
        std::memcpy (&ib, &b, 4);
        ia = ia < 0 ? (int32_t) (0x80000000u - (uint32_t) ia) : ia;
        ib = ib < 0 ? (int32_t) (0x80000000u - (uint32_t) ib) : ib;
        return std::abs (ia - ib);
    }
} // namespace

// The shapes use their own vectorisable functions; they must stay within a few ULP of the C library.
TEST (FastMath, StaysWithinAFewUlpOfTheLibrary)
{
    namespace fm = kelvo::fastmath;
    int worstTanh = 0, worstAtan = 0, worstExp = 0;
    double worstSin = 0.0;

    for (float x = -20.0f; x <= 20.0f; x += 0.000371f)
    {
        worstTanh = std::max (worstTanh, ulpDistance (fm::tanh (x), std::tanh (x)));
        worstExp = std::max (worstExp, ulpDistance (fm::exp (x), std::exp (x)));
    }
    for (float x = -60.0f; x <= 60.0f; x += 0.000913f)
        worstAtan = std::max (worstAtan, ulpDistance (fm::atan (x), std::atan (x)));
    // The range within which the fast sine is documented to keep its accuracy.
    for (float x = -16384.0f; x <= 16384.0f; x += 0.0731f)
        worstSin = std::max (worstSin, (double) std::abs (fm::sin (x) - std::sin ((double) x)));

    EXPECT_LE (worstTanh, 4);
    EXPECT_LE (worstAtan, 4);
    EXPECT_LE (worstExp, 2);
    EXPECT_LE (worstSin, 2.5e-7);

    double worstLog = 0.0;
    for (float x = 1.0e-7f; x < 1000.0f; x *= 1.0007f)
        worstLog = std::max (worstLog, (double) std::abs (fm::log10 (x) - std::log10 (x)));
    EXPECT_LE (worstLog, 1.0e-6); // a hundred-thousandth of a dB
    EXPECT_EQ (fm::tanh (100.0f), 1.0f);
    EXPECT_EQ (fm::tanh (-0.0f), -0.0f);
}

// The folder and the square wave reach sin (pi t) for any drive and input: exact range reduction keeps
// them accurate and every integer conversion in range, whatever t is.
TEST (FastMath, SinPiForAnyArgument)
{
    namespace fm = kelvo::fastmath;
    double worst = 0.0;

    juce::Random random (11);

    for (int i = 0; i < 1000000; ++i)
    {
        // Magnitudes from 1e-3 to 3e9, both signs.
        const auto t = (float) std::pow (10.0, random.nextDouble() * 12.5 - 3.0) * (random.nextBool() ? 1.0f : -1.0f);
        worst = std::max (worst, std::abs (fm::sinPi (t) - std::sin (juce::MathConstants<double>::pi * std::fmod ((double) t, 2.0))));
    }
    EXPECT_LE (worst, 2.5e-7);

    for (auto t : { 1.0e30f, -3.4e38f, 8388609.0f, 16777216.0f })
        EXPECT_EQ (fm::sinPi (t), 0.0f) << t;
    EXPECT_EQ (fm::sinPi (4194304.5f), 1.0f);
    EXPECT_TRUE (std::isnan (fm::sinPi (std::numeric_limits<float>::infinity())));

    // Huge, infinite and NaN inputs through every shape, plain and anti-aliased, stay where the shape can
    // reach (and, under the sanitizers, never convert a value that is not a number to an index).
    std::vector<float> table (1024, 0.5f), integral (1024);
    kelvo::buildCurveIntegral (table.data(), integral.data(), 1024);
    for (int mode = 0; mode < 10; ++mode)
        for (auto x : { 1.0e6f, -1.0e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        {
            const auto y = kelvo::shapeSample (x, mode, 50.0f, 0.5f, 1.0f, 4, 8, table.data(), 1024);
            if (std::isfinite (x) && mode != 9 && mode != 8)
            {
                EXPECT_LE (std::abs (y), 1.25f) << "mode " << mode << ", x " << x;
            }

            for (auto x0 : { 0.3f, x })
                kelvo::shapeSegmentMean (x0, x, mode, 50.0f, 0.5f, 1.0f, 4, 8, table.data(), integral.data(), 1024);
        }
}

// The chain shapes whole blocks; the plot calls shapeSample. Both must give exactly the same numbers.
TEST (Shapes, BlockFormEqualsShapeSample)
{
    constexpr int count = 257;
    std::vector<float> input (count), drive (count), amount (count), bias (count), constant (count);
    juce::Random random (3);

    for (int shape = -1; shape <= 10; ++shape)
    {
        const auto effective = kelvo::effectiveShape (shape, identity.data(), 1024);
        for (int k = 0; k < count; ++k)
        {
            input[(size_t) k] = random.nextFloat() * 3.0f - 1.5f;
            drive[(size_t) k] = 1.0f + random.nextFloat() * 49.0f;
            amount[(size_t) k] = k % 7 == 0 ? 0.0f : random.nextFloat();
            bias[(size_t) k] = random.nextFloat() * 2.0f - 1.0f;
            constant[(size_t) k] = kelvo::shapeConstant (effective, drive[(size_t) k], amount[(size_t) k]);
        }

        auto data = input;
        kelvo::shapeBlock (shape, data.data(), count, { drive.data(), amount.data(), bias.data(), constant.data(), 5, 3, identity.data(), 1024 });

        for (int k = 0; k < count; ++k)
            ASSERT_EQ (data[(size_t) k], shapeSample (input[(size_t) k], shape, drive[(size_t) k], amount[(size_t) k], bias[(size_t) k], 5, 3, identity.data(), 1024))
                << "shape " << shape << " sample " << k;
    }
}

// The anti-aliased shapes against the mean of the plain shape, integrated numerically over the segment:
// across knees, jumps, folds, table segments and the extrapolated ends, over long and tiny segments. The
// ends may have different drives and biases (the drive moves from one input sample to the next): the
// mean is then taken over the straight line between the two driven inputs, with the shape's settings of
// the segment's end. A held input under a moving drive is such a line too, not a point.
TEST (Shapes, SegmentMeansMatchTheIntegralOfTheShape)
{
    // An S-curve with a kink, so that segments cross table points of different slopes.
    std::array<float, 1024> curve {}, integral {};
    for (int i = 0; i < 1024; ++i)
    {
        const auto p = (float) i / 1023.0f;
        curve[(size_t) i] = p < 0.3f ? p * 0.5f : 0.15f + (p - 0.3f) * (0.85f / 0.7f);
    }
    kelvo::buildCurveIntegral (curve.data(), integral.data(), 1024);

    struct Segment
    {
        float x0, x1;
    };
    const Segment segments[] = { { -0.9f, 0.8f }, { 0.02f, 0.35f }, { 0.3f, -0.05f }, { 0.4999f, 0.5003f }, { 0.999f, 1.001f }, { -0.01f, 0.012f }, { 0.2013f, 0.2013001f }, { 1.5f, 2.5f }, { -3.0f, -1.2f }, { 0.0f, 1.0e-4f }, { 0.5f, 0.5f } };

    struct Settings
    {
        float drive0, drive1, bias0, bias1;
    };
    const Settings settings[] = { { 1.0f, 1.0f, 0.4f, 0.4f }, { 3.7f, 3.7f, 0.4f, 0.4f }, { 20.0f, 20.0f, 0.4f, 0.4f }, { 3.0f, 4.5f, 0.4f, 0.1f }, { 12.0f, 9.0f, -0.2f, 0.3f } };

    for (int shape = 0; shape < 10; ++shape)
        for (const auto& d : settings)
            for (const auto& s : segments)
            {
                const float amount = 0.37f;
                const int bits = 5, fold = 3;
                const auto driven = [shape] (float x, float drive, float bias) { return ((shape == 7 ? bias * 0.2 : 0.0) + x) * (double) drive; };
                const auto g0 = driven (s.x0, d.drive0, d.bias0), g1 = driven (s.x1, d.drive1, d.bias1);
                const auto offset = shape == 7 ? d.bias1 * 0.2 : 0.0;

                // Composite midpoint rule in double over the plain shape, with the end's settings.
                const int steps = 200000;
                double sum = 0.0;
                for (int i = 0; i < steps; ++i)
                {
                    const auto g = g0 + (g1 - g0) * (i + 0.5) / steps;
                    sum += shapeSample ((float) (g / d.drive1 - offset), shape, d.drive1, amount, d.bias1, bits, fold, curve.data(), 1024);
                }
                const auto expected = sum / steps;

                const auto mean = kelvo::shapeSegmentMean ({ s.x0, d.drive0, d.bias0 }, { s.x1, d.drive1, d.bias1 }, shape, amount, bits, fold,
                                                           curve.data(), integral.data(), 1024);
                EXPECT_NEAR (mean, expected, 2.0e-3 * std::max (1.0, std::abs (expected)))
                    << "shape " << shape << ", drive " << d.drive0 << " to " << d.drive1 << ", " << s.x0 << " to " << s.x1;
            }
}

// The chain's block form shares each input's antiderivative between its two segments, a chunk at a
// time: every segment must still get its own mean, across the chunk seams too, for odd and even lengths.
// The drive moves once per pair of samples, as the oversampled chain has it, and the bias and the shape
// setting may move every sample.
TEST (Shapes, AntialiasedBlockGivesEachSegmentsMean)
{
    std::array<float, 1024> curve {}, integral {};
    for (int i = 0; i < 1024; ++i)
        curve[(size_t) i] = std::pow ((float) i / 1023.0f, 1.5f);
    kelvo::buildCurveIntegral (curve.data(), integral.data(), 1024);

    juce::Random random (11);
    std::vector<float> input (204);
    for (size_t k = 0; k < input.size(); ++k)
        input[k] = k % 9 == 4 ? input[k - 1] : random.nextFloat() * 2.4f - 1.2f; // some segments of zero length

    for (bool moving : { false, true })
        for (int count : { 203, 204 })
            for (int shape = 0; shape < 10; ++shape)
            {
                const float previous = 0.27f, previousDrive = 2.9f, previousBias = -0.35f;
                const int bits = 6, fold = 2;
                const auto effective = kelvo::effectiveShape (shape, curve.data(), 1024);
                std::vector<float> drives ((size_t) count), amounts ((size_t) count), biases ((size_t) count), constants ((size_t) count);
                for (int k = 0; k < count; ++k)
                {
                    drives[(size_t) k] = 3.0f + 0.05f * (float) (k / 2);
                    amounts[(size_t) k] = moving ? 0.3f + 0.001f * (float) k : 0.3f;
                    biases[(size_t) k] = moving ? -0.4f + 0.002f * (float) k : -0.4f;
                    constants[(size_t) k] = kelvo::shapeConstant (effective, drives[(size_t) k], amounts[(size_t) k]);
                }

                auto data = input;
                kelvo::ShapeBlockSettings settings { drives.data(), amounts.data(), biases.data(), constants.data(), bits, fold, curve.data(), 1024, integral.data() };
                settings.previousDrive = previousDrive;
                settings.previousBias = previousBias;
                kelvo::shapeBlockAntialiased (shape, data.data(), previous, count, settings);

                for (int k = 0; k < count; ++k)
                {
                    const auto i = (size_t) k;
                    const kelvo::SegmentEnd start { k == 0 ? previous : input[i - 1], k == 0 ? previousDrive : drives[i - 1], k == 0 ? previousBias : biases[i - 1] };
                    const auto expected = kelvo::shapeSegmentMean (start, { input[i], drives[i], biases[i] }, shape, amounts[i], bits, fold,
                                                                   curve.data(), integral.data(), 1024);
                    ASSERT_NEAR (data[i], expected, 1.0e-5f * std::max (1.0f, std::abs (expected)))
                        << "shape " << shape << ", " << count << " samples, sample " << k << (moving ? ", moving settings" : "");
                }
            }
}

// The Hard Clip's "High" carries what its corners add to the coming outputs, the last inputs and a ramp that
// came inside in the last sample over to the next call: in blocks of 1 to 32 samples it must give what one call
// over the whole signal gives. Ramps shorter than a sample (10 kHz, drive 20), ramps over a few samples (3 kHz, drive 3) and slow
// peaks a hair over 1 (200 Hz), some of which lie between two inputs below it, all cross the seams.
TEST (Shapes, HardClipCornersCarryAcrossBlocks)
{
    struct Tone
    {
        float freq, drive;
    };

    for (const auto tone : { Tone { 10000.0f, 20.0f }, Tone { 3000.0f, 3.0f }, Tone { 200.0f, 1.00102f } })
    {
        SCOPED_TRACE (testing::Message() << tone.freq << " Hz, drive " << tone.drive);
        constexpr int count = 2000;
        std::vector<float> input ((size_t) count), drives ((size_t) count, tone.drive), zeros ((size_t) count, 0.0f);
        for (int k = 0; k < count; ++k)
            input[(size_t) k] = 0.999f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * tone.freq * k / 96000.0 + 0.3);
        const kelvo::ShapeBlockSettings settings { drives.data(), zeros.data(), zeros.data(), zeros.data(), 16, 1, nullptr, 0 };

        auto whole = input;
        kelvo::CornerResiduals::State wholeState;
        kelvo::CornerResiduals::process (3, whole.data(), 0.0f, count, settings, wholeState, true);

        auto pieces = input;
        kelvo::CornerResiduals::State state;
        auto fresh = true;
        for (int start = 0, size = 1; start < count; start += size, size = size % 32 + 1)
        {
            auto part = settings;
            part.drive += start;
            const auto n = std::min (size, count - start);
            kelvo::CornerResiduals::process (3, pieces.data() + start, 0.0f, n, part, state, fresh);
            fresh = false;
        }

        auto corrected = 0;
        for (int k = 0; k < count; ++k)
        {
            ASSERT_NEAR (pieces[(size_t) k], whole[(size_t) k], 1.0e-6f) << "at " << k;
            corrected += whole[(size_t) k] != kelvo::shapes::hardClip (input[(size_t) k] * tone.drive) ? 1 : 0;
        }
        EXPECT_GT (corrected, 0); // the corners were found
    }
}
