#include "Shapes.h"

namespace kelvo
{
    void shapeConstants (int32_t effective, const float* drive, const float* shape, float* out, int count) noexcept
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
                auto steady = true;
                for (int k = 1; k < count; ++k)
                    steady = steady && shape[k] == shape[0];

                if (steady && count > 0)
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

    void shapeBlock (int32_t shapeIndex, float* data, int count, const ShapeBlockSettings& s) noexcept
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
                for (int k = 0; k < count; ++k)
                    data[k] = shapes::customCurve (data[k] * drive[k], s.table, s.tableSize);
                break;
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

    float shapeSegmentMean (float x0, float x1, int32_t shapeIndex, float drive, float shape, float bias, int32_t bitDepth,
                            int32_t foldAmount, const float* table, const float* integral, int32_t tableSize) noexcept
    {
        const auto effective = effectiveShape (shapeIndex, table, tableSize);
        const auto constant = shapeConstant (effective, drive, shape);

        switch (effective)
        {
            case 1: return means::arcTangent (x0, x1, drive);
            case 2: return means::softClip (x0, x1, drive);
            case 3: return means::hardClip (x0, x1, drive);
            case 4: return means::squareWave (x0, x1, drive, shape);
            case 5: return means::sineFolder (x0, x1, drive, static_cast<float> (foldAmount));
            case 6: return means::bitCrush (x0, x1, drive, crushStep (bitDepth), constant);
            case 7: return means::asymmetric (x0, x1, drive, bias);
            case 8: return means::exponential (x0, x1, drive, shape, constant);
            case 9: return means::customCurve (x0, x1, drive, table, integral, tableSize);
            default: return means::tanhNormalised (x0, x1, drive, constant);
        }
    }

    namespace
    {
        constexpr int pointChunk = 64;

        // Runs `mean (x0, x1, k)` over every segment, the first from `previous` to data [0], the others
        // between neighbours, writing in place; the inputs are copied a chunk at a time onto the stack.
        template <typename Mean>
        KELVO_INLINE void forEachSegment (float* data, float previous, int count, Mean mean) noexcept
        {
            float x[pointChunk + 1];
            x[0] = previous;

            for (int base = 0; base < count; base += pointChunk)
            {
                const auto n = std::min (pointChunk, count - base);
                std::copy (data + base, data + base + n, x + 1);
                for (int i = 0; i < n; ++i)
                    data[base + i] = mean (x[i], x[i + 1], base + i);
                x[0] = x[n];
            }
        }

        // Every input ends one segment and starts the next, so its shaped value `point (x, k)` and its
        // antiderivative `antiderivative (g)` are worked out once, in a loop of their own, and shared by
        // both segments: `mean (x0, x1, g0, g1, f0, f1, k)` then combines neighbours.
        template <typename Point, typename Antiderivative, typename Mean>
        KELVO_INLINE void meansFromPoints (float* data, float previous, int count, Point point, Antiderivative antiderivative, Mean mean) noexcept
        {
            float x[pointChunk + 1], g[pointChunk + 1], f[pointChunk + 1];
            x[0] = previous;
            g[0] = point (previous, 0);
            f[0] = antiderivative (g[0]);

            for (int base = 0; base < count; base += pointChunk)
            {
                const auto n = std::min (pointChunk, count - base);
                std::copy (data + base, data + base + n, x + 1);
                for (int i = 1; i <= n; ++i)
                    g[i] = point (x[i], base + i - 1);
                for (int i = 1; i <= n; ++i)
                    f[i] = antiderivative (g[i]);
                for (int i = 0; i < n; ++i)
                    data[base + i] = mean (x[i], x[i + 1], g[i], g[i + 1], f[i], f[i + 1], base + i);
                x[0] = x[n];
                g[0] = g[n];
                f[0] = f[n];
            }
        }

        bool repeatsInPairs (const float* v, int count) noexcept
        {
            auto differ = false;
            for (int k = 0; k + 1 < count; k += 2)
                differ |= v[k] != v[k + 1];
            return ! differ && count % 2 == 0;
        }

        bool isSteady (const float* v, int count) noexcept
        {
            auto differ = false;
            for (int k = 1; k < count; ++k)
                differ |= v[k] != v[0];
            return ! differ;
        }

        // The exponential shape's antiderivative costs two logarithms and an exponential in its settings
        // alone. With a steady shape they are worked out once; with the drive repeated in pairs (one value
        // per input sample, as the oversampled chain has it), the input between a pair's two segments
        // is shared by both under the same drive, so three antiderivatives serve two segments.
        void exponentialInPairs (float* data, float previous, int count, const float* drive, float shape, float inverseDenominator) noexcept
        {
            const means::ExponentialSettings steady (drive[0], shape, inverseDenominator);
            float x[pointChunk + 1];
            x[0] = previous;

            for (int base = 0; base < count; base += pointChunk)
            {
                const auto n = std::min (pointChunk, count - base);
                std::copy (data + base, data + base + n, x + 1);

                for (int j = 0; j < n / 2; ++j)
                {
                    const auto i = 2 * j;
                    const auto d = drive[base + i];
                    auto e = steady;
                    e.setDrive (d);
                    const auto gp = means::limited (x[i] * d), g0 = means::limited (x[i + 1] * d), g1 = means::limited (x[i + 2] * d);
                    const auto fp = means::exponentialAntiderivative (gp, e), f0 = means::exponentialAntiderivative (g0, e),
                               f1 = means::exponentialAntiderivative (g1, e);
                    const auto xm0 = 0.5f * (x[i] + x[i + 1]), xm1 = 0.5f * (x[i + 1] + x[i + 2]);
                    data[base + i] = means::fromAntiderivative (fp, f0, gp, g0, shapes::exponential (xm0, xm0 * d, shape, inverseDenominator));
                    data[base + i + 1] = means::fromAntiderivative (f0, f1, g0, g1, shapes::exponential (xm1, xm1 * d, shape, inverseDenominator));
                }

                x[0] = x[n];
            }
        }
    } // namespace

    void shapeBlockAntialiased (int32_t shapeIndex, float* data, float previous, int count, const ShapeBlockSettings& s) noexcept
    {
        const auto effective = effectiveShape (shapeIndex, s.table, s.tableSize);
        const auto step = crushStep (s.bitDepth);
        const auto fold = static_cast<float> (s.foldAmount);
        const auto* drive = s.drive;
        const auto* constant = s.constant;
        const auto* amount = s.shape;
        const auto* bias = s.bias;
        const auto driven = [drive] (float x, int k) { return means::limited (x * drive[k]); };

        switch (effective)
        {
            case 1:
                meansFromPoints (
                    data, previous, count, driven, [] (float g) { return means::arcTangentAntiderivative (g); },
                    [] (float, float, float g0, float g1, float f0, float f1, int) { return means::fromAntiderivative (f0, f1, g0, g1, fastmath::atan (0.5f * (g0 + g1))) * 0.63661975f; });
                break;
            case 2:
                meansFromPoints (
                    data, previous, count, driven, [] (float g) { return means::softClipAntiderivative (g); },
                    [] (float, float, float g0, float g1, float f0, float f1, int) { return means::fromAntiderivative (f0, f1, g0, g1, shapes::softClip (0.5f * (g0 + g1))); });
                break;
            case 3:
                forEachSegment (data, previous, count, [drive] (float x0, float x1, int k) { return means::hardClip (x0, x1, drive[k]); });
                break;
            case 4:
                forEachSegment (data, previous, count, [drive, amount] (float x0, float x1, int k) { return means::squareWave (x0, x1, drive[k], amount[k]); });
                break;
            case 5:
                forEachSegment (data, previous, count, [drive, fold] (float x0, float x1, int k) { return means::sineFolder (x0, x1, drive[k], fold); });
                break;
            case 6:
                forEachSegment (data, previous, count, [drive, step, constant] (float x0, float x1, int k) { return means::bitCrush (x0, x1, drive[k], step, constant[k]); });
                break;
            case 7:
                meansFromPoints (
                    data, previous, count, [drive, bias] (float x, int k) { return means::limited ((bias[k] * 0.2f + x) * drive[k]); },
                    [] (float g) { return means::asymmetricAntiderivative (g); },
                    [] (float, float, float a0, float a1, float f0, float f1, int) { return means::fromAntiderivative (f0, f1, a0, a1, shapes::asymmetricOf (0.5f * (a0 + a1))); });
                break;
            case 8:
                if (count > 0 && count % 2 == 0 && isSteady (amount, count) && isSteady (constant, count) && repeatsInPairs (drive, count))
                {
                    exponentialInPairs (data, previous, count, drive, amount[0], constant[0]);
                    break;
                }
                forEachSegment (data, previous, count, [drive, amount, constant] (float x0, float x1, int k) { return means::exponential (x0, x1, drive[k], amount[k], constant[k]); });
                break;
            case 9:
                forEachSegment (data, previous, count, [drive, &s] (float x0, float x1, int k) { return means::customCurve (x0, x1, drive[k], s.table, s.integral, s.tableSize); });
                break;
            default:
                meansFromPoints (
                    data, previous, count, driven, [] (float g) { return means::logCosh (g); },
                    [constant] (float x0, float x1, float g0, float g1, float f0, float f1, int k) {
                        const auto mean = means::fromAntiderivative (f0, f1, g0, g1, fastmath::tanh (0.5f * (g0 + g1)));
                        return constant[k] > 0.001f ? mean / constant[k] : 0.5f * (x0 + x1);
                    });
                break;
        }
    }
} // namespace kelvo
