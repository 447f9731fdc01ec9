#pragma once

#include <cstdint>

namespace kelvo
{
    /** tanh (x * drive) / tanh (drive); x itself when tanh (drive) is too small to divide by. Any thread. */
    float tanhNormalised (float x, float drive) noexcept;

    /** The waveshaper: one input sample through the shape with the given index (0..9, anything else is
        the tanh shape). `table` is the curve table read by the custom-curve shape and may be null.
        Pure and stateless; the signal chain and the shape plot both call this one function. Any thread. */
    float shapeSample (float x, int32_t shapeIndex, float drive, float shape, float bias,
                       int32_t bitDepth, int32_t foldAmount, const float* table, int32_t tableSize) noexcept;
} // namespace kelvo
