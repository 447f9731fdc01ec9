#include "Shapes.h"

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
