#include "Shapes.h"

#include <algorithm>
#include <cmath>

namespace kelvo
{
    namespace
    {
        constexpr float pi = 3.1415927f;

        float sign (float v) noexcept { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

        float squareWave (float g, float shape) noexcept
        {
            const auto s = std::sin (g * pi);
            const auto sgn = sign (s);

            if (shape < 0.01f)
                return sgn;

            // Blend from a square (shape 0) to the pure sine of the driven input (shape 1).
            return std::clamp ((1.0f - shape) * sgn + s * shape, -1.0f, 1.0f);
        }

        float bitCrush (float g, float drive, int32_t bitDepth) noexcept
        {
            const auto bits = std::clamp (bitDepth, 1, 16);
            const auto step = 2.0f / std::pow (2.0f, static_cast<float> (bits));
            const auto q = std::clamp (std::round (g / step) * step, -1.0f, 1.0f);

            // Scaled back by the drive: more drive adds resolution steps, not level.
            return q / std::max (0.001f, drive);
        }

        float asymmetric (float x, float drive, float bias) noexcept
        {
            const auto a = (bias * 0.2f + x) * drive;

            if (a > 0.0f)
                return std::tanh (a);

            const auto r = std::tanh (a * 0.8f) * 1.25f;
            return r < -1.0f ? -1.0f : std::min (0.0f, r);
        }

        float exponential (float x, float g, float shape) noexcept
        {
            if (std::abs (g) < 0.001f)
                return x;

            const auto k = shape + shape + 0.1f;
            const auto m = std::min (20.0f, std::abs (g) * k);
            const auto y = (std::exp (m) - 1.0f) * sign (g) / (std::exp (k) - 1.0f);

            // Soft knee at +-0.95 keeps the output below 1.95 in magnitude.
            if (y > 0.95f)
                return (y - 0.95f) / (std::abs (y - 0.95f) + 1.0f) + 0.95f;
            if (y < -0.95f)
                return (y + 0.95f) / (std::abs (y + 0.95f) + 1.0f) - 0.95f;
            return y;
        }

        float customCurve (float x, float drive, const float* table, int32_t tableSize) noexcept
        {
            const auto g = x * drive;

            if (table == nullptr || tableSize <= 0)
                return tanhNormalised (x, drive);
            if (tableSize == 1)
                return g;

            // The fraction comes from the unclamped position: beyond +-1 the end segments extrapolate.
            const auto p = (g + 1.0f) * 0.5f * static_cast<float> (tableSize - 1);
            const auto i = std::clamp (static_cast<int32_t> (p), 0, tableSize - 2);
            const auto f = p - static_cast<float> (i);
            return (table[i] + (table[i + 1] - table[i]) * f) * 2.0f - 1.0f;
        }
    } // namespace

    float tanhNormalised (float x, float drive) noexcept
    {
        const auto t = std::tanh (drive);
        return t > 0.001f ? std::tanh (x * drive) / t : x;
    }

    float shapeSample (float x, int32_t shapeIndex, float drive, float shape, float bias,
                       int32_t bitDepth, int32_t foldAmount, const float* table, int32_t tableSize) noexcept
    {
        const auto g = x * drive;

        switch (shapeIndex)
        {
            case 1: return std::atan (g) * 0.63661975f;
            case 2: return g / (std::abs (g) + 1.0f);
            case 3: return std::clamp (g, -1.0f, 1.0f);
            case 4: return squareWave (g, shape);
            case 5: return std::sin (g * static_cast<float> (foldAmount) * pi);
            case 6: return bitCrush (g, drive, bitDepth);
            case 7: return asymmetric (x, drive, bias);
            case 8: return exponential (x, g, shape);
            case 9: return customCurve (x, drive, table, tableSize);
            default: return tanhNormalised (x, drive);
        }
    }
} // namespace kelvo
