#pragma once

#include "TransferCurve.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace kelvo
{
    /** One undo step: the whole node list as it was, and for an edit that also changed parameters (Randomize,
        the reset of everything, A/B) every parameter's normalised value, by parameter index, with which of
        the two settings A and B was active and what the other one held. */
    struct EditStep
    {
        CurveNodes curve;
        std::vector<float> parameters; // empty for a curve-only edit

        // With the parameters only: the A/B settings.
        int activeSettings = 0;
        std::vector<float> otherParameters;
        CurveNodes otherCurve;

        bool operator== (const EditStep& other) const
        {
            return curve == other.curve && parameters == other.parameters && activeSettings == other.activeSettings
                   && otherParameters == other.otherParameters && otherCurve == other.otherCurve;
        }
        bool operator!= (const EditStep& other) const { return ! operator== (other); }
    };

    /** Undo and redo of the transfer curve and of the edits that change parameters with it: each step is the
        state as it was before a change.

        The oldest steps are dropped beyond the capacity. Message thread only (it allocates). */
    class CurveHistory
    {
    public:
        static constexpr size_t defaultCapacity = 200;

        explicit CurveHistory (size_t capacity = defaultCapacity)
            : maxSteps (capacity > 0 ? capacity : 1) {}

        /** Records the state as it was before a change; a new change makes the redo steps unreachable. */
        void record (EditStep before);

        /** The state to go back to, or nothing; `current` becomes the first redo step. */
        std::optional<EditStep> undo (EditStep current);

        /** The state to go forward to, or nothing; `current` becomes the last undo step again. */
        std::optional<EditStep> redo (EditStep current);

        /** Whether the next undo or redo step also holds parameters (so `current` must too). */
        bool nextUndoHasParameters() const noexcept { return ! undoSteps.empty() && ! undoSteps.back().parameters.empty(); }
        bool nextRedoHasParameters() const noexcept { return ! redoSteps.empty() && ! redoSteps.back().parameters.empty(); }

        bool canUndo() const noexcept { return ! undoSteps.empty(); }
        bool canRedo() const noexcept { return ! redoSteps.empty(); }
        size_t getNumUndoSteps() const noexcept { return undoSteps.size(); }
        void clear() noexcept;

    private:
        void push (std::deque<EditStep>& steps, EditStep step);

        size_t maxSteps;
        std::deque<EditStep> undoSteps, redoSteps;
    };
} // namespace kelvo
