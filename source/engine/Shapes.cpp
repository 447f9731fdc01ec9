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
} // namespace kelvo
