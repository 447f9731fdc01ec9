#pragma once

#include "TransferCurve.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace kelvo
{
    /** A point of the curve in normalised units (0..1 on both axes). */
    struct CurvePoint
    {
        float x = 0.0f, y = 0.0f;
    };

    /** What the curve's axes stand for: x 0..1 is the input level from minDb to maxDb, y 0..1 the drive from
        lowDrive to highDrive, both linear, as the processor maps them. Callers keep maxDb > minDb and
        highDrive > lowDrive. Any thread. */
    struct CurveScales
    {
        float minDb = -60.0f, maxDb = 0.0f;
        float lowDrive = 1.0f, highDrive = 20.0f;

        float dbAt (float x) const noexcept { return minDb + (maxDb - minDb) * x; }
        float driveAt (float y) const noexcept { return lowDrive + (highDrive - lowDrive) * y; }
        float xAt (float db) const noexcept { return (db - minDb) / (maxDb - minDb); }
        float yAt (float drive) const noexcept { return (drive - lowDrive) / (highDrive - lowDrive); }
    };

    /** The spacing of the input grid's labelled lines: 12 dB over a range wider than 48 dB, otherwise 6. The
        minor lines lie halfway between them. Any thread. */
    float majorDbStep (float rangeDb) noexcept;
    inline float minorDbStep (float rangeDb) noexcept { return 0.5f * majorDbStep (rangeDb); }

    /** The point on the nearest minor dB line and the nearest whole drive (1x, 2x, ...) inside the scales'
        ranges; an axis whose range holds no such value snaps to its nearer end. Any thread. */
    CurvePoint snapToGrid (const CurveScales& scales, CurvePoint p) noexcept;

    /** How far one arrow-key press moves a node: one minor step of the dB grid across, a tenth of the drive
        range up or down; `fine` (Shift) a tenth of that. Any thread. */
    CurvePoint arrowKeyStep (const CurveScales& scales, bool fine) noexcept;

    /** The place nearest `wanted` that node `index` may take in a clean list: y within 0..1, the end nodes at
        their x, an interior node at least minCurveNodeSpacing from both neighbours (so the order never
        changes). An index out of range gives `wanted` back. Any thread. */
    CurvePoint allowedNodePosition (const CurveNodes& nodes, size_t index, CurvePoint wanted) noexcept;

    /** Moves node `index` of a clean list to the allowed place nearest `wanted`, carries its handles by the
        same amount (within 0..1) and cleans the list. False, and the list untouched, when the index is out
        of range or the node would not move. Any thread that may allocate. */
    bool moveCurveNode (CurveNodes& nodes, size_t index, CurvePoint wanted);

    /** The number in a value typed for a field in `unit` ("dB", "x"): a decimal number (a leading '-' or
        Unicode minus, an optional exponent), optionally followed by the unit in any case, blanks around it
        allowed. Nothing for any other text, and for numbers beyond float range. Any thread. */
    std::optional<float> parseTypedValue (const juce::String& text, const juce::String& unit);
} // namespace kelvo
