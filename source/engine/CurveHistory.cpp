/*
 * Keeps two bounded stacks of EditStep. record pushes onto the undo stack and empties the redo
 * stack. undo and redo each pop one stack and push the caller's current state onto the other.
 */
#include "CurveHistory.h"

namespace kelvo
{
    void CurveHistory::push (std::deque<EditStep>& steps, EditStep step)
    {
        steps.push_back (std::move (step));

        // For example, at a capacity of 200 the 201st step drops the oldest. A redo can drop the
        // oldest undo step this way.
        while (steps.size() > maxSteps)
            steps.pop_front();
    }

    void CurveHistory::record (EditStep before)
    {
        push (undoSteps, std::move (before));
        redoSteps.clear();
    }

    std::optional<EditStep> CurveHistory::undo (EditStep current)
    {
        if (undoSteps.empty())
            return std::nullopt;

        auto previous = std::move (undoSteps.back());
        undoSteps.pop_back();
        push (redoSteps, std::move (current));
        return previous;
    }

    std::optional<EditStep> CurveHistory::redo (EditStep current)
    {
        if (redoSteps.empty())
            return std::nullopt;

        auto next = std::move (redoSteps.back());
        redoSteps.pop_back();
        push (undoSteps, std::move (current));
        return next;
    }

    void CurveHistory::clear() noexcept
    {
        undoSteps.clear();
        redoSteps.clear();
    }
} // namespace kelvo
