#pragma once

#include <vector>

namespace kelvo
{
    /** A node of the transfer curve and its two absolute Bezier handles, in normalised units (0..1). */
    struct TransferCurveNode
    {
        float x = 0.0f, y = 0.0f;
        float inX = 0.0f, inY = 0.0f;
        float outX = 0.0f, outY = 0.0f;

        bool operator== (const TransferCurveNode& o) const noexcept
        {
            return x == o.x && y == o.y && inX == o.inX && inY == o.inY && outX == o.outX && outY == o.outY;
        }
        bool operator!= (const TransferCurveNode& o) const noexcept { return ! operator== (o); }
    };

    using CurveNodes = std::vector<TransferCurveNode>;

    inline constexpr int curveTableSize = 1024;

    /** The closest two neighbouring nodes may come, in normalised x. */
    inline constexpr float minCurveNodeSpacing = 0.01f;

    /** The most nodes a curve may have: 1 / minCurveNodeSpacing + 1 fit between x 0 and 1. Cleaning
        (normaliseCurveNodes) brings any longer list down to it. */
    inline constexpr int maxCurveNodes = 101;
    inline constexpr int curveSamplesPerSegment = 256;

    /** The S-shaped ease from (0, 0) to (1, 1) used when there is no other curve. */
    CurveNodes defaultCurve();

    /** Restores the invariants of a node list, whatever it holds: sorted by x, the ends pinned to x 0 and
        1, interior nodes 0.01 apart, at most maxCurveNodes nodes, values within 0..1 and every handle
        inside its own segment. Nodes stacked at one x fan out; of a list too long to fan out, only the
        interior nodes at least 0.01 from the last one kept stay. Lists of fewer than two nodes are left
        alone. Every curve the processor plays has been through this. Any thread that may allocate. */
    void normaliseCurveNodes (CurveNodes& nodes);

    /** Samples a node list into `tableSize` values over 0..1. Fewer than two nodes give the identity ramp.
        Allocates: message thread (or any thread that may allocate). */
    void buildCurveTable (const CurveNodes& nodes, float* table, int tableSize, int samplesPerSegment);

    /** Reads a `curveTableSize` table at a position 0..1 with linear interpolation; a null table gives the
        clamped position. Any thread. */
    inline float lookupCurve (const float* table, float position) noexcept
    {
        // Written so that NaN reads as position 0.
        const auto clamped = position > 0.0f ? (position < 1.0f ? position : 1.0f) : 0.0f;

        if (table == nullptr)
            return clamped;

        const auto p = clamped * static_cast<float> (curveTableSize - 1);
        const auto i = static_cast<int> (p);
        const auto n = i + 1 < curveTableSize ? i + 1 : curveTableSize - 1;
        const auto v = table[i] + (table[n] - table[i]) * (p - static_cast<float> (i));
        return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    }
} // namespace kelvo
