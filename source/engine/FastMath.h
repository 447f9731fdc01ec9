#pragma once

#include <cmath>
#include <cstdint>

// Branch-free single-precision functions within a few ULP of the C library's, several times faster
// and inlinable. The waveshapers and the limiter use them; nothing else should need them.
namespace kelvo::fastmath
{
    namespace detail
    {
        inline float bitsToFloat (uint32_t bits) noexcept { return __builtin_bit_cast(float, bits); }
        inline uint32_t floatToBits (float f) noexcept { return __builtin_bit_cast(uint32_t, f); }

        // a when the condition holds, else b, without a branch (for conditions that are hard to predict).
        inline float select (bool condition, float a, float b) noexcept
        {
            const auto mask = 0u - (uint32_t) condition;
            return bitsToFloat ((floatToBits (a) & mask) | (floatToBits (b) & ~mask));
        }

        // Rounds to the nearest integer (ties to even) for |v| < 2^22 without a library call.
        inline float roundToInt (float v) noexcept
        {
            constexpr float magic = 12582912.0f; // 1.5 * 2^23
            return (v + magic) - magic;
        }

        // 2^n for integral n in [-126, 127].
        inline float exp2Int (float n) noexcept
        {
            return bitsToFloat ((uint32_t) ((int32_t) n + 127) << 23);
        }

        constexpr float log2e = 1.44269504f;
        constexpr float ln2Hi = 0.693145751953125f;
        constexpr float ln2Lo = 1.42860676533018704e-6f;

        // x = n ln 2 + r with |r| <= ln 2 / 2; returns e^r - 1 by its series and sets scale = 2^n.
        inline float reduceExp (float x, float& scale) noexcept
        {
            // Written so that NaN takes the lower bound: it must not reach the integer conversion in exp2Int.
            x = x > -87.0f ? (x < 88.0f ? x : 88.0f) : -87.0f;
            const auto n = roundToInt (x * log2e);
            const auto r = (x - n * ln2Hi) - n * ln2Lo;
            scale = exp2Int (n);

            // e^r - 1 = r + r^2 (1/2 + r/6 + ... + r^6/8!), the polynomial evaluated in Estrin's order:
            // a shorter chain of dependent operations than Horner's, so more of them overlap.
            const auto r2 = r * r;
            const auto r4 = r2 * r2;
            const auto p01 = 0.5f + r * (1.0f / 6.0f);
            const auto p23 = 1.0f / 24.0f + r * (1.0f / 120.0f);
            const auto p45 = 1.0f / 720.0f + r * (1.0f / 5040.0f);
            const auto p = (p01 + r2 * p23) + r4 * (p45 + r2 * (1.0f / 40320.0f));
            return r + r2 * p;
        }
    } // namespace detail

    /** e^x - 1 with relative accuracy near zero; x clamped to [-87, 88]. */
    inline float expm1 (float x) noexcept
    {
        float scale;
        const auto q = detail::reduceExp (x, scale);
        return scale * q + (scale - 1.0f);
    }

    /** e^x; x clamped to [-87, 88]. */
    inline float exp (float x) noexcept
    {
        float scale;
        const auto q = detail::reduceExp (x, scale);
        return scale * (1.0f + q);
    }

    /** log10 x for positive normal x: exponent plus a series for the mantissa in [sqrt 0.5, sqrt 2). */
    inline float log10 (float x) noexcept
    {
        const auto bits = (int32_t) detail::floatToBits (x); // positive: the sign bit is clear
        auto e = (float) ((bits >> 23) - 127);
        auto m = detail::bitsToFloat ((uint32_t) ((bits & 0x007fffff) | 0x3f800000)); // [1, 2)
        const auto high = m > 1.41421356f;
        m = high ? m * 0.5f : m;
        e = high ? e + 1.0f : e;
        // ln m = 2 atanh s, s = (m - 1) / (m + 1), |s| <= 0.1716
        const auto s = (m - 1.0f) / (m + 1.0f);
        const auto s2 = s * s;
        const auto lnM = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
        return e * 0.301029996f + lnM * 0.434294482f;
    }

    /** Natural logarithm for positive normal x, as log10 below: exponent plus a series for the mantissa. */
    inline float log (float x) noexcept
    {
        const auto bits = (int32_t) detail::floatToBits (x);
        auto e = (float) ((bits >> 23) - 127);
        auto m = detail::bitsToFloat ((uint32_t) ((bits & 0x007fffff) | 0x3f800000));
        const auto high = m > 1.41421356f;
        m = high ? m * 0.5f : m;
        e = high ? e + 1.0f : e;
        const auto s = (m - 1.0f) / (m + 1.0f);
        const auto s2 = s * s;
        const auto lnM = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
        return e * 0.693147181f + lnM;
    }

    /** ln (1 + x) for x >= 0, with relative accuracy near zero: the rounding of 1 + x is undone by
        scaling with x / ((1 + x) - 1). */
    inline float log1p (float x) noexcept
    {
        const auto v = 1.0f + x;
        const auto d = v - 1.0f;
        const auto scaled = log (v) * (x / (d == 0.0f ? 1.0f : d));
        return d == 0.0f ? x : scaled;
    }

    /** tanh x = expm1 (2|x|) / (expm1 (2|x|) + 2), with the sign of x. */
    inline float tanh (float x) noexcept
    {
        const auto ax = std::abs (x);
        const auto e = expm1 (2.0f * (ax < 9.0f ? ax : 9.0f));
        return std::copysign (e / (e + 2.0f), x);
    }

    /** atan x, reduced to |w| <= tan (pi / 8) before a series. */
    inline float atan (float x) noexcept
    {
        constexpr float halfPi = 1.57079637f;
        constexpr float quarterPi = 0.785398163f;
        const auto ax = std::abs (x);
        const auto inverted = ax > 1.0f;
        const auto z = inverted ? 1.0f / ax : ax;
        const auto shifted = z > 0.414213562f;
        const auto w = shifted ? (z - 1.0f) / (z + 1.0f) : z;
        const auto w2 = w * w;
        const auto w4 = w2 * w2;
        const auto w8 = w4 * w4;
        const auto q01 = -1.0f / 3.0f + w2 * (1.0f / 5.0f);
        const auto q23 = -1.0f / 7.0f + w2 * (1.0f / 9.0f);
        const auto q45 = -1.0f / 11.0f + w2 * (1.0f / 13.0f);
        const auto q67 = -1.0f / 15.0f + w2 * (1.0f / 17.0f);
        const auto p = w + w * w2 * ((q01 + w4 * q23) + w8 * (q45 + w4 * q67));
        const auto r = (shifted ? quarterPi : 0.0f) + p;
        return std::copysign (inverted ? halfPi - r : r, x);
    }

    /** sin x, x = k pi + f with a three-part pi, then a series in f. Within 2e-7 of the exact value for
        |x| <= 16384 (measured: 1e-6 at 65536, useless beyond 1e6); any x is safe, NaN gives NaN. Callers
        whose argument can grow with the input use sinPi. */
    inline float sin (float x) noexcept
    {
        using namespace detail;
        const auto k = roundToInt (x * 0.318309886f);
        const auto f = ((x - k * 3.140625f) - k * 9.67502593994140625e-4f) - k * 1.509957990978376432e-7f;
        const auto f2 = f * f;
        const auto f4 = f2 * f2;
        const auto f8 = f4 * f4;
        const auto p01 = -1.0f / 6.0f + f2 * (1.0f / 120.0f);
        const auto p23 = -1.0f / 5040.0f + f2 * (1.0f / 362880.0f);
        const auto p45 = -1.0f / 39916800.0f + f2 * (1.0f / 6227020800.0f);
        const auto s = f + f * f2 * ((p01 + f4 * p23) + f8 * p45);
        // The parity of k in floating point: converting k to an integer is undefined beyond int range.
        const auto halfK = k * 0.5f;
        return halfK != roundToInt (halfK) ? -s : s;
    }

    /** sin (pi t) for any t: t is first reduced exactly to [-1, 1] (the period is 2), so the result keeps
        the accuracy of sin over its whole range. */
    inline float sinPi (float t) noexcept
    {
        using namespace detail;
        // From 2^23 on, every float is a whole number and sin (pi t) is 0; half of it is exactly a whole
        // number or one half, and t - 2 half is 0 either way.
        const auto half = t * 0.5f;
        const auto k = std::abs (half) < 4194304.0f ? roundToInt (half) : half;
        return sin ((t - (k + k)) * 3.14159265f);
    }

    struct SinCos
    {
        float sin, cos;
    };

    /** sin (pi t) and cos (pi t) from one reduction, to [-1/2, 1/2] by the nearest whole number, where
        both series converge fast. Within a few 1e-8 for |t| < 2^22; finite beyond. */
    inline SinCos sinCosPi (float t) noexcept
    {
        using namespace detail;
        const auto k = roundToInt (t);
        const auto x = (t - k) * 3.14159265f;
        const auto x2 = x * x;
        const auto s = x + x * x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f)))));
        const auto c = 1.0f + x2 * (-0.5f + x2 * (1.0f / 24.0f + x2 * (-1.0f / 720.0f + x2 * (1.0f / 40320.0f + x2 * (-1.0f / 3628800.0f + x2 * (1.0f / 479001600.0f))))));
        // An odd k turns both round.
        const auto halfK = k * 0.5f;
        const auto sign = halfK != roundToInt (halfK) ? -1.0f : 1.0f;
        return { s * sign, c * sign };
    }
} // namespace kelvo::fastmath
