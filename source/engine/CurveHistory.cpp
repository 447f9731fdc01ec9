#include "CurveHistory.h"

namespace kelvo
{
    void CurveHistory::push (std::deque<CurveNodes>& steps, CurveNodes nodes)
    {
        steps.push_back (std::move (nodes));

        while (steps.size() > maxSteps)
            steps.pop_front();
    }

    void CurveHistory::record (CurveNodes before)
    {
        push (undoSteps, std::move (before));
        redoSteps.clear();
    }

    std::optional<CurveNodes> CurveHistory::undo (CurveNodes current)
    {
        if (undoSteps.empty())
            return std::nullopt;

        auto previous = std::move (undoSteps.back());
        undoSteps.pop_back();
        push (redoSteps, std::move (current));
        return previous;
    }

    std::optional<CurveNodes> CurveHistory::redo (CurveNodes current)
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
