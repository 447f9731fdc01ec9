#pragma once

#include "AutoGain.h"
#include "TransferCurve.h"

#include <array>
#include <atomic>

namespace kelvo
{
    /** Hands curve tables from the message thread to the audio thread without locks (a triple buffer):
        the writer only ever fills a table that the reader neither holds nor can pick up, so any number
        of updates may land while one audio block runs. One writer thread and one reader thread. */
    class CurveTableExchange
    {
    public:
        using Table = std::array<float, curveTableSize>;

        CurveTableExchange();

        /** Sets every table, including the reader's. Only while the audio thread is not running. */
        void reset (const Table& values) noexcept;

        /** Publishes the first min (count, curveTableSize) values over the last published table. Message thread. */
        void publish (const float* values, int count) noexcept;

        /** The newest published table, to be held for a whole block. Audio thread. */
        const float* acquire() noexcept;

        /** The running integral of an acquired table (`buildCurveIntegral`), built when it was published
            and stored right after it, so the two always belong together. Audio thread. */
        static const float* integralOf (const float* acquired) noexcept { return acquired + curveTableSize; }

        /** Auto Gain's compensation table of an acquired table read as the custom-curve shape, built with
            it when it was published. Audio thread. */
        static const float* compensationOf (const float* acquired) noexcept { return acquired + 2 * curveTableSize; }

        /** The last published table. Message thread. */
        const float* latest() const noexcept { return lastPublished.data(); }

    private:
        static constexpr int freshFlag = 4;
        static constexpr int indexMask = 3;

        using Slot = std::array<float, 2 * curveTableSize + compensation::numDrives>; // values, their integral, compensation
        static void fill (Slot& slot, const Table& values) noexcept;

        std::array<Slot, 3> tables {};
        Table lastPublished {};
        std::atomic<int> shared { 1 };
        int writerIndex = 2;
        int readerIndex = 0;
    };
} // namespace kelvo
