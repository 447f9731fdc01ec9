#include "engine/Shapes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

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
                const auto bound = shape == 8 ? 1.95f : shape == 9 ? std::max (1.0f, std::abs (x * drive)) : 1.0f;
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
