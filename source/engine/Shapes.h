#pragma once

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kelvo
{
    /** One function per waveshaper. `g` is the driven input x * drive; `constant` is what
        `shapeConstant` gives for the shape's settings. Each is written once and used both by
        `shapeSample` (any caller, one sample) and by `shapeBlock` (the signal chain, a whole block). */
    namespace shapes
    {
        inline float sign (float v) noexcept { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

        // tanh (x drive) / tanh (drive); x itself when tanh (drive) is too small to divide by.
        inline float tanhNormalised (float x, float drive, float tanhOfDrive) noexcept
        {
            const auto y = fastmath::tanh (x * drive) / tanhOfDrive;
            return tanhOfDrive > 0.001f ? y : x;
        }

        // atan (g) * 2 / pi
        inline float arcTangent (float g) noexcept { return fastmath::atan (g) * 0.63661975f; }

        // g / (|g| + 1)
        inline float softClip (float g) noexcept { return g / (std::abs (g) + 1.0f); }

        inline float hardClip (float g) noexcept { return g < -1.0f ? -1.0f : (g > 1.0f ? 1.0f : g); }

        // Blends from a square (shape 0) to the pure sine of the driven input (shape 1).
        inline float squareWave (float g, float shape) noexcept
        {
            const auto s = fastmath::sinPi (g);
            const auto sgn = sign (s);
            return shape < 0.01f ? sgn : hardClip ((1.0f - shape) * sgn + s * shape);
        }

        // sin (g fold pi)
        inline float sineFolder (float g, float fold) noexcept { return fastmath::sinPi (g * fold); }

        // Rounds half away from zero, exactly, for |v| < 2^22.
        inline float roundHalfAway (float v) noexcept
        {
            const auto r = fastmath::detail::roundToInt (v);
            return std::abs (v - r) == 0.5f ? v + std::copysign (0.5f, v) : r;
        }

        // Quantised to `step`, then scaled back by the drive (`divisor`): more drive adds steps, not level.
        inline float bitCrush (float g, float step, float divisor) noexcept
        {
            const auto v = std::clamp (g / step, -4194304.0f, 4194304.0f);
            return hardClip (roundHalfAway (v) * step) / divisor;
        }

        // Positive half-waves saturate fully, negative ones at 80 % slope under a 125 % ceiling;
        // the bias shifts the input before the drive.
        inline float asymmetric (float x, float drive, float bias) noexcept
        {
            const auto a = (bias * 0.2f + x) * drive;
            const auto t = fastmath::tanh (a > 0.0f ? a : a * 0.8f);
            const auto r = t * 1.25f;
            return a > 0.0f ? t : (r < -1.0f ? -1.0f : std::min (0.0f, r));
        }

        // (e^min (20, |g| k) - 1) sgn (g) / (e^k - 1) with k = 2 shape + 0.1 and a soft knee at +-0.95;
        // `inverseDenominator` is 1 / (e^k - 1).
        inline float exponential (float x, float g, float shape, float inverseDenominator) noexcept
        {
            const auto k = shape + shape + 0.1f;
            const auto m = std::min (20.0f, std::abs (g) * k);
            const auto y = (fastmath::exp (m) - 1.0f) * sign (g) * inverseDenominator;
            // Symmetric, so one division serves both sides: (|y| - 0.95) / (|y| - 0.95 + 1) + 0.95.
            const auto over = std::abs (y) - 0.95f;
            const auto kneed = std::abs (y) > 0.95f ? std::copysign (over / (over + 1.0f) + 0.95f, y) : y;
            return std::abs (g) < 0.001f ? x : kneed;
        }

        // The curve table as a transfer function of [-1, 1]; the fraction comes from the unclamped
        // position, so beyond +-1 the end segments extrapolate.
        inline float customCurve (float g, const float* table, int32_t tableSize) noexcept
        {
            if (tableSize == 1)
                return g;

            const auto p = (g + 1.0f) * 0.5f * static_cast<float> (tableSize - 1);
            // Clamped in floating point first (NaN to the low end): the conversion must stay in int range.
            const auto limited = p > 0.0f ? (p < (float) (tableSize - 2) ? p : (float) (tableSize - 2)) : 0.0f;
            const auto i = static_cast<int32_t> (limited);
            const auto f = p - static_cast<float> (i);
            return (table[i] + (table[i + 1] - table[i]) * f) * 2.0f - 1.0f;
        }
    } // namespace shapes

    /** The shape actually used: anything outside 0..9, and the custom curve without a table, is tanh. */
    inline int32_t effectiveShape (int32_t shapeIndex, const float* table, int32_t tableSize) noexcept
    {
        if (shapeIndex < 0 || shapeIndex > 9)
            return 0;
        if (shapeIndex == 9 && (table == nullptr || tableSize <= 0))
            return 0;
        return shapeIndex;
    }

    /** The input-independent part of a shape: tanh (drive), 1 / (e^k - 1), or the bit crusher's divisor. */
    inline float shapeConstant (int32_t effective, float drive, float shape) noexcept
    {
        switch (effective)
        {
            case 0: return fastmath::tanh (drive);
            case 6: return std::max (0.001f, drive);
            case 8: return 1.0f / (fastmath::exp (shape + shape + 0.1f) - 1.0f);
            default: return 0.0f;
        }
    }

    /** Quantisation step of the bit crusher: 2 / 2^bits, bits within 1..16. */
    inline float crushStep (int32_t bitDepth) noexcept
    {
        return 2.0f / static_cast<float> (1 << std::clamp (bitDepth, 1, 16));
    }

    /** tanh (x * drive) / tanh (drive); x itself when tanh (drive) is too small to divide by. Any thread. */
    inline float tanhNormalised (float x, float drive) noexcept
    {
        return shapes::tanhNormalised (x, drive, shapeConstant (0, drive, 0.0f));
    }

    /** One sample through a shape whose constant is known. */
    inline float shapeWithConstant (int32_t effective, float x, float drive, float shape, float bias, float constant,
                                    float step, float fold, const float* table, int32_t tableSize) noexcept
    {
        const auto g = x * drive;

        switch (effective)
        {
            case 1: return shapes::arcTangent (g);
            case 2: return shapes::softClip (g);
            case 3: return shapes::hardClip (g);
            case 4: return shapes::squareWave (g, shape);
            case 5: return shapes::sineFolder (g, fold);
            case 6: return shapes::bitCrush (g, step, constant);
            case 7: return shapes::asymmetric (x, drive, bias);
            case 8: return shapes::exponential (x, g, shape, constant);
            case 9: return shapes::customCurve (g, table, tableSize);
            default: return shapes::tanhNormalised (x, drive, constant);
        }
    }

    /** The waveshaper: one input sample through the shape with the given index (0..9, anything else is
        the tanh shape). `table` is the curve table read by the custom-curve shape and may be null.
        Pure and stateless; the shape plot calls it, and the signal chain's `shapeBlock` gives the same
        results. Any thread. */
    inline float shapeSample (float x, int32_t shapeIndex, float drive, float shape, float bias,
                              int32_t bitDepth, int32_t foldAmount, const float* table, int32_t tableSize) noexcept
    {
        const auto effective = effectiveShape (shapeIndex, table, tableSize);
        return shapeWithConstant (effective, x, drive, shape, bias, shapeConstant (effective, drive, shape),
                                  crushStep (bitDepth), static_cast<float> (foldAmount), table, tableSize);
    }

    /** Per-sample settings of a block for `shapeBlock`: every array holds one value per sample. */
    struct ShapeBlockSettings
    {
        const float* drive;
        const float* shape;
        const float* bias;
        const float* constant; // shapeConstant of each sample's settings
        int32_t bitDepth;
        int32_t foldAmount;
        const float* table;
        int32_t tableSize;
    };

    /** `shapeConstant` for `count` samples at once (vectorised). Any thread; no allocation. */
    void shapeConstants (int32_t effective, const float* drive, const float* shape, float* out, int count) noexcept;

    /** Shapes `count` samples in place, sample k with the settings at k: exactly `shapeSample` applied
        to every sample, with the shape chosen once so the loops vectorise. Any thread; no allocation. */
    void shapeBlock (int32_t shapeIndex, float* data, int count, const ShapeBlockSettings& settings) noexcept;
} // namespace kelvo
