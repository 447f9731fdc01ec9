#pragma once

#include "TransferCurve.h"

#include <juce_core/juce_core.h>

namespace kelvo
{
    /** A node list as a JSON array of six-number arrays (x, y, inX, inY, outX, outY). */
    juce::var nodesToVar (const CurveNodes& nodes);

    /** The JSON text of a node list, multi-line, at most 15 decimal places. */
    juce::String nodesToJson (const CurveNodes& nodes);

    /** Reads a node array: elements that are not arrays of at least six numbers, and nodes with a
        non-finite number, are skipped (and counted in `skipped`); entries past the sixth are ignored.
        More than maxCurveNodes usable nodes are cleaned down to a curve (normaliseCurveNodes); anything
        that is not an array gives an empty list. Any thread that may allocate. */
    CurveNodes nodesFromVar (const juce::var& array, int* skipped = nullptr);

    /** Reads the JSON text of a node array through the guarded reader. Fails on text that is no node
        array, that exceeds the reader's limits, or that holds fewer than two usable nodes; longer lists
        than a curve may have are cleaned down as nodesFromVar does. Any thread that may allocate. */
    juce::Result nodesFromJson (const juce::String& text, CurveNodes& nodes, int* skipped = nullptr);
} // namespace kelvo
