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
                for (int k = 0; k < count; ++k)
                    out[k] = shapeConstant (8, drive[k], shape[k]);
                break;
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

    void shapeBlockAntialiased (int32_t shapeIndex, float* data, const float* previous, int count, const ShapeBlockSettings& s) noexcept
    {
        const auto effective = effectiveShape (shapeIndex, s.table, s.tableSize);
        const auto step = crushStep (s.bitDepth);
        const auto fold = static_cast<float> (s.foldAmount);
        const auto* drive = s.drive;
        const auto* constant = s.constant;
        const auto* x0 = previous;

        switch (effective)
        {
            case 1:
                for (int k = 0; k < count; ++k)
                    data[k] = means::arcTangent (x0[k], data[k], drive[k]);
                break;
            case 2:
                for (int k = 0; k < count; ++k)
                    data[k] = means::softClip (x0[k], data[k], drive[k]);
                break;
            case 3:
                for (int k = 0; k < count; ++k)
                    data[k] = means::hardClip (x0[k], data[k], drive[k]);
                break;
            case 4:
                for (int k = 0; k < count; ++k)
                    data[k] = means::squareWave (x0[k], data[k], drive[k], s.shape[k]);
                break;
            case 5:
                for (int k = 0; k < count; ++k)
                    data[k] = means::sineFolder (x0[k], data[k], drive[k], fold);
                break;
            case 6:
                for (int k = 0; k < count; ++k)
                    data[k] = means::bitCrush (x0[k], data[k], drive[k], step, constant[k]);
                break;
            case 7:
                for (int k = 0; k < count; ++k)
                    data[k] = means::asymmetric (x0[k], data[k], drive[k], s.bias[k]);
                break;
            case 8:
                for (int k = 0; k < count; ++k)
                    data[k] = means::exponential (x0[k], data[k], drive[k], s.shape[k], constant[k]);
                break;
            case 9:
                for (int k = 0; k < count; ++k)
                    data[k] = means::customCurve (x0[k], data[k], drive[k], s.table, s.integral, s.tableSize);
                break;
            default:
                for (int k = 0; k < count; ++k)
                    data[k] = means::tanhNormalised (x0[k], data[k], drive[k], constant[k]);
                break;
        }
    }
} // namespace kelvo
