// The rules behind the curve editor's exact edits: snapping, arrow-key steps, where a node may go, and
// the numbers a user may type.
#include "engine/CurveEditing.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvo;

namespace
{
    // Plot coordinates come from xAt and yAt on these scales; the tests read results back through
    // dbAt and driveAt.
    const CurveScales wide { -60.0f, 0.0f, 1.0f, 20.0f }; // 6 dB minor lines, drive 1x..20x
    const CurveScales narrow { -40.0f, -1.0f, 1.5f, 1.9f }; // 3 dB minor lines, no whole drive inside

    // Three nodes, the middle one at x 0.5 with handles 0.1 either side.
    const CurveNodes threeNodes { { 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.0f },
                                  { 0.5f, 0.5f, 0.4f, 0.5f, 0.6f, 0.5f },
                                  { 1.0f, 1.0f, 0.8f, 1.0f, 1.0f, 1.0f } };
} // namespace

// Each case converts a dB and drive pair to plot coordinates, snaps it, and reads it back. For
// example, -31.9 dB is within half of a 6 dB step of -30, so it goes to -30. -33.1 dB is past -33,
// the midpoint, so it goes to -36. With no whole drive in 1.5..1.9, the expected drives land on
// one end of that range.
TEST (CurveEditing, SnapsToMinorDbLinesAndWholeDrives)
{
    const struct
    {
        const char* what;
        CurveScales scales;
        float db, drive, snappedDb, snappedDrive;
    } cases[] = {
        { "between lines", wide, -31.9f, 7.4f, -30.0f, 7.0f },
        { "just past half a step", wide, -33.1f, 7.6f, -36.0f, 8.0f },
        { "at the ends", wide, 0.0f, 20.0f, 0.0f, 20.0f },
        { "3 dB lines over a 39 dB range", narrow, -5.4f, 1.6f, -6.0f, 1.5f },
        { "below the first line stays on it", narrow, -39.5f, 1.8f, -39.0f, 1.9f },
        { "above the last line stays on it", narrow, -1.2f, 1.75f, -3.0f, 1.9f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The snapped point stays in plot coordinates, so the checks below convert it back before
        // comparing.
        const auto p = snapToGrid (c.scales, { c.scales.xAt (c.db), c.scales.yAt (c.drive) });
        EXPECT_NEAR (c.scales.dbAt (p.x), c.snappedDb, 1.0e-4f);
        EXPECT_NEAR (c.scales.driveAt (p.y), c.snappedDrive, 1.0e-4f);
        // Even at the scale ends, snapping must not push x outside 0..1.
        EXPECT_GE (p.x, 0.0f);
        EXPECT_LE (p.x, 1.0f);
    }
}

// Without the fine flag, the x step is one minor line (6 dB on wide) and the y step is 0.1 of the
// plot height. With it, both are a tenth of that: 0.3 dB of the 3 dB lines on narrow, and 0.01.
TEST (CurveEditing, ArrowKeyStepIsOneGridLineOrATenthOfTheDriveRange)
{
    const auto coarse = arrowKeyStep (wide, false);
    EXPECT_NEAR (wide.dbAt (coarse.x) - wide.dbAt (0.0f), 6.0f, 1.0e-5f);
    EXPECT_NEAR (coarse.y, 0.1f, 1.0e-6f);

    const auto fine = arrowKeyStep (narrow, true);
    EXPECT_NEAR (narrow.dbAt (fine.x) - narrow.dbAt (0.0f), 0.3f, 1.0e-5f);
    EXPECT_NEAR (fine.y, 0.01f, 1.0e-6f);
}

// The middle node's x is held at least minCurveNodeSpacing from the nodes at 0 and 1, and y is
// clamped to 0..1. An end node keeps its x, and NaN falls to the lower bounds, minCurveNodeSpacing
// and 0.
TEST (CurveEditing, ANodeMovesOnlyWhereTheCurveRulesAllow)
{
    const struct
    {
        const char* what;
        size_t index;
        CurvePoint wanted, expected;
    } cases[] = {
        { "inside its segment", 1, { 0.3f, 0.7f }, { 0.3f, 0.7f } },
        { "past its left neighbour", 1, { -0.5f, 0.5f }, { minCurveNodeSpacing, 0.5f } },
        { "past its right neighbour", 1, { 1.5f, 2.0f }, { 1.0f - minCurveNodeSpacing, 1.0f } },
        { "an end node keeps its x", 0, { 0.4f, 0.3f }, { 0.0f, 0.3f } },
        { "a drive below the range", 2, { 0.5f, -1.0f }, { 1.0f, 0.0f } },
        { "not a number", 1, { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() }, { minCurveNodeSpacing, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto nodes = threeNodes;
        ASSERT_TRUE (moveCurveNode (nodes, c.index, c.wanted));
        EXPECT_FLOAT_EQ (nodes[c.index].x, c.expected.x);
        EXPECT_FLOAT_EQ (nodes[c.index].y, c.expected.y);

        // Normalising the moved list must leave it unchanged, so a move never yields a list that
        // the cleaning rules would alter.
        auto cleaned = nodes;
        normaliseCurveNodes (cleaned);
        EXPECT_EQ (cleaned, nodes) << "the result must already be clean";
    }

    // The handles come along with the node.
    auto nodes = threeNodes;
    // The node moves by +0.05 in x and +0.1 in y, so inX goes from 0.4 to 0.45 and outY from 0.5
    // to 0.6: both handles shift by the same offset.
    ASSERT_TRUE (moveCurveNode (nodes, 1, { 0.55f, 0.6f }));
    EXPECT_NEAR (nodes[1].inX, 0.45f, 1.0e-6f);
    EXPECT_NEAR (nodes[1].outY, 0.6f, 1.0e-6f);

    // A move that goes nowhere, or to no node, changes nothing.
    nodes = threeNodes;
    // Node 0 keeps x 0 and already has y 0, so this move changes nothing and returns false. Index
    // 3 is past the last node and is also refused.
    EXPECT_FALSE (moveCurveNode (nodes, 0, { 0.7f, 0.0f }));
    EXPECT_FALSE (moveCurveNode (nodes, 3, { 0.5f, 0.5f }));
    EXPECT_EQ (nodes, threeNodes);
}

// Accepted input is an optional sign, spaces around it, and the given unit in any letter case. A
// comma decimal, inf, nan, hex, an exponent with no digits, a value beyond float range and a
// doubled sign all give nullopt.
TEST (CurveEditing, TypedValuesAreNumbersWithAnOptionalUnit)
{
    const struct
    {
        const char* text;
        std::optional<float> value;
    } cases[] = {
        { "-12", -12.0f },
        { " -12.5 dB ", -12.5f },
        { "\342\210\2223db", -3.0f }, // a Unicode minus
        { "+.5", 0.5f },
        { "1e1", 10.0f },
        { "", std::nullopt },
        { "dB", std::nullopt },
        { "abc", std::nullopt },
        { "12 x", std::nullopt }, // another field's unit
        { "1,5", std::nullopt },
        { "inf", std::nullopt },
        { "nan", std::nullopt },
        { "0x10", std::nullopt },
        { "1e", std::nullopt },
        { "1e60", std::nullopt },
        { "--1", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // fromUTF8 makes the multi-byte minus count as one character rather than several bytes.
        const auto value = parseTypedValue (juce::String::fromUTF8 (c.text), "dB");
        ASSERT_EQ (value.has_value(), c.value.has_value());

        if (value.has_value())
            EXPECT_FLOAT_EQ (*value, *c.value);
    }

    // The unit may follow the number directly, with no space between them.
    EXPECT_EQ (parseTypedValue ("10.5x", "x"), std::optional<float> (10.5f));
}
