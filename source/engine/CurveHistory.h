#pragma once

#include "TransferCurve.h"

#include <cstddef>
#include <deque>
#include <optional>

namespace kelvo
{
    /** Undo and redo of the transfer curve: each step is the whole node list as it was before a change.

        The oldest steps are dropped beyond the capacity. Message thread only (it allocates). */
    class CurveHistory
    {
    public:
        static constexpr size_t defaultCapacity = 200;

        explicit CurveHistory (size_t capacity = defaultCapacity)
            : maxSteps (capacity > 0 ? capacity : 1) {}

        /** Records the curve as it was before a change; a new change makes the redo steps unreachable. */
        void record (CurveNodes before);

        /** The curve to go back to, or nothing; `current` becomes the first redo step. */
        std::optional<CurveNodes> undo (CurveNodes current);

        /** The curve to go forward to, or nothing; `current` becomes the last undo step again. */
        std::optional<CurveNodes> redo (CurveNodes current);

        bool canUndo() const noexcept { return ! undoSteps.empty(); }
        bool canRedo() const noexcept { return ! redoSteps.empty(); }
        size_t getNumUndoSteps() const noexcept { return undoSteps.size(); }
        void clear() noexcept;

    private:
        void push (std::deque<CurveNodes>& steps, CurveNodes nodes);

        size_t maxSteps;
        std::deque<CurveNodes> undoSteps, redoSteps;
    };
} // namespace kelvo
