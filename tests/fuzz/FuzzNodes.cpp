// The node reader with any text: what it accepts is a usable curve, and cleaning makes it a valid one.
#include "FuzzSupport.h"

#include "engine/NodeArray.h"

#include <cmath>

// Feeds arbitrary bytes as curve text to nodesFromJson and quietly returns on input that is not
// text or that the reader refuses. Any list it accepts must have 2 to maxCurveNodes nodes, all
// finite. After normaliseCurveNodes the ends must be pinned at 0 and 1, nodes and handles must
// stay inside their ranges and segments, and the built table must stay within 0..1.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using kelvo::fuzz::require;

    kelvo::CurveNodes nodes;
    int skipped = 0;

    juce::String text;
    // Only accepted results are checked further. Inputs that are not text, or that fail to parse,
    // return 0 without a check.
    if (! kelvo::fuzz::textFrom (data, size, text) || kelvo::nodesFromJson (text, nodes, &skipped).failed())
        return 0;

    require (nodes.size() >= 2 && nodes.size() <= (size_t) kelvo::maxCurveNodes, "node count within 2..maxCurveNodes");
    require (skipped >= 0, "skipped count");

    for (const auto& n : nodes)
        for (auto v : { n.x, n.y, n.inX, n.inY, n.outX, n.outY })
            require (std::isfinite (v), "every value is finite");

    kelvo::normaliseCurveNodes (nodes);
    require (nodes.front().x == 0.0f && nodes.back().x == 1.0f, "ends pinned to 0 and 1");

    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const auto& n = nodes[i];
        require (n.x >= 0.0f && n.x <= 1.0f && n.y >= 0.0f && n.y <= 1.0f, "node inside the unit square");
        require (n.inY >= 0.0f && n.inY <= 1.0f && n.outY >= 0.0f && n.outY <= 1.0f, "handles inside 0..1");
        if (i > 0)
            require (n.x >= nodes[i - 1].x && n.inX >= nodes[i - 1].x && n.inX <= n.x, "in-handle inside its segment");
        if (i + 1 < nodes.size())
            require (n.outX >= n.x && n.outX <= nodes[i + 1].x, "out-handle inside its segment");
    }

    // A stack array of exactly curveTableSize floats, the size passed to buildCurveTable.
    float table[kelvo::curveTableSize];
    kelvo::buildCurveTable (nodes, table, kelvo::curveTableSize, kelvo::curveSamplesPerSegment);
    for (auto v : table)
        require (v >= 0.0f && v <= 1.0f, "table values within 0..1");

    return 0;
}
