#pragma once

#include "TransferCurve.h"

#include <juce_core/juce_core.h>

namespace kelvo
{
    /** A node list as a JSON array of six-number arrays (x, y, inX, inY, outX, outY). */
    juce::var nodesToVar (const CurveNodes& nodes);

    /** The JSON text of a node list, multi-line, at most 15 decimal places. */
    juce::String nodesToJson (const CurveNodes& nodes);

    /** Reads a node array: elements that are not arrays of at least six numbers are skipped, entries past
        the sixth are ignored. Anything that is not an array gives an empty list. */
    CurveNodes nodesFromVar (const juce::var& array);
} // namespace kelvo
