#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kelvo
{
    /** tanh (x * drive) / tanh (drive); x itself when tanh (drive) is too small to divide by. Any thread. */
    inline float tanhNormalised (float x, float drive) noexcept
    {
        const auto t = std::tanh (drive);
        return t > 0.001f ? std::tanh (x * drive) / t : x;
    }

    /** One setting of the waveshaper with everything that does not depend on the input worked out once.
        `apply` performs exactly the operations of `shapeSample`, so both give bit-identical results;
        the signal chain builds one kernel per input sample and applies it to every oversampled sample
        of every channel. Any thread. */
    struct ShapeKernel
    {
        static ShapeKernel make (int32_t shapeIndex, float drive, float shape, float bias, int32_t bitDepth,
                                 int32_t foldAmount, const float* table, int32_t tableSize) noexcept
        {
            ShapeKernel k;
            k.index = (shapeIndex >= 0 && shapeIndex <= 9) ? shapeIndex : 0;
            k.drive = drive;
            k.shape = shape;
            k.bias = bias;
            k.fold = static_cast<float> (foldAmount);
            k.table = table;
            k.tableSize = tableSize;

            switch (k.index)
            {
                case 0:
                    k.tanhOfDrive = std::tanh (drive);
                    break;
                case 6:
                    k.crushStep = 2.0f / std::pow (2.0f, static_cast<float> (std::clamp (bitDepth, 1, 16)));
                    k.crushDivisor = std::max (0.001f, drive);
                    break;
                case 8:
                    k.expK = shape + shape + 0.1f;
                    k.expDenominator = std::exp (k.expK) - 1.0f;
                    break;
                case 9:
                    if (table == nullptr || tableSize <= 0)
                    {
                        k.index = 0;
                        k.tanhOfDrive = std::tanh (drive);
                    }
                    break;
                default:
                    break;
            }

            return k;
        }

        float apply (float x) const noexcept
        {
            constexpr float pi = 3.1415927f;
            const auto g = x * drive;

            switch (index)
            {
                case 1: return std::atan (g) * 0.63661975f;
                case 2: return g / (std::abs (g) + 1.0f);
                case 3: return std::clamp (g, -1.0f, 1.0f);
                case 4: return squareWave (g);
                case 5: return std::sin (g * fold * pi);
                case 6: return std::clamp (std::round (g / crushStep) * crushStep, -1.0f, 1.0f) / crushDivisor;
                case 7: return asymmetric (x);
                case 8: return exponential (x, g);
                case 9: return customCurve (g);
                default: return tanhOfDrive > 0.001f ? std::tanh (g) / tanhOfDrive : x;
            }
        }

        int32_t index = 0;
        float drive = 1.0f, shape = 0.5f, bias = 0.0f, fold = 1.0f;
        float tanhOfDrive = 0.0f;
        float crushStep = 1.0f, crushDivisor = 1.0f;
        float expK = 1.1f, expDenominator = 1.0f;
        const float* table = nullptr;
        int32_t tableSize = 0;

    private:
        static float sign (float v) noexcept { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

        float squareWave (float g) const noexcept
        {
            const auto s = std::sin (g * 3.1415927f);
            const auto sgn = sign (s);

            if (shape < 0.01f)
                return sgn;

            // Blends from a square (shape 0) to the pure sine of the driven input (shape 1).
            return std::clamp ((1.0f - shape) * sgn + s * shape, -1.0f, 1.0f);
        }

        float asymmetric (float x) const noexcept
        {
            // Positive half-waves saturate fully, negative ones at 80 % slope under a 125 % ceiling.
            const auto a = (bias * 0.2f + x) * drive;

            if (a > 0.0f)
                return std::tanh (a);

            const auto r = std::tanh (a * 0.8f) * 1.25f;
            return r < -1.0f ? -1.0f : std::min (0.0f, r);
        }

        float exponential (float x, float g) const noexcept
        {
            if (std::abs (g) < 0.001f)
                return x;

            const auto m = std::min (20.0f, std::abs (g) * expK);
            const auto y = (std::exp (m) - 1.0f) * sign (g) / expDenominator;

            // Soft knee at +-0.95 keeps the output below 1.95 in magnitude.
            if (y > 0.95f)
                return (y - 0.95f) / (std::abs (y - 0.95f) + 1.0f) + 0.95f;
            if (y < -0.95f)
                return (y + 0.95f) / (std::abs (y + 0.95f) + 1.0f) - 0.95f;
            return y;
        }

        float customCurve (float g) const noexcept
        {
            if (tableSize == 1)
                return g;

            // The fraction comes from the unclamped position: beyond +-1 the end segments extrapolate.
            const auto p = (g + 1.0f) * 0.5f * static_cast<float> (tableSize - 1);
            const auto i = std::clamp (static_cast<int32_t> (p), 0, tableSize - 2);
            const auto f = p - static_cast<float> (i);
            return (table[i] + (table[i + 1] - table[i]) * f) * 2.0f - 1.0f;
        }
    };

    /** The waveshaper: one input sample through the shape with the given index (0..9, anything else is
        the tanh shape). `table` is the curve table read by the custom-curve shape and may be null.
        Pure and stateless; the signal chain and the shape plot both use it. Any thread. */
    inline float shapeSample (float x, int32_t shapeIndex, float drive, float shape, float bias,
                              int32_t bitDepth, int32_t foldAmount, const float* table, int32_t tableSize) noexcept
    {
        return ShapeKernel::make (shapeIndex, drive, shape, bias, bitDepth, foldAmount, table, tableSize).apply (x);
    }
} // namespace kelvo
