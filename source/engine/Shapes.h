#pragma once

#include "FastMath.h"

#include <algorithm>

// The anti-aliased shapes are too large for the compiler to inline on its own, and a loop that calls
// them cannot be vectorised.
#define KELVO_INLINE inline __attribute__ ((always_inline))
// Lambdas handed to the block loops: inlined, so that they build for the same target as the loop.
#define KELVO_LAMBDA_INLINE __attribute__ ((always_inline))
// Loops that vectorise get a second build for AVX2 (no FMA: the same operations, so the same results),
// picked at load time where the processor has it.
#if KELVO_NO_VECTOR_CLONES
#define KELVO_VECTOR_CLONES
#else
#define KELVO_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif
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
        // the bias shifts the input before the drive. Over a = (bias 0.2 + x) drive.
        inline float asymmetricOf (float a) noexcept
        {
            const auto t = fastmath::tanh (a > 0.0f ? a : a * 0.8f);
            const auto r = t * 1.25f;
            return a > 0.0f ? t : (r < -1.0f ? -1.0f : std::min (0.0f, r));
        }

        inline float asymmetric (float x, float drive, float bias) noexcept { return asymmetricOf ((bias * 0.2f + x) * drive); }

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
        // Needs a table of at least two entries; branch-free, so that block loops vectorise.
        KELVO_INLINE float customCurveOnTable (float g, const float* table, int32_t tableSize) noexcept
        {
            const auto p = (g + 1.0f) * 0.5f * static_cast<float> (tableSize - 1);
            // Clamped in floating point first (NaN to the low end): the conversion must stay in int range.
            const auto lastSegment = static_cast<float> (tableSize - 2);
            const auto low = p > 0.0f ? p : 0.0f;
            const auto i = static_cast<int32_t> (low < lastSegment ? low : lastSegment);
            const auto f = p - static_cast<float> (i);
            const auto start = table[i], end = table[i + 1];
            return (start + (end - start) * f) * 2.0f - 1.0f;
        }

        inline float customCurve (float g, const float* table, int32_t tableSize) noexcept
        {
            return tableSize == 1 ? g : customCurveOnTable (g, table, tableSize);
        }
    } // namespace shapes

    /** The anti-aliased waveshapers: each returns the mean of its shape over the straight segment between
        two driven inputs, g0 (the previous oversampled input, driven with its own sample's drive and bias)
        and g1 (the current one): (F (g1) - F (g0)) / (g1 - g0), with F the antiderivative of the shape as
        a function of the driven input, under the current sample's settings. The shape reads the driven
        input alone (the drive only scales it, or the output after it), so this is the mean of one
        function, and a moving drive makes the driven signal a line without jumps. A segment's mean is its
        midpoint's value delayed by half a sample, and far less of the shape's harmonics above the
        oversampled Nyquist frequency fold back. Each input's F serves both of its segments; the
        functions below take the ends' F values worked out by the caller. */
    namespace means
    {
        // Far beyond any level that makes sense, and small enough that squares and products stay finite.
        KELVO_INLINE float limited (float g) noexcept { return g < -1.0e6f ? -1.0e6f : (g > 1.0e6f ? 1.0e6f : g); }

        // Differences of the smooth shapes' antiderivatives lose precision when the ends are close. The
        // antiderivatives below keep a few ULP of relative accuracy down to zero, so below this fraction of
        // |g0| + |g1| the error would approach 1e-5 of the output: there the midpoint's value is used,
        // which the mean matches to well below that.
        inline constexpr float closeFraction = 1.0e-2f;

        // (F (g1) - F (g0)) / (g1 - g0), or `atMidpoint` when the ends are too close for the difference.
        KELVO_INLINE float fromAntiderivative (float f0, float f1, float g0, float g1, float atMidpoint) noexcept
        {
            const auto dg = g1 - g0;
            const auto isClose = std::abs (dg) <= closeFraction * (std::abs (g0) + std::abs (g1)) + 1.0e-30f;
            const auto mean = (f1 - f0) / (isClose ? 1.0f : dg);
            return isClose ? atMidpoint : mean;
        }

        // ln cosh v: its series below 0.5, where it keeps the relative accuracy that differences of close
        // values need; above, |v| - ln 2 + ln (1 + e^(-2 |v|)) with ln (1 + u) = 2 atanh (u / (2 + u)).
        KELVO_INLINE float logCosh (float v) noexcept
        {
            const auto a = std::abs (v);
            const auto a2 = a * a;
            const auto series = a2 * (0.5f + a2 * (-1.0f / 12.0f + a2 * (1.0f / 45.0f + a2 * (-17.0f / 2520.0f + a2 * (31.0f / 14175.0f + a2 * (-691.0f / 935550.0f + a2 * (5461.0f / 21829500.0f)))))));
            const auto u = fastmath::exp (-2.0f * a);
            const auto s = u / (2.0f + u);
            const auto s2 = s * s;
            const auto tail = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
            return a < 0.5f ? series : (a - 0.693147181f) + tail;
        }

        // F = ln cosh (g), the mean then divided by tanh (drive); the inputs' midpoint `xm` when tanh (drive)
        // is too small to divide by.
        KELVO_INLINE float tanhNormalised (float g0, float g1, float f0, float f1, float xm, float tanhOfDrive) noexcept
        {
            const auto mean = fromAntiderivative (f0, f1, g0, g1, fastmath::tanh (0.5f * (g0 + g1)));
            return tanhOfDrive > 0.001f ? mean / tanhOfDrive : xm;
        }

        // An input's antiderivative and one more value both its segments reuse.
        struct PointValues
        {
            float integral, extra;
        };

        // F = (g atan (g) - ln (1 + g^2) / 2) 2 / pi; below 0.25 by its series, whose terms are
        // (-1)^n g^(2n + 2) / ((2n + 1) (2n + 2)), so that it keeps its relative accuracy near zero.
        // The extra value is atan (g).
        KELVO_INLINE PointValues arcTangentPoint (float g) noexcept
        {
            const auto g2 = g * g;
            const auto series = g2 * (0.5f + g2 * (-1.0f / 12.0f + g2 * (1.0f / 30.0f + g2 * (-1.0f / 56.0f + g2 * (1.0f / 90.0f + g2 * (-1.0f / 132.0f))))));
            const auto angle = fastmath::atan (g);
            const auto direct = g * angle - 0.5f * fastmath::log (1.0f + g2);
            return { g2 < 0.0625f ? series : direct, angle };
        }

        // Close ends have the same sign, so atan (gm) = atan (g0) + atan (t) with t = (gm - g0) / (1 + gm g0)
        // below 0.005, where t - t^3 / 3 is exact to float: no second arctangent per segment.
        KELVO_INLINE float arcTangent (float g0, float g1, PointValues p0, PointValues p1) noexcept
        {
            const auto gm = 0.5f * (g0 + g1);
            const auto t = (gm - g0) / (1.0f + gm * g0);
            const auto atMidpoint = p0.extra + (t - t * t * t * (1.0f / 3.0f));
            return fromAntiderivative (p0.integral, p1.integral, g0, g1, atMidpoint) * 0.63661975f;
        }

        // F = |g| - ln (1 + |g|); below 1 from ln (1 + u) = 2 atanh (u / (2 + u)), which stays accurate.
        KELVO_INLINE float softClipAntiderivative (float g) noexcept
        {
            const auto u = std::abs (g);
            const auto s = u / (2.0f + u);
            const auto s2 = s * s;
            const auto tail = 1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f + s2 * (1.0f / 11.0f + s2 * (1.0f / 13.0f + s2 * (1.0f / 15.0f))))));
            const auto series = u * u / (2.0f + u) - 2.0f * s * s2 * tail;
            return u < 1.0f ? series : u - fastmath::log (1.0f + u); // 1 + u rounds harmlessly here
        }

        KELVO_INLINE float softClip (float g0, float g1, float f0, float f1) noexcept
        {
            return fromAntiderivative (f0, f1, g0, g1, shapes::softClip (0.5f * (g0 + g1)));
        }

        // Exact from the clipped parts: the middle part's integral (b^2 - a^2) / 2 and the lengths spent
        // above 1 and below -1, each a difference of nearby values that does not cancel.
        KELVO_INLINE float hardClip (float g0, float g1) noexcept
        {
            const auto a = shapes::hardClip (g0), b = shapes::hardClip (g1);
            const auto above = (g1 > 1.0f ? g1 : 1.0f) - (g0 > 1.0f ? g0 : 1.0f);
            const auto below = (g1 < -1.0f ? g1 : -1.0f) - (g0 < -1.0f ? g0 : -1.0f);
            const auto area = (b - a) * (a + b) * 0.5f + above - below;
            const auto dg = g1 - g0;
            const auto mean = area / (dg == 0.0f ? 1.0f : dg);
            return dg == 0.0f ? a : mean; // both ends alike: the shape's value there
        }

        // floor v for |v| < 2^22, without a library call.
        KELVO_INLINE float floorOf (float v) noexcept
        {
            const auto r = fastmath::detail::roundToInt (v);
            return r > v ? r - 1.0f : r;
        }

        // The mean of sin (pi fold g) over the segment: sin at the midpoint times sinc of half the span.
        KELVO_INLINE float sineMean (float g0, float g1, float fold) noexcept
        {
            const auto mid = 0.5f * (g0 + g1);
            const auto halfSpan = (g1 - g0) * fold * 0.5f;
            const auto half = halfSpan * 3.1415927f;
            const auto small = std::abs (half) < 1.0e-4f;
            const auto sinc = fastmath::sinPi (halfSpan) / (small ? 1.0f : half);
            return fastmath::sinPi (mid * fold) * (small ? 1.0f : sinc);
        }

        // The square's antiderivative is a triangle wave between 0 and 1, rising on even unit intervals;
        // written as its value at floor (g) plus the slope times the fraction, so that differences of nearby
        // points are exact.
        KELVO_INLINE float squareWave (float g0, float g1, float shape) noexcept
        {
            const auto k0 = floorOf (g0), k1 = floorOf (g1);
            const auto p0 = k0 - 2.0f * floorOf (k0 * 0.5f), p1 = k1 - 2.0f * floorOf (k1 * 0.5f);
            const auto rise = (p1 - p0) + ((1.0f - 2.0f * p1) * (g1 - k1) - (1.0f - 2.0f * p0) * (g0 - k0));
            const auto dg = g1 - g0;
            const auto square = rise / (dg == 0.0f ? 1.0f : dg);
            const auto blend = shape < 0.01f ? 0.0f : shape; // the clamp of the plain shape never bites
            const auto mean = (1.0f - blend) * square + blend * sineMean (g0, g1, 1.0f);
            const auto atMidpoint = shapes::squareWave (0.5f * (g0 + g1), shape);
            return dg == 0.0f ? atMidpoint : mean;
        }

        KELVO_INLINE float crushLevel (float g, float step) noexcept
        {
            const auto v = std::clamp (g / step, -4194304.0f, 4194304.0f);
            return shapes::hardClip (shapes::roundHalfAway (v) * step);
        }

        // F = q g - q^2 / 2 with q the crushed level (q0, q1 at the ends); its difference, regrouped, is
        // exact within one level and across one step: q1 + (q1 - q0) (g0 - (q0 + q1) / 2) / (g1 - g0).
        KELVO_INLINE float bitCrush (float g0, float g1, float q0, float q1, float divisor) noexcept
        {
            const auto dg = g1 - g0;
            return (q1 + (q1 - q0) * (g0 - 0.5f * (q0 + q1)) / (dg == 0.0f ? 1.0f : dg)) / divisor;
        }

        // Over a = (bias 0.2 + x) drive: ln cosh (a) above zero, 1.5625 ln cosh (0.8 a) below, and a slope
        // of -1 below the point where 1.25 tanh (0.8 a) reaches -1.
        KELVO_INLINE float asymmetricAntiderivative (float a) noexcept
        {
            constexpr float knee = -1.3732654f; // atanh (0.8) / -0.8
            constexpr float atKnee = 0.79816503f; // 1.5625 ln cosh (0.8 knee)
            const auto lc = logCosh (a > 0.0f ? a : 0.8f * (a > knee ? a : knee));
            return a > 0.0f ? lc : (a < knee ? atKnee - (a - knee) : 1.5625f * lc);
        }

        KELVO_INLINE float asymmetric (float a0, float a1, float f0, float f1) noexcept
        {
            return fromAntiderivative (f0, f1, a0, a1, shapes::asymmetricOf (0.5f * (a0 + a1)));
        }

        // What the exponential shape's antiderivative needs of the shape setting, worked out once.
        struct ExponentialSettings
        {
            float k, inverseK, c, inverseB, kneeAt, capAt, flatLevel, belowKnee, inKnee;

            KELVO_INLINE ExponentialSettings (float shape, float inverseDenominator) noexcept
                : k (shape + shape + 0.1f), inverseK (1.0f / k), c (inverseDenominator), inverseB (1.0f / (0.05f - inverseDenominator))
            {
                const auto rampAtKnee = 0.95f / c; // e^(k kneeAt) - 1
                kneeAt = fastmath::log1p (rampAtKnee) * inverseK;
                capAt = 20.0f * inverseK;
                belowKnee = -rising (fastmath::expm1 (start * k), start);
                inKnee = belowKnee + rising (rampAtKnee, kneeAt) - knee (rampAtKnee, kneeAt);
                flatLevel = 1.95f - 1.0f / (c * 4.85165195e8f + (0.05f - c)); // e^20
            }

            static constexpr float start = 0.001f;

            // The integrals below the knee and in it at v, given ramp = e^(v k) - 1.
            KELVO_INLINE float rising (float ramp, float v) const noexcept { return c * (ramp * inverseK - v); }
            KELVO_INLINE float knee (float ramp, float v) const noexcept
            {
                return 1.95f * v - (v - fastmath::log (c * ramp + 0.05f) * inverseK) * inverseB;
            }
        };

        // The antiderivative is even, since the shape is odd. Over u = |g|: u^2 / (2 drive) below 0.001,
        // where the shape passes the undriven input through, c (e^(u k) - 1) up to the soft knee at 0.95,
        // 1.95 - 1 / (c e^(u k) + 0.05 - c) in the knee and a constant once u k passes 20; c = 1 / (e^k - 1).
        // Only the part below 0.001 depends on the drive, so F = exponentialUndriven + exponentialRise, and
        // an input's rise serves both of its segments whatever their drives. One exponential serves
        // whichever part u is in.
        KELVO_INLINE float exponentialRise (float g, const ExponentialSettings& e) noexcept
        {
            const auto u = std::abs (g);
            const auto inKnee = u > e.kneeAt;
            const auto v = inKnee ? (u < e.capAt ? u : e.capAt) : (u > e.start ? u : e.start);
            const auto ramp = fastmath::expm1 (v * e.k); // e^(v k) - 1
            const auto below = e.belowKnee + e.rising (ramp, v);
            const auto knee = e.inKnee + e.knee (ramp, v);
            const auto flat = (u > e.capAt ? u - e.capAt : 0.0f) * e.flatLevel;
            return u < e.start ? 0.0f : (inKnee ? knee + flat : below);
        }

        KELVO_INLINE float exponentialUndriven (float g, float inverseTwoDrive) noexcept
        {
            const auto u = std::min (std::abs (g), ExponentialSettings::start);
            return u * u * inverseTwoDrive;
        }

        // f0 and f1 are the ends' whole antiderivatives under this segment's drive; `inverseTwoDrive` is
        // 0.5 / drive.
        KELVO_INLINE float exponential (float g0, float g1, float f0, float f1, float inverseTwoDrive, float shape, float inverseDenominator) noexcept
        {
            const auto gm = 0.5f * (g0 + g1);
            const auto xm = gm * (inverseTwoDrive + inverseTwoDrive); // the undriven input there
            return fromAntiderivative (f0, f1, g0, g1, shapes::exponential (xm, gm, shape, inverseDenominator));
        }

        // The table is piecewise linear, so within one segment the mean is the value at the midpoint, and
        // across segments it is the tail of the first, the whole segments between (from the running
        // integral) and the head of the last. `integral` [i] is the integral of 2 table - 1 from the first
        // entry to entry i, in units of one segment.
        // Needs a table of at least two entries and its integral (without them the block loop takes the
        // plain shape at the midpoint); branch-free, so that block loops vectorise.
        KELVO_INLINE float customCurveWithIntegral (float g0, float g1, const float* table, const float* integral, int32_t tableSize) noexcept
        {
            const auto scale = 0.5f * static_cast<float> (tableSize - 1);
            const auto pLow = (std::min (g0, g1) + 1.0f) * scale, pHigh = (std::max (g0, g1) + 1.0f) * scale;
            // Clamped in floating point, NaN to the low end, so that the conversion stays in range.
            const auto lastSegment = static_cast<float> (tableSize - 2);
            auto segment = [lastSegment] (float p) {
                const auto low = p > 0.0f ? p : 0.0f;
                return static_cast<int32_t> (low < lastSegment ? low : lastSegment);
            };
            const auto iLow = segment (pLow), iHigh = segment (pHigh);

            // Both worked out and one picked: which one applies changes with the signal, and a branch on it
            // would be mispredicted often.
            const auto within = iLow == iHigh;
            const auto fLow = pLow - static_cast<float> (iLow), fHigh = pHigh - static_cast<float> (iHigh);
            const auto startLow = 2.0f * table[iLow] - 1.0f, riseLow = table[iLow + 1] - table[iLow];
            const auto startHigh = 2.0f * table[iHigh] - 1.0f, riseHigh = table[iHigh + 1] - table[iHigh];
            const auto tail = (1.0f - fLow) * (startLow + riseLow * (1.0f + fLow));
            const auto head = fHigh * (startHigh + riseHigh * fHigh);
            // Picked by bits: as a branch, the compiler would move each side into it and then could not
            // vectorise the loop, since floating-point operations there might trap.
            const auto across = (tail + (integral[iHigh] - integral[iLow + 1]) + head) / fastmath::detail::select (within, 1.0f, pHigh - pLow);
            // Within one segment the mean is the value at the midpoint, on the segment already read.
            const auto mid = startLow + 2.0f * riseLow * (0.5f * (pLow + pHigh) - static_cast<float> (iLow));
            return fastmath::detail::select (within, mid, across);
        }
    } // namespace means

    /** Fills `integral` with the running integral of a curve table read as the custom-curve shape:
        integral [0] = 0, integral [i + 1] = integral [i] + table [i] + table [i + 1] - 1. Any thread. */
    void buildCurveIntegral (const float* table, float* integral, int tableSize) noexcept;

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
        const float* integral = nullptr; // the table's running integral, for the anti-aliased shapes
        float previousDrive = 1.0f, previousBias = 0.0f; // the anti-aliased shapes' input before the block had these
    };

    /** `shapeConstant` for `count` samples at once (vectorised). Any thread; no allocation. */
    void shapeConstants (int32_t effective, const float* drive, const float* shape, float* out, int count) noexcept;

    /** Shapes `count` samples in place, sample k with the settings at k: exactly `shapeSample` applied
        to every sample, with the shape chosen once so the loops vectorise. Any thread; no allocation. */
    void shapeBlock (int32_t shapeIndex, float* data, int count, const ShapeBlockSettings& settings) noexcept;

    /** One end of a segment for `shapeSegmentMean`: the input and its own sample's drive and bias. */
    struct SegmentEnd
    {
        float x, drive, bias;
    };

    /** The anti-aliased waveshaper for one segment: the mean of the shape over the straight segment
        between the driven inputs, each driven with its own drive and bias, with the shape's other
        settings (those of `shapeSample`) and its output scaling taken from `end`, the current sample.
        `integral` is `buildCurveIntegral` of the table. The same definition as `shapeBlockAntialiased`,
        which it calls. Any thread. */
    float shapeSegmentMean (SegmentEnd start, SegmentEnd end, int32_t shapeIndex, float shape, int32_t bitDepth, int32_t foldAmount,
                            const float* table, const float* integral, int32_t tableSize) noexcept;

    /** `shapeSegmentMean` with both ends at one drive and bias. Any thread. */
    inline float shapeSegmentMean (float x0, float x1, int32_t shapeIndex, float drive, float shape, float bias, int32_t bitDepth,
                                   int32_t foldAmount, const float* table, const float* integral, int32_t tableSize) noexcept
    {
        return shapeSegmentMean ({ x0, drive, bias }, { x1, drive, bias }, shapeIndex, shape, bitDepth, foldAmount, table, integral, tableSize);
    }

    /** `shapeBlock` with anti-aliasing, in place: sample k becomes `shapeSegmentMean` of the segment from
        the input before it to data [k], each end with its own sample's settings; the first segment starts
        at `previous`, with the settings' `previousDrive` and `previousBias`. Any thread; no allocation. */
    void shapeBlockAntialiased (int32_t shapeIndex, float* data, float previous, int count,
                                const ShapeBlockSettings& settings) noexcept;

    /** "High" for the Sine Folder and the Square Wave's sine part, whose output turns many times between two
        oversampled inputs when driven hard. A straight segment between inputs misplaces those turns, and one
        mean per segment leaves much of what lies near the oversampled rate to fold back. Here each segment is cut
        into `factor` parts whose ends come from a curve through the last `points` driven inputs (so that the
        turns fall where the driven input crosses them, not where its chord does); each part gives
        the shape's mean over it, and a filter over the last `taps` parts makes the output: flat and without
        delay up to 20 kHz at 44.1 kHz, and it takes out much of what lies around each multiple of the oversampled
        rate, which would fold back into the audio. Everything is causal, so the latency is that of the
        plain shape. The work per sample is fixed, however many turns a segment holds. */
    struct FineMeans
    {
        static constexpr int maxFactor = 4, maxHistory = 6, maxTaps = 8;

        /** Whether "High" runs this for a shape (its index after `effectiveShape`). */
        static bool isFor (int32_t effective) noexcept { return effective == 4 || effective == 5; }

        // One channel's memory: the last driven inputs, and each part's last means, oldest first.
        struct State
        {
            float driven[maxHistory] {};
            float means[maxFactor][maxTaps - 1] {};
        };

        static constexpr int pastLength = maxHistory + maxTaps;

        /** One channel's last `pastLength` oversampled inputs, oldest first, with their drives and Shape
            settings: kept in either quality, so that a memory that starts afresh (quality or shape switched
            while playing) starts from what the input really was, and the filter's large taps do not ring. */
        struct Past
        {
            float input[pastLength] {}, drive[pastLength] {}, amount[pastLength] {};

            /** Appends a block's inputs, before they are shaped. Any thread; no allocation. */
            void append (const float* x, const float* drives, const float* amounts, int count) noexcept;
        };

        /** In place over `count` oversampled inputs of one channel, with the settings of `shapeBlockAntialiased`
            (`previous` is the input before the block). When `fresh` the memory first runs over `past`, the
            inputs before this block. Any thread; no allocation. */
        static void process (int32_t effective, float* data, float previous, int count, const ShapeBlockSettings& settings, State& state,
                             bool fresh, const Past& past) noexcept;
    };

    /** "High" for the Square Wave, whose output jumps: each output is the plain shape's sample plus, for
        every jump in the last few samples, the difference between it passed through a kernel and it as it is
        (its step residual). The kernel is causal, so the latency is that of the plain shape; it is flat and
        without delay to 20 kHz and small around each multiple of the oversampled rate, where what would fold
        back into the audio lies. A jump lies where a curve through the last six driven inputs crosses a whole
        number; a pulse where the input turns between two inputs, from a curve through the last seven that also
        follows the up-sampler's image near the oversampled Nyquist frequency. At most `maxJumps` jumps per oversampled sample get their residual; any further ones in the
        same sample keep the plain shape's timing. The Square Wave's blend towards the sine is not here: its
        sine part comes from `FineMeans`. */
    struct JumpResiduals
    {
        // The turns' curve reaches one input further back than the jumps'.
        static constexpr int history = 5, turnHistory = 6, kernelLength = 7, momentCount = 4, maxJumps = 8;

        /** Whether "High" runs this for a shape (its index after `effectiveShape`). */
        static bool isFor (int32_t effective) noexcept { return effective == 4; }

        // One channel's memory: the last driven inputs, oldest first, and the moments of the jumps at the
        // last samples, which the coming outputs still carry.
        struct State
        {
            float driven[turnHistory] {};
            float moments[momentCount][kernelLength - 1] {};
        };

        /** In place over `count` oversampled inputs of one channel, with the settings of `shapeBlockAntialiased`;
            for the Square Wave the output is its square part alone, times (1 - blend). `previous` and the
            settings' `previousDrive` are read only when `fresh`: then the memory starts as if the input had
            rested there. Any thread; no allocation. */
        static void process (int32_t effective, float* data, float previous, int count, const ShapeBlockSettings& s, State& state,
                             bool fresh) noexcept;
    };

    /** "High" for the Hard Clip: each output is the plain shape's sample plus the ramp residuals of its corners,
        where the driven input crosses +1 or -1 (the crossings come from the curve `JumpResiduals` uses; the
        kernel is its own, flat to 12 kHz, since the corners carry most of a clipped signal). A corner whose slope changes by s adds s times the ramp residual, the step
        residual's integral. Where the input passes from one level to the other within a sample or two, the
        slopes at the corners come from the crossing times and the inputs between them: the ramp is taken as
        straight from sample to sample, and each piece of height h adds h times the mean of the step residual
        over its time. A longer ramp gets the curve's slope at each corner. A segment holds at most two
        corners: both levels crossed, or one level crossed twice where the curve turns slowly beyond it between
        two inputs; a curve that crosses a level more often within one oversampled sample (only what lies near
        the oversampled rate could) keeps the plain shape's timing for the rest. */
    struct CornerResiduals
    {
        static constexpr int history = 5, kernelLength = 9, momentCount = 4;

        /** Whether "High" runs this for a shape (its index after `effectiveShape`). */
        static bool isFor (int32_t effective) noexcept { return effective == 3; }

        // One channel's memory: the last driven inputs, oldest first; what the corners found so far add to the
        // coming outputs; and how long before the last input the driven input came inside +-1, if it did in
        // that sample.
        struct State
        {
            float driven[history] {};
            float ahead[kernelLength - 1] {};
            float entered = 0.0f;
        };

        /** In place over `count` oversampled inputs of one channel, with the settings of `shapeBlockAntialiased`.
            `previous` and the settings' `previousDrive` are read only when `fresh`: then the memory starts as if
            the input had rested there. Any thread; no allocation. */
        static void process (int32_t effective, float* data, float previous, int count, const ShapeBlockSettings& s, State& state,
                             bool fresh) noexcept;
    };
} // namespace kelvo
