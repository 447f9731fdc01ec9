#include "Shapes.h"
#include "JumpResidualTables.h"

#include <array>
#include <optional>
#include <type_traits>

namespace kelvo
{
    namespace
    {
        constexpr int chunk = 64;

        // Whether every value is the first, bit for bit: an integer test, so it vectorises.
        KELVO_INLINE bool isSteady (const float* v, int count) noexcept
        {
            const auto first = fastmath::detail::floatToBits (v[0]);
            uint32_t differ = 0;
            for (int k = 1; k < count; ++k)
                differ |= fastmath::detail::floatToBits (v[k]) ^ first;
            return differ == 0;
        }
    } // namespace

    KELVO_VECTOR_CLONES void shapeConstants (int32_t effective, const float* drive, const float* shape, float* out, int count) noexcept
    {
        // One loop per shape, each calling shapeConstant with a fixed shape so that it vectorises.
        switch (effective)
        {
            case 0:
                for (int k = 0; k < count; ++k)
                    out[k] = shapeConstant (0, drive[k], shape[k]);
                break;
            case 6:
                for (int k = 0; k < count; ++k)
                    out[k] = shapeConstant (6, drive[k], shape[k]);
                break;
            case 8:
            {
                // Depends on the shape alone, which mostly holds still for a whole block.
                if (count > 0 && isSteady (shape, count))
                    std::fill (out, out + count, shapeConstant (8, drive[0], shape[0]));
                else
                    for (int k = 0; k < count; ++k)
                        out[k] = shapeConstant (8, drive[k], shape[k]);
                break;
            }
            default:
                std::fill (out, out + count, 0.0f);
                break;
        }
    }

    KELVO_VECTOR_CLONES void shapeBlock (int32_t shapeIndex, float* data, int count, const ShapeBlockSettings& s) noexcept
    {
        const auto effective = effectiveShape (shapeIndex, s.table, s.tableSize);
        const auto step = crushStep (s.bitDepth);
        const auto fold = static_cast<float> (s.foldAmount);
        const auto* drive = s.drive;
        const auto* constant = s.constant;

        switch (effective)
        {
            case 1:
                for (int k = 0; k < count; ++k)
                    data[k] = shapes::arcTangent (data[k] * drive[k]);
                break;
            case 2:
                for (int k = 0; k < count; ++k)
                    data[k] = shapes::softClip (data[k] * drive[k]);
                break;
            case 3:
                for (int k = 0; k < count; ++k)
                    data[k] = shapes::hardClip (data[k] * drive[k]);
                break;
            case 4:
                for (int k = 0; k < count; ++k)
                    data[k] = shapes::squareWave (data[k] * drive[k], s.shape[k]);
                break;
            case 5:
                for (int k = 0; k < count; ++k)
                    data[k] = shapes::sineFolder (data[k] * drive[k], fold);
                break;
            case 6:
                for (int k = 0; k < count; ++k)
                    data[k] = shapes::bitCrush (data[k] * drive[k], step, constant[k]);
                break;
            case 7:
                for (int k = 0; k < count; ++k)
                    data[k] = shapes::asymmetric (data[k], drive[k], s.bias[k]);
                break;
            case 8:
                for (int k = 0; k < count; ++k)
                    data[k] = shapes::exponential (data[k], data[k] * drive[k], s.shape[k], constant[k]);
                break;
            case 9:
            {
                const auto* table = s.table;
                const auto tableSize = s.tableSize;
                if (tableSize < 2)
                {
                    for (int k = 0; k < count; ++k)
                        data[k] = shapes::customCurve (data[k] * drive[k], table, tableSize);
                    break;
                }
                // Through the stack, so that no store to `data` can alias the table the loop reads.
                float y[chunk];
                for (int base = 0; base < count; base += chunk)
                {
                    const auto n = std::min (chunk, count - base);
                    for (int i = 0; i < n; ++i)
                        y[i] = shapes::customCurveOnTable (data[base + i] * drive[base + i], table, tableSize);
                    std::copy (y, y + n, data + base);
                }
                break;
            }
            default:
                for (int k = 0; k < count; ++k)
                    data[k] = shapes::tanhNormalised (data[k], drive[k], constant[k]);
                break;
        }
    }

    void buildCurveIntegral (const float* table, float* integral, int tableSize) noexcept
    {
        if (tableSize <= 0)
            return;

        double sum = 0.0;
        integral[0] = 0.0f;

        for (int i = 0; i + 1 < tableSize; ++i)
        {
            sum += (double) table[i] + (double) table[i + 1] - 1.0;
            integral[i + 1] = (float) sum;
        }
    }

    namespace
    {
        struct NoAntiderivative
        {
            float operator() (float) const noexcept { return 0.0f; }
        };

        // Every input ends one segment and starts the next, so its driven value `point (x, drive, bias)` and
        // its antiderivative `antiderivative (g)` are worked out once, in loops of their own, and shared by
        // both segments: `mean (x0, x1, g0, g1, f0, f1, k)` then gives segment k. An antiderivative that
        // returns `means::PointValues` hands the mean those instead of f0 and f1. The inputs are copied a
        // chunk at a time onto the stack; the first segment starts at `previous`, driven as it was.
        template <typename Point, typename Antiderivative, typename Mean>
        KELVO_INLINE void meansFromPoints (float* data, float previous, int count, const ShapeBlockSettings& s, Point point,
                                           Antiderivative antiderivative, Mean mean) noexcept
        {
            constexpr auto shared = ! std::is_same_v<Antiderivative, NoAntiderivative>;
            constexpr auto withExtra = std::is_same_v<decltype (antiderivative (0.0f)), means::PointValues>;
            const auto* drive = s.drive;
            const auto* bias = s.bias;
            float x[chunk + 1], g[chunk + 1], f[chunk + 1] {}, e[chunk + 1] {}, y[chunk];

            auto fill = [&] (int i) KELVO_LAMBDA_INLINE {
                if constexpr (withExtra)
                {
                    const auto p = antiderivative (g[i]);
                    f[i] = p.integral;
                    e[i] = p.extra;
                }
                else if constexpr (shared)
                {
                    f[i] = antiderivative (g[i]);
                }
            };

            x[0] = previous;
            g[0] = point (previous, s.previousDrive, s.previousBias);
            fill (0);

            for (int base = 0; base < count; base += chunk)
            {
                const auto n = std::min (chunk, count - base);
                std::copy (data + base, data + base + n, x + 1);
                for (int i = 1; i <= n; ++i)
                    g[i] = point (x[i], drive[base + i - 1], bias[base + i - 1]);
                if constexpr (shared)
                    for (int i = 1; i <= n; ++i)
                        fill (i);
                // Written to the stack first: a store to `data` might alias the curve table the custom
                // curve gathers from, which would keep that loop from vectorising.
                if constexpr (withExtra)
                    for (int i = 0; i < n; ++i)
                        y[i] = mean (x[i], x[i + 1], g[i], g[i + 1], means::PointValues { f[i], e[i] }, means::PointValues { f[i + 1], e[i + 1] }, base + i);
                else
                    for (int i = 0; i < n; ++i)
                        y[i] = mean (x[i], x[i + 1], g[i], g[i + 1], f[i], f[i + 1], base + i);
                std::copy (y, y + n, data + base);
                x[0] = x[n];
                g[0] = g[n];
                f[0] = f[n];
                e[0] = e[n];
            }
        }

    } // namespace

    KELVO_VECTOR_CLONES void shapeBlockAntialiased (int32_t shapeIndex, float* data, float previous, int count, const ShapeBlockSettings& s) noexcept
    {
        const auto effective = effectiveShape (shapeIndex, s.table, s.tableSize);
        const auto step = crushStep (s.bitDepth);
        const auto fold = static_cast<float> (s.foldAmount);
        const auto* drive = s.drive;
        const auto* constant = s.constant;
        const auto* amount = s.shape;
        const auto driven = [] (float x, float d, float) KELVO_LAMBDA_INLINE { return means::limited (x * d); };
        const NoAntiderivative none;

        switch (effective)
        {
            case 1:
                meansFromPoints (
                    data, previous, count, s, driven, [] (float g) KELVO_LAMBDA_INLINE { return means::arcTangentPoint (g); },
                    [] (float, float, float g0, float g1, means::PointValues p0, means::PointValues p1, int) KELVO_LAMBDA_INLINE {
                        return means::arcTangent (g0, g1, p0, p1);
                    });
                break;
            case 2:
                meansFromPoints (
                    data, previous, count, s, driven, [] (float g) KELVO_LAMBDA_INLINE { return means::softClipAntiderivative (g); },
                    [] (float, float, float g0, float g1, float f0, float f1, int) KELVO_LAMBDA_INLINE { return means::softClip (g0, g1, f0, f1); });
                break;
            case 3:
                meansFromPoints (data, previous, count, s, driven, none,
                                 [] (float, float, float g0, float g1, float, float, int) KELVO_LAMBDA_INLINE { return means::hardClip (g0, g1); });
                break;
            case 4:
                meansFromPoints (data, previous, count, s, driven, none,
                                 [amount] (float, float, float g0, float g1, float, float, int k) KELVO_LAMBDA_INLINE { return means::squareWave (g0, g1, amount[k]); });
                break;
            case 5:
                meansFromPoints (data, previous, count, s, driven, none,
                                 [fold] (float, float, float g0, float g1, float, float, int) KELVO_LAMBDA_INLINE { return means::sineMean (g0, g1, fold); });
                break;
            case 6:
                meansFromPoints (
                    data, previous, count, s, driven, [step] (float g) KELVO_LAMBDA_INLINE { return means::crushLevel (g, step); },
                    [constant] (float, float, float g0, float g1, float q0, float q1, int k) KELVO_LAMBDA_INLINE { return means::bitCrush (g0, g1, q0, q1, constant[k]); });
                break;
            case 7:
                meansFromPoints (
                    data, previous, count, s, [] (float x, float d, float b) KELVO_LAMBDA_INLINE { return means::limited ((b * 0.2f + x) * d); },
                    [] (float a) KELVO_LAMBDA_INLINE { return means::asymmetricAntiderivative (a); },
                    [] (float, float, float a0, float a1, float f0, float f1, int) KELVO_LAMBDA_INLINE { return means::asymmetric (a0, a1, f0, f1); });
                break;
            case 8:
                if (count > 0 && isSteady (amount, count) && isSteady (constant, count))
                {
                    // The drive enters the antiderivative only below 0.001, so with a steady shape each
                    // input's rise is worked out once and shared.
                    const means::ExponentialSettings e (amount[0], constant[0]);
                    meansFromPoints (
                        data, previous, count, s, driven, [&e] (float g) KELVO_LAMBDA_INLINE { return means::exponentialRise (g, e); },
                        [drive, amount, &e] (float, float, float g0, float g1, float f0, float f1, int k) KELVO_LAMBDA_INLINE {
                            const auto inverseTwoDrive = 0.5f / drive[k];
                            return means::exponential (g0, g1, f0 + means::exponentialUndriven (g0, inverseTwoDrive),
                                                       f1 + means::exponentialUndriven (g1, inverseTwoDrive), inverseTwoDrive, amount[0], e.c);
                        });
                    break;
                }
                meansFromPoints (data, previous, count, s, driven, none,
                                 [drive, amount, constant] (float, float, float g0, float g1, float, float, int k) KELVO_LAMBDA_INLINE {
                                     const means::ExponentialSettings e (amount[k], constant[k]);
                                     const auto inverseTwoDrive = 0.5f / drive[k];
                                     return means::exponential (g0, g1, means::exponentialRise (g0, e) + means::exponentialUndriven (g0, inverseTwoDrive),
                                                                means::exponentialRise (g1, e) + means::exponentialUndriven (g1, inverseTwoDrive), inverseTwoDrive,
                                                                amount[k], constant[k]);
                                 });
                break;
            case 9:
            {
                const auto* table = s.table;
                const auto* integral = s.integral;
                const auto tableSize = s.tableSize;
                if (tableSize < 2 || integral == nullptr)
                    meansFromPoints (data, previous, count, s, driven, none, [table, tableSize] (float, float, float g0, float g1, float, float, int) KELVO_LAMBDA_INLINE {
                        return shapes::customCurve (0.5f * (g0 + g1), table, tableSize);
                    });
                else
                    meansFromPoints (data, previous, count, s, driven, none, [table, integral, tableSize] (float, float, float g0, float g1, float, float, int) KELVO_LAMBDA_INLINE {
                        return means::customCurveWithIntegral (g0, g1, table, integral, tableSize);
                    });
                break;
            }
            default:
                meansFromPoints (
                    data, previous, count, s, driven, [] (float g) KELVO_LAMBDA_INLINE { return means::logCosh (g); },
                    [constant] (float x0, float x1, float g0, float g1, float f0, float f1, int k) KELVO_LAMBDA_INLINE {
                        return means::tanhNormalised (g0, g1, f0, f1, 0.5f * (x0 + x1), constant[k]);
                    });
                break;
        }
    }

    float shapeSegmentMean (SegmentEnd start, SegmentEnd end, int32_t shapeIndex, float shape, int32_t bitDepth, int32_t foldAmount,
                            const float* table, const float* integral, int32_t tableSize) noexcept
    {
        const auto effective = effectiveShape (shapeIndex, table, tableSize);
        const auto constant = shapeConstant (effective, end.drive, shape);
        ShapeBlockSettings settings { &end.drive, &shape, &end.bias, &constant, bitDepth, foldAmount, table, tableSize, integral };
        settings.previousDrive = start.drive;
        settings.previousBias = start.bias;
        auto y = end.x;
        shapeBlockAntialiased (effective, &y, start.x, 1, settings);
        return y;
    }
} // namespace kelvo

namespace kelvo
{
    namespace
    {
        // The weights that take the last P inputs (at 0, -1, ..., -(P - 1)) to the curve through them at t.
        template <int P>
        constexpr std::array<float, P> curveWeights (double t)
        {
            std::array<float, P> w {};
            for (int a = 0; a < P; ++a)
            {
                double l = 1.0;
                for (int c = 0; c < P; ++c)
                    if (c != a)
                        l *= (t + c) / (double) (c - a);
                w[(size_t) a] = (float) l;
            }
            return w;
        }

        // Where the segment from input -1 to input 0 is cut: the ends of its M parts after the first.
        template <int M, int P>
        constexpr std::array<std::array<float, P>, M> partEnds()
        {
            std::array<std::array<float, P>, M> w {};
            for (int m = 1; m < M; ++m)
                w[(size_t) m] = curveWeights<P> (-1.0 + (double) m / M);
            return w;
        }

        // The least-squares quartic through the last six inputs differs from the curve through them by their
        // fifth difference times a polynomial in t; its value at each cut.
        template <int M>
        constexpr std::array<float, M> smoothingAtCuts()
        {
            constexpr double coefficients[] = { 1.0 / 252.0, 439.0 / 945.0, 115.0 / 144.0, 49.0 / 108.0, 5.0 / 48.0, 1.0 / 120.0 };
            std::array<float, M> w {};
            for (int m = 1; m < M; ++m)
            {
                const auto t = -1.0 + (double) m / M;
                double v = 0.0, power = 1.0;
                for (auto c : coefficients)
                {
                    v += c * power;
                    power *= t;
                }
                w[(size_t) m] = (float) v;
            }
            return w;
        }

        // The output filter, tap q M + p on part M - 1 - p of the q-th segment back: the weighted least-squares
        // fit, over its M N taps, of flat gain without delay from 0 to 20 kHz at 44.1 kHz, nothing within that
        // distance of each multiple n of the oversampled rate (weighted 100 / n: a fold's spectrum falls slowly)
        // and, weighted 1e-3, nothing between those bands either. The parts' own means count as part of the
        // response. Four parts, eight segments: from 0 to 20 kHz within 0.5 dB and 0.31 of an oversampled
        // sample; -39, -44 and -50 dB about the first three multiples; at most 16.6 dB up from 24 to 48 kHz,
        // which the down-sampling filter takes out. Designed by tools/study/FineMeansTaps.py.
        constexpr float fourPartTaps[] = { 0.205206623f, 0.330175234f, 0.519514451f, 0.714235509f, 0.189870053f, -0.0548917258f, -0.556557866f, -1.10863196f,
                                           -0.374819419f, -0.212441709f, 0.424621747f, 1.14477457f, 0.398570886f, 0.404983878f, -0.139780915f, -0.732869074f,
                                           -0.230621527f, -0.370095545f, -0.0667410575f, 0.219016711f, 0.0455013372f, 0.197448221f, 0.106757681f, 0.0698983249f,
                                           0.0367908228f, -0.0454746447f, -0.0454179361f, -0.0877084283f, -0.0187004471f, 0.000885683722f, 0.00770447445f,
                                           0.0287960173f };

        // The fields of a run of ends, each an array of its own.
        using Ends = float* const*;

        // Each shape below gives what its parts' means need of each end (`fields` values), worked out once
        // per end by `points`, and the parts' means from their two ends by `means`. Every loop touches few
        // arrays, so that the compiler's checks that they do not overlap stay within its limit and the loops
        // vectorise.

        // sin (pi u) over a part, from u, sin (pi u) and cos (pi u) at its ends: (cos (pi a) - cos (pi b)) /
        // (pi (b - a)); for a short part, where that difference cancels, the ends' mean times tan (x) / x with
        // x = pi (b - a) / 2, which it equals.
        KELVO_INLINE void sinePoints (const float* in, Ends out, int n, float scale) noexcept
        {
            for (int i = 0; i < n; ++i)
            {
                const auto u = in[i] * scale;
                const auto sc = fastmath::sinCosPi (u);
                out[0][i] = u;
                out[1][i] = sc.sin;
                out[2][i] = sc.cos;
            }
        }

        KELVO_INLINE float sineMean (Ends a, Ends b, int i) noexcept
        {
            const auto du = b[0][i] - a[0][i];
            const auto isShort = std::abs (du) < 0.05f;
            const auto x = du * 1.57079633f;
            const auto x2 = x * x;
            const auto near = 0.5f * (a[1][i] + b[1][i]) * (1.0f + x2 * (1.0f / 3.0f + x2 * (2.0f / 15.0f)));
            const auto far = (a[2][i] - b[2][i]) / ((isShort ? 1.0f : du) * 3.14159265f);
            return isShort ? near : far;
        }

        // The Square Wave's sine part alone, times its blend (shapes::squareWave, whose clamp never bites on a
        // mean): its square part comes from JumpResiduals.
        struct BlendedSineParts
        {
            static constexpr int fields = 3;
            const float* amount;
            float blend[chunk]; // this chunk's amounts, copied so that no store can alias them

            KELVO_INLINE void startChunk (int base, int n) noexcept
            {
                for (int i = 0; i < n; ++i)
                    blend[i] = amount[base + i] < 0.01f ? 0.0f : amount[base + i];
            }

            KELVO_INLINE void points (const float* in, Ends out, int n) const noexcept { sinePoints (in, out, n, 1.0f); }

            KELVO_INLINE void means (Ends a, Ends b, float* out, int n) const noexcept
            {
                for (int i = 0; i < n; ++i)
                    out[i] = blend[i] * sineMean (a, b, i);
            }
        };

        struct FolderParts
        {
            static constexpr int fields = 3;
            float fold;
            KELVO_INLINE void startChunk (int, int) noexcept {}
            KELVO_INLINE void points (const float* in, Ends out, int n) const noexcept { sinePoints (in, out, n, fold); }
            KELVO_INLINE void means (Ends a, Ends b, float* out, int n) const noexcept
            {
                for (int i = 0; i < n; ++i)
                    out[i] = sineMean (a, b, i);
            }
        };

        template <int M, int N, int P, typename Parts>
        KELVO_INLINE void fineMeans (float* data, float previous, int count, const ShapeBlockSettings& s, FineMeans::State& state, bool fresh,
                                     const float* taps, Parts& shape) noexcept
        {
            static_assert (M >= 2 && M <= FineMeans::maxFactor && P == 6 && P <= FineMeans::maxHistory && N <= FineMeans::maxTaps);
            constexpr int H = P, F = Parts::fields;
            static constexpr auto ends = partEnds<M, P>();
            static constexpr auto smoothing = smoothingAtCuts<M>();
            const auto* drive = s.drive;

            if (fresh)
            {
                const auto g = means::limited (previous * s.previousDrive);
                std::fill (state.driven, state.driven + H, g);
                float at[F], resting;
                float* fields[F];
                for (int f = 0; f < F; ++f)
                    fields[f] = at + f;
                shape.startChunk (0, 1);
                shape.points (&g, fields, 1);
                shape.means (fields, fields, &resting, 1);
                for (auto& part : state.means)
                    std::fill (part, part + (N - 1), resting);
            }

            // Each field in an array of its own, so that the loops vectorise. inner [m]: the ends inside each
            // segment; last [i + 1]: the end of segment i, last [0] the one before the chunk.
            float g[H + chunk], parts[M][N - 1 + chunk], y[chunk];
            float inner[F][M][chunk], last[F][chunk + 1];
            std::copy (state.driven, state.driven + H, g);
            for (int m = 0; m < M; ++m)
                std::copy (state.means[m], state.means[m] + (N - 1), parts[m]);

            float cut[M - 1][chunk];
            float* lastFields[F];
            float* nextFields[F];
            float* innerFields[M][F];
            for (int f = 0; f < F; ++f)
            {
                lastFields[f] = last[f];
                nextFields[f] = last[f] + 1;
                for (int m = 1; m < M; ++m)
                    innerFields[m][f] = inner[f][m];
            }
            shape.points (g + H - 1, lastFields, 1);

            for (int base = 0; base < count; base += chunk)
            {
                const auto n = std::min (chunk, count - base);
                for (int i = 0; i < n; ++i)
                    g[H + i] = means::limited (data[base + i] * drive[base + i]);

                shape.points (g + H, nextFields, n);

                // The curve between the inputs carries what lies near the oversampled Nyquist frequency (the
                // up-sampler's image of the input, 70 dB down) at 2.5 times its size, and the shape's folds
                // turn that into noise. That part flips the sign of the fifth difference from one sample to
                // the next, a slow signal's does not: where the flipping part is the larger (about threefold),
                // the least-squares quartic takes it out; where the steady part is, the curve keeps following
                // a fast signal, which the quartic would bend.
                float fifth[chunk + 1], smooth[chunk];
                for (int i = 0; i <= n; ++i)
                {
                    const auto* v = g + H - 1 + i;
                    fifth[i] = v[0] - 5.0f * v[-1] + 10.0f * v[-2] - 10.0f * v[-3] + 5.0f * v[-4] - v[-5];
                }
                for (int i = 0; i < n; ++i)
                {
                    const auto now = fifth[i + 1], before = fifth[i];
                    const auto alternating = now - before, steady = now + before;
                    const auto a2 = alternating * alternating;
                    smooth[i] = now * a2 / (a2 + 10.0f * steady * steady + 1.0e-30f);
                }

                for (int m = 1; m < M; ++m)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        auto v = 0.0f;
#pragma GCC unroll 8
                        for (int a = 0; a < P; ++a)
                            v += ends[(size_t) m][(size_t) a] * g[H + i - a];
                        cut[m - 1][i] = v - smoothing[(size_t) m] * smooth[i];
                    }
                    shape.points (cut[m - 1], innerFields[m], n);
                }

                shape.startChunk (base, n);
                shape.means (lastFields, innerFields[1], parts[0] + (N - 1), n);
                for (int m = 1; m < M - 1; ++m)
                    shape.means (innerFields[m], innerFields[m + 1], parts[m] + (N - 1), n);
                shape.means (innerFields[M - 1], nextFields, parts[M - 1] + (N - 1), n);

                std::fill (y, y + n, 0.0f);
                for (int q = 0; q < N; ++q)
                    for (int p = 0; p < M; ++p)
                    {
                        const auto c = taps[q * M + p];
                        const auto* v = parts[M - 1 - p] + (N - 1 - q);
                        for (int i = 0; i < n; ++i)
                            y[i] += c * v[i];
                    }
                std::copy (y, y + n, data + base);

                std::copy (g + n, g + n + H, g);
                for (int f = 0; f < F; ++f)
                    last[f][0] = last[f][n];
                for (int m = 0; m < M; ++m)
                    std::copy (parts[m] + n, parts[m] + n + (N - 1), parts[m]);
            }

            std::copy (g, g + H, state.driven);
            for (int m = 0; m < M; ++m)
                std::copy (parts[m], parts[m] + (N - 1), state.means[m]);
        }
    } // namespace

    namespace
    {
        KELVO_INLINE void runFineMeans (int32_t effective, float* data, float previous, int count, const ShapeBlockSettings& s, FineMeans::State& state,
                                        bool fresh) noexcept
        {
            const auto* amount = s.shape;

            switch (effective)
            {
                case 4:
                {
                    BlendedSineParts blended { amount, {} };
                    fineMeans<4, 8, 6> (data, previous, count, s, state, fresh, fourPartTaps, blended);
                    break;
                }
                case 5:
                {
                    FolderParts folder { static_cast<float> (s.foldAmount) };
                    fineMeans<4, 8, 6> (data, previous, count, s, state, fresh, fourPartTaps, folder);
                    break;
                }
                default:
                    break;
            }
        }
    } // namespace

    void FineMeans::Past::append (const float* x, const float* drives, const float* amounts, int count) noexcept
    {
        if (count <= 0)
            return;

        const auto kept = std::max (0, pastLength - count), taken = pastLength - kept;
        for (auto [to, from] : { std::pair { input, x }, std::pair { drive, drives }, std::pair { amount, amounts } })
        {
            std::copy (to + taken, to + pastLength, to);
            std::copy (from + count - taken, from + count, to + kept);
        }
    }

    KELVO_VECTOR_CLONES void FineMeans::process (int32_t effective, float* data, float previous, int count, const ShapeBlockSettings& s, State& state,
                                                 bool fresh, const Past& past) noexcept
    {
        if (fresh)
        {
            float x[pastLength];
            std::copy (past.input, past.input + pastLength, x);
            auto before = s;
            before.drive = past.drive;
            before.shape = past.amount;
            before.previousDrive = past.drive[0];
            runFineMeans (effective, x, x[0], pastLength, before, state, true);
        }

        runFineMeans (effective, data, previous, count, s, state, false);
    }
} // namespace kelvo

namespace kelvo
{
    namespace
    {
        constexpr int curvePoints = JumpResiduals::history + 1;
        using CurveMatrix = std::array<std::array<float, curvePoints>, curvePoints>;

        // The curve through the inputs at t = 0, -1, ..., -5 as a polynomial: the coefficient of t^k is
        // sum over a of [k][a] times the input at -a.
        constexpr CurveMatrix curveToPolynomial()
        {
            CurveMatrix m {};
            for (int a = 0; a < curvePoints; ++a)
            {
                double poly[curvePoints + 1] {};
                poly[0] = 1.0;
                double scale = 1.0;
                int degree = 0;
                for (int c = 0; c < curvePoints; ++c)
                {
                    if (c == a)
                        continue;
                    for (int k = degree + 1; k > 0; --k) // times (t + c)
                        poly[k] = poly[k - 1] + c * poly[k];
                    poly[0] *= c;
                    ++degree;
                    scale *= (double) (c - a);
                }
                for (int k = 0; k < curvePoints; ++k)
                    m[(size_t) k][(size_t) a] = (float) (poly[k] / scale);
            }
            return m;
        }

        constexpr auto curveMatrix = curveToPolynomial();

        // The same curve's first four coefficients about t = -1/2: the coefficient of (t + 1/2)^k.
        constexpr std::array<std::array<float, curvePoints>, 4> curveAboutMiddle()
        {
            std::array<std::array<float, curvePoints>, 4> m {};
            for (int k = 0; k < 4; ++k)
                for (int a = 0; a < curvePoints; ++a)
                {
                    double v = 0.0, binomial = 1.0; // C (j, k) (-1/2)^(j - k), from j = k up
                    for (int j = k; j < curvePoints; ++j)
                    {
                        v += binomial * (double) curveMatrix[(size_t) j][(size_t) a];
                        binomial *= -0.5 * (double) (j + 1) / (double) (j + 1 - k);
                    }
                    m[(size_t) k][(size_t) a] = (float) v;
                }
            return m;
        }

        constexpr auto middleMatrix = curveAboutMiddle();

        // Where the input moves slowly the curve is the least-squares quartic through the same inputs instead:
        // the interpolating curve follows, between the inputs, whatever lies near the oversampled Nyquist
        // frequency (the up-sampler's image of a tone, some 75 dB down) at 2.5 times its size, and a slow
        // turn that grazes a whole number makes a pulse whose width goes with the square root of that error.
        // The two curves differ by the fifth difference of the inputs times a fixed polynomial, whose
        // coefficients of t^k (1/252, 439/945, 115/144, 49/108, 5/48, 1/120) and of (t + 1/2)^k are these.
        constexpr float smoothing[curvePoints] = { 0.00396825397f, 0.464550265f, 0.798611111f, 0.453703704f, 0.104166667f, 0.00833333333f };
        constexpr float smoothingAboutMiddle[4] = { -0.0791170635f, -0.0432622354f, 0.263888889f, 0.266203704f };

        // The curve through the last inputs (newest first), its value and its slope at t in [-2, 0]; for the
        // rare turns, one sample at a time.
        struct Curve
        {
            float c[curvePoints];

            Curve() noexcept = default;

            // The smoothed curve: the turns' loop runs only where the input moves slowly.
            KELVO_INLINE explicit Curve (const float* newestFirst) noexcept
            {
                const auto fifth = newestFirst[0] - 5.0f * newestFirst[1] + 10.0f * newestFirst[2] - 10.0f * newestFirst[3]
                                   + 5.0f * newestFirst[4] - newestFirst[5];
                for (int k = 0; k < curvePoints; ++k)
                {
                    auto v = 0.0f;
                    for (int a = 0; a < curvePoints; ++a)
                        v += curveMatrix[(size_t) k][(size_t) a] * newestFirst[a];
                    c[k] = v - fifth * smoothing[k];
                }
            }

            KELVO_INLINE float value (float t) const noexcept
            {
                auto v = c[curvePoints - 1];
                for (int k = curvePoints - 2; k >= 0; --k)
                    v = v * t + c[k];
                return v;
            }

            KELVO_INLINE float slope (float t) const noexcept
            {
                auto v = (float) (curvePoints - 1) * c[curvePoints - 1];
                for (int k = curvePoints - 2; k >= 1; --k)
                    v = v * t + (float) k * c[k];
                return v;
            }

            KELVO_INLINE float second (float t) const noexcept
            {
                auto v = 20.0f * c[5];
                for (int k = 4; k >= 2; --k)
                    v = v * t + (float) (k * (k - 1)) * c[k];
                return v;
            }

            // Where the curve crosses `level` between ta (at ga) and tb (at gb), where it moves one way: Newton
            // steps from `start`, kept within a bracket that holds the crossing (halved instead where a step
            // would leave it).
            KELVO_INLINE float crossing (float level, float ta, float tb, float ga, float gb, float start) const noexcept
            {
                const auto rising = gb > ga;
                auto lo = ta, hi = tb;
                auto t = std::clamp (start, ta, tb);
                for (int step = 0; step < 3; ++step)
                {
                    const auto f = value (t) - level;
                    ((f < 0.0f) == rising ? lo : hi) = t;
                    const auto d = slope (t);
                    const auto next = t - f / (d != 0.0f ? d : 1.0f);
                    t = next >= lo && next <= hi ? next : 0.5f * (lo + hi);
                }
                return t;
            }

            // Where the slope is 0 between t = -1 and 0, given that it changes sign there.
            KELVO_INLINE float turn() const noexcept
            {
                auto lo = -1.0f, hi = 0.0f;
                const auto rising = slope (-1.0f) < 0.0f; // the slope rises through 0 at a minimum
                auto t = -0.5f;
                for (int step = 0; step < 4; ++step)
                {
                    const auto d = slope (t);
                    ((d < 0.0f) == rising ? lo : hi) = t;
                    const auto curvature = second (t);
                    const auto next = t - d / (curvature != 0.0f ? curvature : 1.0f);
                    t = next >= lo && next <= hi ? next : 0.5f * (lo + hi);
                }
                return t;
            }
        };

        // What the differences of the last six inputs (v [0] the newest) say about the curve through them in the
        // last segment. The curve as Newton's backward form from the newest input: its slope at both ends of the
        // segment, and its higher terms, each at most the difference times the largest of its basis polynomial
        // over [-1, 0].
        // The differences of six inputs (newest first) at the newest: the last two first ones, the second, and the
        // third to fifth.
        struct Differences
        {
            float d1, d2, e1, third, fourth, fifth;

            KELVO_INLINE Differences (float v0, float v1, float v2, float v3, float v4, float v5) noexcept
            {
                d1 = v0 - v1;
                d2 = v1 - v2;
                const auto d3 = v2 - v3, d4 = v3 - v4, d5 = v4 - v5;
                e1 = d1 - d2;
                const auto e2 = d2 - d3, e3 = d3 - d4, e4 = d4 - d5;
                const auto f1 = e1 - e2, f2 = e2 - e3, f3 = e3 - e4;
                third = f1;
                fourth = f1 - f2;
                fifth = f1 - 2.0f * f2 + f3;
            }
        };

        struct SegmentDifferences
        {
            float slopeStart, slopeEnd, tail;
            bool slow;
            float smoothedFifth; // what the smoothed curve takes off, where the input moves slowly (else 0)

            // `v` [0]: the newest input, the five before it ahead of it in memory.
            KELVO_INLINE explicit SegmentDifferences (const float* v) noexcept
                : SegmentDifferences (v[0], v[-1], v[-2], v[-3], v[-4], v[-5])
            {
            }

            // The six inputs, newest first.
            KELVO_INLINE SegmentDifferences (float v0, float v1, float v2, float v3, float v4, float v5) noexcept
            {
                const Differences d (v0, v1, v2, v3, v4, v5);
                const auto g0 = v1, d1 = d.d1, d2 = d.d2, e1 = d.e1, third = d.third, fourth = d.fourth, fifth = d.fifth;
                tail = 0.07f * std::abs (third) + 0.05f * std::abs (fourth) + 0.035f * std::abs (fifth) + 1.0e-3f;
                slopeEnd = d1 + 0.5f * e1 + third * (1.0f / 3.0f) + 0.25f * fourth + 0.2f * fifth;
                slopeStart = d1 - 0.5f * e1 - third * (1.0f / 6.0f) - fourth * (1.0f / 12.0f) - 0.05f * fifth;
                // Slow: the second difference small against the input, and the segment's own step too (near a
                // zero crossing the second difference is small whatever the frequency).
                slow = (std::abs (e1) < 0.1f * std::abs (g0)) & (std::abs (d1) < 0.35f * std::abs (g0));
                // Where the input moves slowly: its second difference small against it, or (near a zero crossing)
                // its third against its first, both centred alike; for a sine either ratio is 4 sin^2 of half its
                // phase step.
                const auto smooth = (std::abs (e1) < 0.2f * std::abs (g0)) | (std::abs (third) < 0.2f * std::abs (d2));
                smoothedFifth = smooth ? fifth : 0.0f;
            }

            // Where the slope changes sign the curve turns inside the segment, and the parabola with those end
            // slopes rises above its higher end by the smaller slope squared over twice the sum of both: only
            // where that, with the higher terms' bound, reaches `gap` beyond the end nearer the turn can the curve
            // cross a level that neither input does. Only where the input turns slowly (below about 5 kHz):
            // faster, the curve's error at the turn is as large as what it would find. Compared times twice the
            // slopes' sum, not divided.
            KELVO_INLINE bool mayReach (float gap) const noexcept
            {
                const auto turned = slopeEnd * slopeStart < 0.0f;
                const auto least = std::min (slopeEnd * slopeEnd, slopeStart * slopeStart);
                const auto reaches = (gap - tail) * 2.0f * (std::abs (slopeEnd) + std::abs (slopeStart)) <= least;
                return turned & slow & reaches;
            }

            // A bound that holds wherever `mayReach (gap)` does for a gap of at least `nearest`, from the inputs
            // up to `v` [0] (as the constructor reads them), and cheaper: a turned curve's parabola rises at most
            // an eighth of the slopes' sum beyond its higher end, and that sum is at most what the differences
            // give term by term; the coefficients are rounded up.
            KELVO_INLINE static float mayReachAt (float v0, float v1, float v2, float v3, float v4, float v5, float nearest) noexcept
            {
                const Differences d (v0, v1, v2, v3, v4, v5);
                const auto g0 = v1, d1 = d.d1, e1 = d.e1, third = d.third, fourth = d.fourth, fifth = d.fifth;
                const auto bound = 0.26f * std::abs (d1) + 0.13f * std::abs (e1) + 0.14f * std::abs (third) + 0.1f * std::abs (fourth)
                                   + 0.07f * std::abs (fifth) + 2.0e-3f;
                // 1 or 0, as selects of floats, so that a loop over it vectorises.
                const auto slow = std::abs (e1) < 0.1f * std::abs (g0) ? (std::abs (d1) < 0.35f * std::abs (g0) ? 1.0f : 0.0f) : 0.0f;
                return nearest <= bound ? slow : 0.0f;
            }
        };

        // The curve through each sample's last six inputs, over a chunk: its coefficients of t^k, its slope's,
        // and its inverse about the segment's middle. Where the input moves slowly, the smoothed curve.
        struct ChunkCurves
        {
            float c[curvePoints][chunk], slopeOf[curvePoints][chunk], centre[chunk], inverse[3][chunk];

            // `g` [i]: the newest input of sample i, the five before it ahead of it.
            KELVO_INLINE void fit (const float* g, const float* smoothed, int n) noexcept
            {
                fitWith ([g] (int i, int a) KELVO_LAMBDA_INLINE { return g[i - a]; }, smoothed, n);
            }

            // `x` [a][i]: the input a samples before sample i's newest, for samples picked out of a chunk.
            KELVO_INLINE void fit (const float (*x)[chunk], const float* smoothed, int n) noexcept
            {
                fitWith ([x] (int i, int a) KELVO_LAMBDA_INLINE { return x[a][i]; }, smoothed, n);
            }

            // `input (i, a)`: the input a samples before sample i's newest.
            template <typename Inputs>
            KELVO_INLINE void fitWith (Inputs input, const float* smoothed, int n) noexcept
            {
                for (int k = 0; k < curvePoints; ++k)
                    for (int i = 0; i < n; ++i)
                    {
                        auto v = 0.0f;
                        for (int a = 0; a < curvePoints; ++a)
                            v += curveMatrix[(size_t) k][(size_t) a] * input (i, a);
                        v -= smoothed[i] * smoothing[k];
                        c[k][i] = v;
                        slopeOf[k][i] = (float) k * v;
                    }

                // The curve's inverse about the segment's middle, from its first terms there: the series
                // x = d / e1 - e2 d^2 / e1^3 + (2 e2^2 - e1 e3) d^3 / e1^5 gives where it reaches e0 + d, one
                // division per sample and none per crossing.
                for (int i = 0; i < n; ++i)
                {
                    float e[4];
                    for (int k = 0; k < 4; ++k)
                    {
                        auto v = 0.0f;
                        for (int a = 0; a < curvePoints; ++a)
                            v += middleMatrix[(size_t) k][(size_t) a] * input (i, a);
                        e[k] = v - smoothed[i] * smoothingAboutMiddle[k];
                    }
                    const auto r = 1.0f / (e[1] != 0.0f ? e[1] : 1.0f), r2 = r * r;
                    centre[i] = e[0];
                    inverse[0][i] = r;
                    inverse[1][i] = -e[2] * r2 * r;
                    inverse[2][i] = (2.0f * e[2] * e[2] - e[1] * e[3]) * r2 * r2 * r;
                }
            }

            // Where sample i's curve reaches `target`, between `from` and 0: from the inverse series, then one
            // Newton step on the curve, kept within those bounds.
            KELVO_INLINE float crossing (int i, float target, float from) const noexcept
            {
                const auto delta = target - centre[i];
                const auto x = delta * (inverse[0][i] + delta * (inverse[1][i] + delta * inverse[2][i]));
                auto t = std::clamp (x - 0.5f, from, 0.0f);
                auto f = c[5][i];
                auto d = slopeOf[5][i];
                for (int k = 4; k >= 1; --k)
                {
                    f = f * t + c[k][i];
                    d = d * t + slopeOf[k][i];
                }
                f = f * t + c[0][i] - target;
                return std::clamp (t - f / (d != 0.0f ? d : 1.0f), from, 0.0f);
            }

            KELVO_INLINE float slope (int i, float t) const noexcept
            {
                auto d = slopeOf[5][i];
                for (int k = 4; k >= 1; --k)
                    d = d * t + slopeOf[k][i];
                return d;
            }
        };

        // Where the curve through the six inputs up to `newest` (older ones before it in memory) turns round
        // inside the segment that ends there, if it does: the time of the turn, the curve's value and its slope
        // at the segment's start. For the rare turns, one sample at a time.
        struct SegmentTurn
        {
            Curve curve;
            float t, value, slopeStart;
        };

        inline std::optional<SegmentTurn> turnInSegment (const float* newest) noexcept
        {
            float newestFirst[curvePoints];
            for (int a = 0; a < curvePoints; ++a)
                newestFirst[a] = newest[-a];
            const Curve curve (newestFirst);
            const auto slopeStart = curve.slope (-1.0f);
            if (slopeStart * curve.slope (0.0f) >= 0.0f)
                return std::nullopt;

            const auto t = curve.turn();
            return SegmentTurn { curve, t, curve.value (t), slopeStart };
        }

        // The curve through the last seven inputs (newest first) that is a quartic plus an alternating part
        // whose size changes linearly: the image of the input near the oversampled Nyquist frequency, which the
        // quartic alone follows between the inputs. At a slow turn that grazes a whole number, the pulse's
        // width goes with the square root of the error in the turn's height, and the image's part of it
        // changes from one turn to the next. The coefficient of t^k is sum over a of [k][a] times input a.
        constexpr int turnPoints = JumpResiduals::turnHistory + 1;

        constexpr std::array<std::array<float, turnPoints>, 5> turnCurveMatrix()
        {
            // Columns t^0 .. t^4, (-1)^a, (-1)^a t at t = -a; inverted by Gauss-Jordan elimination with pivoting.
            constexpr int n = turnPoints;
            double a[n][2 * n] {};
            for (int r = 0; r < n; ++r)
            {
                const double t = -r, alternate = (r & 1) != 0 ? -1.0 : 1.0;
                double power = 1.0;
                for (int c = 0; c < 5; ++c, power *= t)
                    a[r][c] = power;
                a[r][5] = alternate;
                a[r][6] = alternate * t;
                a[r][n + r] = 1.0;
            }
            for (int c = 0; c < n; ++c)
            {
                int p = c;
                for (int r = c + 1; r < n; ++r)
                    if ((a[r][c] < 0 ? -a[r][c] : a[r][c]) > (a[p][c] < 0 ? -a[p][c] : a[p][c]))
                        p = r;
                for (int k = 0; k < 2 * n; ++k)
                {
                    const auto v = a[c][k];
                    a[c][k] = a[p][k];
                    a[p][k] = v;
                }
                const auto pivot = a[c][c];
                for (int k = 0; k < 2 * n; ++k)
                    a[c][k] /= pivot;
                for (int r = 0; r < n; ++r)
                    if (r != c)
                    {
                        const auto f = a[r][c];
                        for (int k = 0; k < 2 * n; ++k)
                            a[r][k] -= f * a[c][k];
                    }
            }
            std::array<std::array<float, n>, 5> m {};
            for (int k = 0; k < 5; ++k)
                for (int r = 0; r < n; ++r)
                    m[(size_t) k][(size_t) r] = (float) a[k][n + r];
            return m;
        }

        constexpr auto turnMatrix = turnCurveMatrix();

        // turnInSegment for the Square Wave's pulses, with the curve above.
        inline std::optional<SegmentTurn> pulseTurnInSegment (const float* newest) noexcept
        {
            Curve curve;
            for (int k = 0; k < 5; ++k)
            {
                auto v = 0.0f;
                for (int a = 0; a < turnPoints; ++a)
                    v += turnMatrix[(size_t) k][(size_t) a] * newest[-a];
                curve.c[k] = v;
            }
            curve.c[5] = 0.0f;
            const auto slopeStart = curve.slope (-1.0f);
            if (slopeStart * curve.slope (0.0f) >= 0.0f)
                return std::nullopt;

            const auto t = curve.turn();
            return SegmentTurn { curve, t, curve.value (t), slopeStart };
        }

        // +1 where floor (v) is even, -1 where odd.
        KELVO_INLINE float evenSign (float v) noexcept
        {
            const auto k = means::floorOf (v);
            return 1.0f - 2.0f * (k - 2.0f * means::floorOf (k * 0.5f));
        }
    } // namespace

    // A jump of height h at u samples (0 <= u < 1) before sample i adds h times row m of the step residual, a
    // polynomial in u, to the output m samples later. Summed over the jumps at each sample, that is the row's
    // coefficients times the moments h u^c of those jumps: so each sample gathers its jumps' moments, and the
    // output is a short filter over the last samples' moments, every step of it a loop over the whole chunk.
    KELVO_VECTOR_CLONES void JumpResiduals::process (int32_t effective, float* data, float previous, int count, const ShapeBlockSettings& s,
                                                     State& state, bool fresh) noexcept
    {
        if (effective != 4)
            return;

        constexpr int H = turnHistory, R = kernelLength, O = momentCount;
        static_assert (R == (int) std::size (jumpkernel::step) && O == (int) std::size (jumpkernel::step[0]));

        if (fresh)
        {
            std::fill (state.driven, state.driven + H, means::limited (previous * s.previousDrive));
            for (auto& m : state.moments)
                std::fill (m, m + (R - 1), 0.0f);
        }

        // g [H + i]: the driven input i, with the last H before the chunk ahead of it. sum [c][R - 1 + i]: the
        // moments of the jumps (and pulses) in the segment that ends at sample i, with the last R - 1 samples'
        // ahead of them.
        float g[H + chunk], plain[chunk], jumps[chunk], level[chunk], height[chunk], direction[chunk], from[chunk];
        float sum[O][R - 1 + chunk];
        ChunkCurves curves;
        float smoothed[chunk];
        uint32_t turning[chunk];
        std::copy (state.driven, state.driven + H, g);
        for (int o = 0; o < O; ++o)
            std::copy (state.moments[o], state.moments[o] + (R - 1), sum[o]);

        const auto* amount = s.shape;
        const auto* drive = s.drive;

        for (int base = 0; base < count; base += chunk)
        {
            const auto n = std::min (chunk, count - base);

            // The square part of the Square Wave, sgn (sin (pi g)): +1 where floor (g) is even. Crossing the
            // whole number m upwards it jumps by 2 (-1)^m, downwards by the opposite.
            for (int i = 0; i < n; ++i)
                g[H + i] = means::limited (data[base + i] * drive[base + i]);

            uint32_t mostBits = 0; // the largest count's bits: an integer maximum, so that the loop vectorises
            auto anyTurn = 0u;
            for (int i = 0; i < n; ++i)
            {
                const auto g1 = g[H + i], g0 = g[H - 1 + i];
                const auto weight = amount[base + i] < 0.01f ? 1.0f : 1.0f - amount[base + i];
                plain[i] = weight * evenSign (g1);
                const auto k0 = means::floorOf (g0), k1 = means::floorOf (g1);
                const auto up = k1 > k0;
                const auto crossed = std::min (std::abs (k1 - k0), (float) maxJumps);
                direction[i] = up ? 1.0f : -1.0f;
                level[i] = up ? k0 + 1.0f : k0;
                height[i] = 2.0f * weight * (up ? 1.0f : -1.0f) * evenSign (up ? k0 + 1.0f : k0);
                from[i] = -1.0f;
                for (int o = 0; o < O; ++o)
                    sum[o][R - 1 + i] = 0.0f;

                // Only where the curve turns beyond a whole number that neither end reaches can a pulse hide: how
                // far the nearer end lies from the first whole number beyond both (0 where the lower end of a
                // minimum is one).
                const SegmentDifferences shape (g + H + i);
                const auto peak = shape.slopeStart > 0.0f; // a maximum
                const auto extreme = peak ? std::max (g0, g1) : std::min (g0, g1);
                const auto whole = means::floorOf (extreme);
                const auto gap = peak ? whole + 1.0f - extreme : extreme - whole;
                turning[i] = (uint32_t) shape.mayReach (gap);
                smoothed[i] = shape.smoothedFifth;
                anyTurn |= turning[i];
                jumps[i] = crossed;
                mostBits = std::max (mostBits, fastmath::detail::floatToBits (jumps[i]));
            }
            const auto most = fastmath::detail::bitsToFloat (mostBits);

            if (most > 0.0f)
            {
                curves.fit (g + H, smoothed, n);

                // The j-th jump of every sample at once: from the inverse series, then one Newton step on the
                // curve, kept between the sample's last jump and its end. A sample with fewer jumps adds nothing.
                for (int j = 0; (float) j < most; ++j)
                {
                    const auto jf = (float) j, alternate = (j & 1) != 0 ? -1.0f : 1.0f;
                    for (int i = 0; i < n; ++i)
                    {
                        const auto active = jf < jumps[i];
                        const auto dir = direction[i], target = level[i] + jf * dir;
                        const auto ta = from[i];
                        const auto t = curves.crossing (i, target, ta);
                        const auto h = active ? alternate * height[i] : 0.0f;
                        const auto u = active ? -t : 0.0f;
                        from[i] = active ? t : ta;
                        const auto hu = h * u, hu2 = hu * u;
                        sum[0][R - 1 + i] += h;
                        sum[1][R - 1 + i] += hu;
                        sum[2][R - 1 + i] += hu2;
                        sum[3][R - 1 + i] += hu2 * u;
                    }
                }
            }

            // The turns, one at a time where one may hide a pulse: where the curve turns round inside the
            // segment, it may reach whole numbers that neither input does, in a short pulse the inputs miss.
            // Found in the segment it lies in, so that its residual starts on time. The pulse's ends lie about
            // the turn as on the parabola there (the Newton steps start from them): near a grazing turn the
            // slope at the ends is small, and steps from further away would land far off. Only where the input
            // turns slowly (below about 5 kHz): faster, the curve's error at the turn is as large as the
            // pulses it would find.
            for (int i = 0; anyTurn != 0 && i < n; ++i)
            {
                if (turning[i] == 0)
                    continue;

                const auto g1 = g[H + i], g0 = g[H - 1 + i];
                const auto turn = pulseTurnInSegment (g + H + i);
                if (! turn)
                    continue;

                const auto& curve = turn->curve;
                const auto t = turn->t, gt = turn->value, slopeStart = turn->slopeStart;
                const auto peak = slopeStart > 0.0f; // a maximum
                const auto weight = amount[base + i] < 0.01f ? 1.0f : 1.0f - amount[base + i];

                // An event u samples back, in this segment.
                auto add = [&] (float h, float u) {
                    const float power[O] = { h, h * u, h * u * u, h * u * u * u };
                    for (int o = 0; o < O; ++o)
                        sum[o][R - 1 + i] += power[o];
                };

                const auto reached = peak ? std::max (g0, g1) : std::min (g0, g1);
                // Whole numbers m with reached < m <= gt (a maximum), or gt < m <= reached (a minimum).
                const auto first = peak ? means::floorOf (reached) + 1.0f : means::floorOf (reached);
                const auto beyond = peak ? means::floorOf (gt) - first + 1.0f : first - means::floorOf (gt);
                const auto pulses = (int) std::min (std::max (beyond, 0.0f), (maxJumps - jumps[i]) * 0.5f);
                const auto halfCurvature = 0.5f * std::abs (curve.second (t));

                for (int j = 0; j < pulses; ++j)
                {
                    const auto m = peak ? first + (float) j : first - (float) j;
                    // Rising through m into [m, m + 1) the square turns to (-1)^m, and back.
                    const auto h = 2.0f * weight * evenSign (m) * (peak ? 1.0f : -1.0f);
                    const auto half = std::sqrt (std::abs (gt - m) / (halfCurvature > 0.0f ? halfCurvature : 1.0e-30f));
                    add (h, -curve.crossing (m, -1.0f, t, g0, gt, t - half));
                    add (-h, -curve.crossing (m, t, 0.0f, gt, g1, t + half));
                }
            }

            for (int i = 0; i < n; ++i)
            {
                auto y = plain[i];
                for (int o = 0; o < O; ++o)
                {
                    y += jumpkernel::step[0][o] * sum[o][R - 1 + i];
                    for (int m = 1; m < R; ++m)
                        y += jumpkernel::step[m][o] * sum[o][R - 1 + i - m];
                }
                data[base + i] = y;
            }

            std::copy (g + n, g + n + H, g);
            for (int o = 0; o < O; ++o)
                std::copy (sum[o] + n, sum[o] + n + (R - 1), sum[o]);
        }

        std::copy (g, g + H, state.driven);
        for (int o = 0; o < O; ++o)
            std::copy (sum[o], sum[o] + (R - 1), state.moments[o]);
    }
    // A corner u samples before sample i (0 <= u < 1) where the output's slope changes by s adds s times row m
    // of the ramp residual to the output m samples later. That row is the step residual's row integrated from
    // u = 0 plus its value there, ramp [m][c + 1] = step [m][c] / (c + 1): so the corner adds s to a moment of
    // its own (read with ramp [m][0], which is 0 for m = 0) and s u^(c + 1) / (c + 1) to the step residual's
    // moments, which is s u times the mean of u^c over [0, u]. A straight piece of output rising by h over
    // [lo, hi] adds h times the mean of u^c over it, and nothing to the first moment.
    //
    // Corners are sparse among the samples even where nearly every chunk holds one, so a cheap pass over the
    // chunk picks out the samples that may hold one (a crossing, a ramp going on inside, a turn that may cross
    // a level) and the curve, its crossings and the moments run over those alone, packed together so that
    // they still vectorise. Each sample's moments then go straight into the next outputs, eight at a time.
    KELVO_VECTOR_CLONES void CornerResiduals::process (int32_t effective, float* data, float previous, int count, const ShapeBlockSettings& s,
                                                       State& state, bool fresh) noexcept
    {
        if (effective != 3)
            return;

        constexpr int H = history, R = kernelLength, O = momentCount, L = R - 1;
        namespace kernel = jumpkernel::flat;
        static_assert (R == (int) std::size (kernel::ramp) && O == (int) std::size (kernel::ramp[0])
                       && O == (int) std::size (kernel::step[0]) + 1 && H + 1 == curvePoints && L == 8);

        // Rows 1 to R - 1 of the kernel, one column per moment: the ramp's first coefficient, read with the
        // slope change, then the step residual's.
        static constexpr auto rows = []
        {
            std::array<std::array<float, L>, O> r {};
            for (int m = 1; m < R; ++m)
            {
                r[0][(size_t) (m - 1)] = kernel::ramp[m][0];
                for (int o = 1; o < O; ++o)
                    r[(size_t) o][(size_t) (m - 1)] = kernel::step[m][o - 1];
            }
            return r;
        }();

        // The same by how far an output lies after sample i, from L before it (index 0) to 2 L after: first
        // what sample i's corners add, then what its revision of sample i - 1 adds.
        static constexpr auto reach = []
        {
            std::array<std::array<float, 3 * L>, 2 * O> r {};
            for (int o = 0; o < O; ++o)
            {
                r[(size_t) o][L] = o == 0 ? 0.0f : kernel::step[0][o - 1];
                for (int m = 0; m < L; ++m)
                {
                    r[(size_t) o][(size_t) (L + 1 + m)] = rows[(size_t) o][(size_t) m];
                    r[(size_t) (O + o)][(size_t) (L + m)] = rows[(size_t) o][(size_t) m];
                }
            }
            return r;
        }();

        if (fresh)
        {
            std::fill (state.driven, state.driven + H, means::limited (previous * s.previousDrive));
            std::fill (state.ahead, state.ahead + L, 0.0f);
            state.entered = 0.0f;
        }

        // g [H + i]: the driven input i, with the last H before the chunk ahead of it. ahead [i]: what the
        // corners found so far add to output i of the chunk, the first L of it from the samples before.
        // For the j-th picked sample, at picked [j]: x [a][j] its inputs, newest first; onTime [o][j] the
        // moments of the corners in its segment, as its own output reads them; revision [o][j] what it adds to
        // the moments of the sample before, as the later outputs read them; entered [j] how long before its
        // input the input came inside, where it did in its segment; since [j] that of the sample before.
        float g[H + chunk], plain[chunk], level[chunk], crossings[chunk], goesOn[chunk], towards[chunk];
        alignas (32) float ahead[chunk + L];
        uint32_t marked[chunk], turning[chunk];
        int picked[chunk];
        float x[curvePoints][chunk], pickedSmoothed[chunk], pickedPlain[chunk], pickedLevel[chunk], pickedCrossings[chunk], pickedGoesOn[chunk];
        float onTime[O][chunk], revision[O][chunk], entered[chunk], since[chunk];
        ChunkCurves curves;
        std::copy (state.driven, state.driven + H, g);
        std::copy (state.ahead, state.ahead + L, ahead);
        auto lastEntered = state.entered;

        const auto* drive = s.drive;
        auto side = [] (float v) KELVO_LAMBDA_INLINE { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : 0.0f); };

        for (int base = 0; base < count; base += chunk)
        {
            const auto n = std::min (chunk, count - base);

            for (int i = 0; i < n; ++i)
                g[H + i] = means::limited (data[base + i] * drive[base + i]);
            std::fill (ahead + L, ahead + L + n, 0.0f);

            // Corners lie where the input crosses a level, where a ramp that came inside in the last segment goes
            // on through this one, and at the turns: a turn between two inputs on the same side may cross a level
            // twice that neither input crosses. The turns are rare, and so a cheap bound that holds wherever the
            // full test does (`SegmentDifferences::mayReachAt`) sifts the chunk first; the full test runs on the
            // samples picked.
            auto anyMarked = 0u;
            for (int i = 0; i < n; ++i)
            {
                const auto g1 = g[H + i], g0 = g[H - 1 + i], gb = g[H - 2 + i];
                const auto before = side (gb), s0 = side (g0), s1 = side (g1);
                plain[i] = shapes::hardClip (g1);
                // The level crossed first: the one the input leaves to come inside, else the one it goes out at.
                level[i] = s0 != 0.0f ? s0 : s1;
                crossings[i] = s0 == s1 ? 0.0f : (s0 * s1 < 0.0f ? 2.0f : 1.0f);
                // The input came inside in the last segment and stays inside through this one.
                goesOn[i] = before != 0.0f ? (std::abs (s0) + std::abs (s1) == 0.0f ? 1.0f : 0.0f) : 0.0f;
                // The turn, if any, heads for a level no nearer than the nearer input lies to one.
                const auto nearest = std::min (std::abs (std::abs (g0) - 1.0f), std::abs (std::abs (g1) - 1.0f));
                const auto mayTurn = SegmentDifferences::mayReachAt (g1, g0, gb, g[H - 3 + i], g[H - 4 + i], g[H - 5 + i], nearest);
                marked[i] = crossings[i] + goesOn[i] + mayTurn != 0.0f ? 1u : 0u; // each 0 or more
            }

            for (int i = 0; i < n; ++i)
                anyMarked |= marked[i];

            // The picked samples, padded to a whole vector with copies of the last, which add nothing.
            auto picks = 0;
            for (int i = 0; anyMarked != 0 && i < n; ++i)
            {
                picked[picks] = i;
                picks += (int) marked[i];
            }
            const auto padded = std::min ((picks + 7) & ~7, chunk);
            for (int j = picks; j < padded; ++j)
                picked[j] = picked[picks - 1];

            for (int j = 0; j < padded; ++j)
            {
                const auto i = picked[j];
                for (int a = 0; a < curvePoints; ++a)
                    x[a][j] = g[H + i - a];
                pickedPlain[j] = plain[i];
                pickedLevel[j] = level[i];
                pickedCrossings[j] = crossings[i];
                pickedGoesOn[j] = goesOn[i];
            }

            // The full test for the turns: above a maximum +1 may be crossed from inside and -1 from below, below a
            // minimum -1 from inside and +1 from above; none where both inputs lie beyond the level the turn heads for.
            for (int j = 0; j < padded; ++j)
            {
                const auto g1 = x[0][j], g0 = x[1][j];
                const auto s0 = side (g0);
                const SegmentDifferences shape (x[0][j], x[1][j], x[2][j], x[3][j], x[4][j], x[5][j]);
                const auto peak = shape.slopeStart > 0.0f; // a maximum
                const auto extreme = peak ? std::max (g0, g1) : std::min (g0, g1);
                const auto heading = peak ? (s0 < 0.0f ? -1.0f : 1.0f) : (s0 > 0.0f ? 1.0f : -1.0f);
                const auto beyond = (peak ? s0 : -s0) > 0.0f; // a select of floats, not of flags: it vectorises
                towards[j] = heading;
                turning[j] = (uint32_t) (pickedCrossings[j] == 0.0f) & (uint32_t) ! beyond & (uint32_t) shape.mayReach (std::abs (heading - extreme));
                pickedSmoothed[j] = shape.smoothedFifth;
            }

            if (picks > 0)
            {
                curves.fit (x, pickedSmoothed, padded);

                // Every picked sample's crossings at once, the second one (where both levels are crossed) after the
                // first.
                for (int j = 0; j < padded; ++j)
                {
                    const auto g0 = x[1][j];
                    const auto before = side (x[2][j]), s0 = side (g0);
                    const auto first = pickedLevel[j], crossed = pickedCrossings[j];
                    const auto ta = curves.crossing (j, first, -1.0f);
                    const auto tb = curves.crossing (j, -first, ta);
                    const auto ua = -ta;
                    const auto one = crossed == 1.0f;
                    const auto entry = one & (s0 != 0.0f);
                    const auto exit = one & (s0 == 0.0f);
                    // Going out of a ramp that came inside more than a sample ago: a corner, with the curve's slope.
                    const auto corner = exit & (before == 0.0f);
                    const auto change = -first * std::abs (curves.slope (j, ta));
                    // The piece of output the corners bound, rising by `rise` over [lo, hi]: between the crossings
                    // where both levels are crossed; from the crossing to input i coming inside; from input i - 1 to
                    // the crossing going out of a ramp that came inside in the segment before; and for the corner,
                    // the ramp it starts, followed to the end of the segment.
                    const auto piece = exit & ! corner;
                    const auto hi = piece ? 1.0f : ua;
                    const auto lo = crossed == 2.0f ? -tb : (piece ? ua : 0.0f);
                    const auto rise = corner ? change * ua : pickedPlain[j] - (exit ? g0 : first);
                    const auto h = crossed > 0.0f ? rise : 0.0f;
                    // The means of u and u^2 over [lo, hi].
                    const auto m1 = 0.5f * (lo + hi);
                    const auto m2 = (lo * lo + lo * hi + hi * hi) * (1.0f / 3.0f);
                    onTime[0][j] = corner ? change : 0.0f;
                    onTime[1][j] = h;
                    onTime[2][j] = h * m1;
                    onTime[3][j] = h * m2;
                    entered[j] = entry ? ua : 0.0f;
                }

                // A ramp that goes on came inside in the sample just before, which was picked too (or ended the
                // last chunk).
                for (int j = 0; j < picks; ++j)
                    since[j] = picked[j] == 0 ? lastEntered : (j > 0 && picked[j - 1] == picked[j] - 1 ? entered[j - 1] : 0.0f);
                for (int j = picks; j < padded; ++j)
                    since[j] = 0.0f;
                lastEntered = picked[picks - 1] == n - 1 ? entered[picks - 1] : 0.0f;

                // Where the ramp that came inside in the last segment goes on through this one it is longer than
                // the pieces can follow: from its second output on, that corner is a corner after all, with the
                // slope of the curve through this sample's inputs, which holds it one segment further from the
                // newest input and so more closely. Its piece up to the input stays in the first output.
                for (int j = 0; j < padded; ++j)
                {
                    const auto u = since[j];
                    const auto from = side (x[2][j]);
                    const auto change = -from * std::abs (curves.slope (j, -1.0f - u));
                    const auto rest = change * u - (x[1][j] - from); // the corner's ramp less the piece
                    const auto on = pickedGoesOn[j] != 0.0f;
                    revision[0][j] = on ? change : 0.0f;
                    revision[1][j] = on ? rest : 0.0f;
                    revision[2][j] = on ? rest * u * 0.5f : 0.0f;
                    revision[3][j] = on ? rest * u * u * (1.0f / 3.0f) : 0.0f;
                }
            }
            else
            {
                lastEntered = 0.0f;
            }

            // The turns, one at a time where one may cross a level twice. The crossings lie about the turn as on
            // the parabola there (the Newton steps start from them), as for the Square Wave's pulses.
            for (int j = 0; j < picks; ++j)
            {
                const auto i = picked[j];
                if (turning[j] == 0)
                    continue;

                const auto g1 = g[H + i], g0 = g[H - 1 + i];
                const auto turn = turnInSegment (g + H + i);
                if (! turn)
                    continue;

                const auto& curve = turn->curve;
                const auto t = turn->t, gt = turn->value, slopeStart = turn->slopeStart;
                const auto target = towards[j];
                if (slopeStart > 0.0f ? gt <= target : gt >= target)
                    continue;

                const auto halfCurvature = 0.5f * std::abs (curve.second (t));
                const auto half = std::sqrt (std::abs (gt - target) / (halfCurvature > 0.0f ? halfCurvature : 1.0e-30f));
                const auto ua = -curve.crossing (target, -1.0f, t, g0, gt, t - half);
                const auto ub = -curve.crossing (target, t, 0.0f, gt, g1, t + half);
                const auto ut = -t;
                // From inside, the output holds at the level while the input goes beyond it and back: it loses
                // that bump, taken as two straight pieces. From beyond, it follows the input inside and back.
                const auto h = (side (g0) == 0.0f ? -1.0f : 1.0f) * (gt - target);
                auto add = [&] (float rise, float lo, float hi) {
                    const float power[O - 1] = { 1.0f, 0.5f * (lo + hi), (lo * lo + lo * hi + hi * hi) * (1.0f / 3.0f) };
                    for (int o = 1; o < O; ++o)
                        onTime[o][j] += rise * power[o - 1];
                };
                add (h, ut, ua);
                add (-h, ub, ut);
            }

            // Each picked sample's moments into the outputs they reach, in order, eight aligned outputs at a time:
            // unaligned updates that overlap the last one's would wait for it to reach the cache.
            for (int j = 0; j < picks; ++j)
            {
                const auto i = picked[j];
                const float moments[2 * O] = { onTime[0][j],   onTime[1][j],   onTime[2][j],   onTime[3][j],
                                               revision[0][j], revision[1][j], revision[2][j], revision[3][j] };
                for (int b = i & ~7; b <= (i & ~7) + 8; b += 8)
                {
                    const auto from = L + b - i;
                    for (int t = 0; t < 8; ++t)
                    {
                        auto v = 0.0f;
                        for (int k = 0; k < 2 * O; ++k)
                            v += reach[(size_t) k][(size_t) (from + t)] * moments[k];
                        ahead[b + t] += v;
                    }
                }
            }

            for (int i = 0; i < n; ++i)
                data[base + i] = plain[i] + ahead[i];

            std::copy (g + n, g + n + H, g);
            std::copy (ahead + n, ahead + n + L, ahead);
        }

        std::copy (g, g + H, state.driven);
        std::copy (ahead, ahead + L, state.ahead);
        state.entered = lastEntered;
    }
} // namespace kelvo
