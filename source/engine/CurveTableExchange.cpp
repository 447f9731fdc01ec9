/*
 * Builds a triple buffer of slots, each holding values, integral and compensation. In `shared`,
 * the low two bits are the middle slot's index and freshFlag marks a publish the reader has not
 * taken yet.
 */
#include "CurveTableExchange.h"
#include "Shapes.h"

#include <algorithm>

namespace kelvo
{
    CurveTableExchange::CurveTableExchange()
    {
        Table identity;
        // The default table is the identity ramp i / (size - 1), running from 0 to 1.
        for (int i = 0; i < curveTableSize; ++i)
            identity[(size_t) i] = static_cast<float> (i) / static_cast<float> (curveTableSize - 1);
        reset (identity);
    }

    void CurveTableExchange::fill (Slot& slot, const Table& values) noexcept
    {
        std::copy (values.begin(), values.end(), slot.begin());
        buildCurveIntegral (values.data(), slot.data() + curveTableSize, curveTableSize);
        compensation::buildForCurve (values.data(), curveTableSize, slot.data() + 2 * curveTableSize);
    }

    void CurveTableExchange::reset (const Table& values) noexcept
    {
        fill (tables[0], values);
        for (auto& slot : tables)
            slot = tables[0];
        lastPublished = values;
        // Slot 0 goes to the reader, slot 1 is shared, and slot 2 goes to the writer.
        readerIndex = 0;
        shared.store (1, std::memory_order_release);
        writerIndex = 2;
    }

    void CurveTableExchange::publish (const float* values, int count) noexcept
    {
        if (values == nullptr)
            return;

        // A short count overwrites only the front, and the rest keeps its last published values.
        std::copy (values, values + std::clamp (count, 0, curveTableSize), lastPublished.begin());
        fill (tables[(size_t) writerIndex], lastPublished);
        // The filled slot becomes the shared one, and the writer takes the previous shared slot as
        // its next slot to fill.
        writerIndex = shared.exchange (writerIndex | freshFlag, std::memory_order_acq_rel) & indexMask;
    }

    const float* CurveTableExchange::acquire() noexcept
    {
        // The cheap relaxed check skips the exchange when nothing is new. The exchange clears
        // freshFlag, because readerIndex never reaches 4.
        if ((shared.load (std::memory_order_relaxed) & freshFlag) != 0)
            readerIndex = shared.exchange (readerIndex, std::memory_order_acq_rel) & indexMask;

        return tables[(size_t) readerIndex].data();
    }
} // namespace kelvo
