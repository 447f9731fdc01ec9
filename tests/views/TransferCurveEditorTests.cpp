/*
 * Tests the transfer-curve node model and its editor view with GoogleTest. Free functions that
 * normalise node lists, build lookup tables and choose drive-axis labels are called directly,
 * while TransferCurveEditor is driven by synthetic mouse and key events from the viewtest helpers.
 * A fixture sizes the editor so its plot is a known 400 px square. It also counts onCurveChanged
 * calls and keeps the last table pointer, so each test checks both the resulting nodes and exactly
 * how many notifications fired. Drawing is checked by sampling snapshot pixels at coordinates
 * worked out from that square. A second fixture puts the editor inside a parent component for
 * keyboard, numeric-entry and accessibility tests.
 */
#include "views/TransferCurveEditor.h"

#include "views/Palette.h"

#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using kelvo::CurveNodes;
using kelvo::TransferCurveNode;

namespace
{
    // Slack for float comparisons of normalised x values; it also loosens the spacing check so
    // that 0.3 + 0.01 computed in floats still passes.
    constexpr float tolerance = 1.0e-5f;

    ::testing::AssertionResult satisfiesInvariants (const CurveNodes& nodes)
    {
        // Returns a gtest AssertionResult rather than bool, so a failing EXPECT_TRUE prints which
        // node broke which rule.
        const auto n = nodes.size();

        // Lists of zero or one node pass unchecked; normalising is expected to leave such lists
        // untouched, so no other rule applies to them.
        if (n < 2)
            return ::testing::AssertionSuccess();

        auto fail = [] (size_t i, const char* what) { return ::testing::AssertionFailure() << "node " << i << ": " << what; };
        auto inUnit = [] (float v) { return v >= 0.0f && v <= 1.0f; };

        if (nodes.front().x != 0.0f || nodes.back().x != 1.0f)
            return ::testing::AssertionFailure() << "ends are not pinned to 0 and 1";

        // Checked after the end pins, so a list that is too long and also unpinned reports the pin
        // failure first.
        if (n > (size_t) kelvo::maxCurveNodes)
            return ::testing::AssertionFailure() << n << " nodes, more than a curve may have";

        for (size_t i = 0; i < n; ++i)
        {
            const auto& node = nodes[i];

            if (! inUnit (node.y) || ! inUnit (node.inY) || ! inUnit (node.outY))
                return fail (i, "y value outside 0..1");

            // Spacing is measured only against the left neighbour; with the list sorted, this
            // covers every adjacent pair.
            if (i > 0 && node.x - nodes[i - 1].x < kelvo::minCurveNodeSpacing - tolerance)
                return fail (i, "closer than 0.01 to its left neighbour");

            // The first node's in-handle and the last node's out-handle must sit exactly on their
            // node. Every other handle must stay between its node and the neighbour on that side,
            // ends included.
            if (i == 0 ? node.inX != node.x : (node.inX < nodes[i - 1].x || node.inX > node.x))
                return fail (i, "in-handle outside its segment");

            if (i == n - 1 ? node.outX != node.x : (node.outX < node.x || node.outX > nodes[i + 1].x))
                return fail (i, "out-handle outside its segment");
        }

        return ::testing::AssertionSuccess();
    }

    // Extracts just the x positions, so cases can compare node order and spacing with one vector
    // comparison.
    std::vector<float> xs (const CurveNodes& nodes)
    {
        std::vector<float> result;

        for (const auto& node : nodes)
            result.push_back (node.x);

        return result;
    }

    // Builds the reference table the same way the editor is expected to, so tests can compare it
    // element by element with the editor's own table.
    std::vector<float> tableOf (const CurveNodes& nodes)
    {
        std::vector<float> table (kelvo::curveTableSize);
        kelvo::buildCurveTable (nodes, table.data(), kelvo::curveTableSize, kelvo::curveSamplesPerSegment);
        return table;
    }

    // Nodes at x 0, 0.5 and 1, each handle a quarter of the way towards its neighbour.
    CurveNodes threeNodes()
    {
        return { { 0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f },
                 { 0.5f, 0.5f, 0.25f, 0.5f, 0.75f, 0.5f },
                 { 1.0f, 1.0f, 0.75f, 1.0f, 1.0f, 1.0f } };
    }

    // Nodes at x 0, 0.3, 0.7 and 1 on the diagonal, each handle 0.1 from its node.
    CurveNodes fourNodes()
    {
        return { { 0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f },
                 { 0.3f, 0.3f, 0.2f, 0.3f, 0.4f, 0.3f },
                 { 0.7f, 0.7f, 0.6f, 0.7f, 0.8f, 0.7f },
                 { 1.0f, 1.0f, 0.9f, 1.0f, 1.0f, 1.0f } };
    }

    /** An editor of 490 x 465 px, whose plot area is the 400 x 400 square at (20, 20): the normalised point
        (nx, ny) is drawn at (420 - 400 nx, 420 - 400 ny). */
    class CurveEditorTest : public ::testing::Test
    {
    protected:
        // Every fixture test starts from a 490 x 465 editor. The callback records each
        // notification so tests can count them and inspect the table passed.
        CurveEditorTest()
        {
            editor.setSize (490, 465);
            editor.onCurveChanged = [this] (const float* table, int size)
            {
                ++notifications;
                lastTable = table;
                lastSize = size;
            };
        }

        // nx grows to the left and ny upwards. For example, (0.3, 0.3) maps to pixel (300, 300)
        // and (0.7, 0.7) to (140, 140).
        static juce::Point<float> pixel (float nx, float ny) { return { 420.0f - 400.0f * nx, 420.0f - 400.0f * ny }; }

        // setNodes fires the callback once, so the count is reset afterwards; later assertions
        // then count only the gesture under test.
        void useNodes (CurveNodes nodes)
        {
            editor.setNodes (std::move (nodes));
            notifications = 0;
        }

        // Presses default to the left button; tests pass viewtest::rightButton for deletion and
        // menu cases.
        void press (juce::Point<float> p, juce::ModifierKeys mods = viewtest::leftButton)
        {
            editor.mouseDown (viewtest::mouseEvent (editor, p, mods));
        }

        void dragTo (juce::Point<float> p) { editor.mouseDrag (viewtest::mouseEvent (editor, p)); }
        void release (juce::Point<float> p) { editor.mouseUp (viewtest::mouseEvent (editor, p)); }

        void pressAndDrag (juce::Point<float> from, juce::Point<float> to)
        {
            press (from);
            dragTo (to);
            release (to);
        }

        // Passes a click count of 2 so the editor sees a genuine double-click.
        void doubleClick (juce::Point<float> p, juce::ModifierKeys mods = viewtest::leftButton)
        {
            editor.mouseDoubleClick (viewtest::mouseEvent (editor, p, mods, 2));
        }

        TransferCurveEditor editor;
        int notifications = 0;
        const float* lastTable = nullptr;
        int lastSize = 0;
    };
} // namespace

//==============================================================================
TEST (CurveNodeNormalising, RandomListsComeOutValidAndStable)
{
    // Fixed seed: every run checks the same 500 random lists, so a failure can be reproduced by
    // its round number.
    juce::Random rng (20240611);

    for (int round = 0; round < 500; ++round)
    {
        // nextInt (7) yields 0 to 6, giving lists of 2 to 8 nodes.
        CurveNodes nodes ((size_t) (2 + rng.nextInt (7)));

        // Every coordinate is drawn from -0.5 to 1.5, so each round mixes values inside and
        // outside the unit range.
        for (auto& node : nodes)
            for (auto* v : { &node.x, &node.y, &node.inX, &node.inY, &node.outX, &node.outY })
                *v = rng.nextFloat() * 2.0f - 0.5f;

        kelvo::normaliseCurveNodes (nodes);
        ASSERT_TRUE (satisfiesInvariants (nodes)) << "round " << round;

        // A second pass must move no x coordinate beyond tolerance; normalising an already valid
        // list is expected to be a fixed point.
        auto again = nodes;
        kelvo::normaliseCurveNodes (again);

        for (size_t i = 0; i < nodes.size(); ++i)
        {
            ASSERT_NEAR (again[i].x, nodes[i].x, tolerance) << "round " << round;
            ASSERT_NEAR (again[i].inX, nodes[i].inX, tolerance) << "round " << round;
            ASSERT_NEAR (again[i].outX, nodes[i].outX, tolerance) << "round " << round;
        }
    }
}

// Beyond what fits at the closest spacing the nodes cannot all fan out: cleaning drops some instead of
// breaking its own rules.
TEST (CurveNodeNormalising, ListsLongerThanACurveComeOutValid)
{
    // Builds count identical nodes at x, with both handles collapsed onto the node.
    auto stacked = [] (size_t count, float x) { return CurveNodes (count, TransferCurveNode { x, 0.5f, x, 0.5f, x, 0.5f }); };

    // What 110 double-clicks on one spot used to store: the default curve's ends around 110 fanned nodes.
    auto doubleClicked = stacked (110, 0.5f);
    doubleClicked.insert (doubleClicked.begin(), kelvo::defaultCurve().front());
    doubleClicked.push_back (kelvo::defaultCurve().back());

    CurveNodes evenlySpread, outOfRange, random;
    juce::Random rng (77);

    for (int i = 0; i < 300; ++i)
    {
        const auto x = (float) i / 299.0f;
        evenlySpread.push_back ({ x, x, x, x, x, x });
        outOfRange.push_back ({ x * 3.0f - 1.0f, 0.5f, -2.0f, 3.0f, 4.0f, -1.0f });
        random.push_back ({ rng.nextFloat() * 1.4f - 0.2f, rng.nextFloat(), rng.nextFloat(), rng.nextFloat(), rng.nextFloat(), rng.nextFloat() });
    }

    // Every case exceeds or reaches the cap, or stacks nodes that cannot all fan out. If the
    // test's rules hold, 0.01 spacing fits at most 101 nodes from 0 to 1.
    const std::pair<const char*, CurveNodes> cases[] = {
        { "one more than fits, stacked", stacked ((size_t) kelvo::maxCurveNodes + 1, 0.5f) },
        { "as many as fit, stacked", stacked ((size_t) kelvo::maxCurveNodes, 0.5f) },
        { "double-clicked 110 times", doubleClicked },
        { "300 evenly spread", evenlySpread },
        { "300 reaching past both ends", outOfRange },
        { "300 at random", random },
        { "5000 on one spot", stacked (5000, 0.3f) },
    };

    for (const auto& [name, input] : cases)
    {
        auto nodes = input;
        kelvo::normaliseCurveNodes (nodes);
        EXPECT_TRUE (satisfiesInvariants (nodes)) << name;

        auto again = nodes;
        kelvo::normaliseCurveNodes (again);
        // The size must not change on a second pass, so whatever was dropped the first time stays
        // dropped rather than shrinking further.
        EXPECT_EQ (again.size(), nodes.size()) << name;
    }

    // A spread-out list keeps as many nodes as fit, and the curve it draws.
    auto spread = evenlySpread;
    kelvo::normaliseCurveNodes (spread);
    // Evenly spread nodes lie on y = x. Keeping at least 90 of the 300, each still within 0.01 of
    // the diagonal, shows that dropping thins the list instead of bending the curve.
    EXPECT_GE (spread.size(), 90u);

    for (const auto& node : spread)
        EXPECT_NEAR (node.y, node.x, 0.01f);
}

TEST (CurveNodeNormalising, OrderAndSpacing)
{
    // A node with both handles on itself, so only x ordering and spacing matter in these cases.
    auto node = [] (float x) { return TransferCurveNode { x, 0.5f, x, 0.5f, x, 0.5f }; };

    struct Case
    {
        const char* name;
        CurveNodes nodes;
        std::vector<float> expectedX;
    };

    // Expected values show the rules: ends snap to 0 and 1; duplicates at 0.5 spread to 0.49, 0.5
    // and 0.51; three nodes at 0.99 next to the end at 1 are pushed left to 0.97, 0.98 and 0.99.
    const std::vector<Case> cases {
        { "sorted by x", { node (0.7f), node (0.0f), node (1.0f), node (0.3f) }, { 0.0f, 0.3f, 0.7f, 1.0f } },
        { "leftmost node becomes the start", { node (0.5f), node (-0.2f), node (0.7f) }, { 0.0f, 0.5f, 1.0f } },
        { "ends pulled onto 0 and 1", { node (0.2f), node (0.5f), node (1.4f) }, { 0.0f, 0.5f, 1.0f } },
        { "interior kept off the ends", { node (0.0f), node (0.0f), node (1.0f), node (1.0f) }, { 0.0f, 0.01f, 0.99f, 1.0f } },
        { "stacked nodes fan out", { node (0.0f), node (0.5f), node (0.5f), node (0.5f), node (1.0f) }, { 0.0f, 0.49f, 0.5f, 0.51f, 1.0f } },
        { "stacked at the end", { node (0.0f), node (0.99f), node (0.99f), node (0.99f), node (1.0f) }, { 0.0f, 0.97f, 0.98f, 0.99f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        auto nodes = c.nodes;
        kelvo::normaliseCurveNodes (nodes);
        EXPECT_TRUE (satisfiesInvariants (nodes)) << c.name;

        const auto actual = xs (nodes);
        ASSERT_EQ (actual.size(), c.expectedX.size()) << c.name;

        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR (actual[i], c.expectedX[i], tolerance) << c.name << ", node " << i;
    }
}

TEST (CurveNodeNormalising, HandlesAndValuesClamped)
{
    // Worked clamps: y values of -0.5, 1.5 and 2.0 become 0, 1 and 1. Node 1's in-handle at 0.6 is
    // held to 0.5 and its out-handle at 1.4 to 1. Node 2's in-handle at 0.2 rises to 0.5 and its
    // out-handle moves onto x = 1.
    CurveNodes nodes { { 0.0f, -0.5f, 0.4f, 0.0f, -0.3f, 1.2f },
                       { 0.5f, 1.5f, 0.6f, -1.0f, 1.4f, 0.5f },
                       { 1.0f, 0.5f, 0.2f, 2.0f, 0.3f, 0.5f } };
    kelvo::normaliseCurveNodes (nodes);

    const CurveNodes expected { { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f },
                                { 0.5f, 1.0f, 0.5f, 0.0f, 1.0f, 0.5f },
                                { 1.0f, 0.5f, 0.5f, 1.0f, 1.0f, 0.5f } };
    EXPECT_EQ (nodes, expected);

    // An empty list and a one-node list with wild values come back unchanged; values are not
    // clamped below two nodes.
    for (const auto& tooShort : { CurveNodes {}, CurveNodes { { 0.4f, 3.0f, 0.9f, -2.0f, 0.1f, 5.0f } } })
    {
        auto untouched = tooShort;
        kelvo::normaliseCurveNodes (untouched);
        EXPECT_EQ (untouched, tooShort);
    }
}

TEST (CurveLabels, DriveAxisLabelsRoundValuesBetweenTheEnds)
{
    // The ends are always labelled, with round interior steps between them: 5 across 1..20, 10
    // across 1..50, 0.2 across 30..31. Empty, reversed or non-finite ranges give no labels at all.
    const std::vector<std::pair<std::pair<float, float>, std::vector<float>>> cases {
        { { 1.0f, 20.0f }, { 1.0f, 5.0f, 10.0f, 15.0f, 20.0f } },
        { { 1.0f, 50.0f }, { 1.0f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f } },
        { { 30.0f, 31.0f }, { 30.0f, 30.2f, 30.4f, 30.6f, 30.8f, 31.0f } },
        { { 1.0f, 2.2f }, { 1.0f, 1.5f, 2.2f } }, // 2.0 would crowd the end
        { { 12.3f, 47.9f }, { 12.3f, 20.0f, 30.0f, 40.0f, 47.9f } },
        { { 5.0f, 5.0f }, {} },
        { { 20.0f, 1.0f }, {} },
        { { std::numeric_limits<float>::quiet_NaN(), 3.0f }, {} },
        { { 1.0f, std::numeric_limits<float>::infinity() }, {} },
    };

    for (const auto& [range, expected] : cases)
    {
        const auto values = kelvo::driveAxisValues (range.first, range.second);
        ASSERT_EQ (values.size(), expected.size()) << range.first << ".." << range.second;

        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (values[i], expected[i], 1.0e-4f) << range.first << ".." << range.second;
    }

    // Huge ranges stay a handful of labels.
    EXPECT_LE (kelvo::driveAxisValues (0.0f, 1.0e30f).size(), 10u);

    // Drive is formatted with one decimal and an "x" suffix, even for whole values.
    EXPECT_EQ (kelvo::formatDrive (10.5f), "10.5x");
    EXPECT_EQ (kelvo::formatDrive (1.0f), "1.0x");
}

//==============================================================================
TEST_F (CurveEditorTest, StartsWithTheDefaultCurveAndItsTable)
{
    // A separately constructed editor, not the fixture's, so the constructor's own starting state
    // is checked before any setNodes call.
    TransferCurveEditor fresh;
    EXPECT_EQ (fresh.nodes, kelvo::defaultCurve());

    const auto expected = tableOf (kelvo::defaultCurve());
    EXPECT_TRUE (std::equal (expected.begin(), expected.end(), fresh.getCurveTable()));
}

TEST_F (CurveEditorTest, BuiltInCurves)
{
    struct Case
    {
        // Five curves, indices 0 to 4. The expected values show 0 as the identity, 1 steepening
        // through the middle, 2 inverted, 3 jumping from 0 to 1, and 4 flat at 0.5.
        int index;
        float atQuarter, atHalf, atThreeQuarters;
    };

    // Values of each curve's table at input 0.25, 0.5 and 0.75.
    const Case cases[] { { 0, 0.25f, 0.5f, 0.75f }, { 1, 0.11f, 0.5f, 0.89f }, { 2, 0.75f, 0.5f, 0.25f },
                         { 3, 0.0f, 0.5f, 1.0f }, { 4, 0.5f, 0.5f, 0.5f } };

    // Each load must notify exactly once and pass the editor's own table buffer with the full
    // table size.
    for (const auto& c : cases)
    {
        notifications = 0;
        editor.loadBuiltInCurve (c.index);

        EXPECT_EQ (editor.nodes, kelvo::builtInCurve (c.index)) << "curve " << c.index;
        EXPECT_TRUE (satisfiesInvariants (editor.nodes)) << "curve " << c.index;
        ASSERT_EQ (notifications, 1) << "curve " << c.index;
        ASSERT_EQ (lastSize, kelvo::curveTableSize);
        EXPECT_EQ (lastTable, editor.getCurveTable());

        const auto at = [this] (float position) { return kelvo::lookupCurve (lastTable, position); };
        EXPECT_NEAR (at (0.25f), c.atQuarter, 0.03f) << "curve " << c.index;
        EXPECT_NEAR (at (0.5f), c.atHalf, 0.03f) << "curve " << c.index;
        EXPECT_NEAR (at (0.75f), c.atThreeQuarters, 0.03f) << "curve " << c.index;
    }

    const auto before = editor.nodes;
    notifications = 0;

    // Indices outside 0..4 must be ignored completely: no change to the nodes and no notification.
    for (const auto bad : { -1, 5, 100 })
        editor.loadBuiltInCurve (bad);

    EXPECT_EQ (editor.nodes, before);
    EXPECT_EQ (notifications, 0);
}

TEST_F (CurveEditorTest, CallbackFiresOnEveryCurveChangeOnly)
{
    editor.setNodes (threeNodes());
    EXPECT_EQ (notifications, 1);
    EXPECT_EQ (lastSize, kelvo::curveTableSize);

    const auto expected = tableOf (threeNodes());
    EXPECT_TRUE (std::equal (expected.begin(), expected.end(), lastTable));

    editor.notifyCurveChanged();
    EXPECT_EQ (notifications, 2);

    notifications = 0;
    // Hover, exit, the live dot, both axis ranges, and a press on empty space followed by a drag
    // change no nodes, so none of them may notify.
    editor.mouseMove (viewtest::mouseEvent (editor, pixel (0.3f, 0.3f), {}));
    editor.mouseExit (viewtest::mouseEvent (editor, pixel (0.3f, 0.3f), {}));
    editor.setLivePosition (0.5f, 0.5f);
    editor.setInputRange (-40.0f, 0.0f);
    editor.setVerticalRange (1.0f, 20.0f);
    press (pixel (0.8f, 0.1f)); // hits nothing
    dragTo (pixel (0.7f, 0.2f));
    release (pixel (0.7f, 0.2f));
    EXPECT_EQ (notifications, 0);

    // Grabbing a node alone does not notify; only drags that move it do.
    press (pixel (0.5f, 0.5f));
    EXPECT_EQ (notifications, 0);

    for (const auto y : { 0.6f, 0.7f, 0.8f })
        dragTo (pixel (0.5f, y));

    EXPECT_EQ (notifications, 3) << "once per drag event";
    EXPECT_NEAR (editor.nodes[1].y, 0.8f, tolerance);

    const auto expectedAfterDrag = tableOf (editor.nodes);
    EXPECT_TRUE (std::equal (expectedAfterDrag.begin(), expectedAfterDrag.end(), lastTable));

    release (pixel (0.5f, 0.8f));
    // After release, drag events are ignored until the next press, so the node stays at 0.8.
    dragTo (pixel (0.5f, 0.2f)); // the gesture is over
    EXPECT_EQ (notifications, 3);
    EXPECT_NEAR (editor.nodes[1].y, 0.8f, tolerance);
}

TEST_F (CurveEditorTest, PressGrabsWithinTenPixels)
{
    struct Case
    {
        juce::Point<float> offset;
        bool grabs;
    };

    // Exactly 10 px grabs, and (6, 8) is also 10 px away. 10.01 px misses, and (7.08, 7.08) is
    // about 10.013 px away, so it misses too.
    const Case cases[] { { { 10.0f, 0.0f }, true }, { { 0.0f, -10.0f }, true }, { { 6.0f, 8.0f }, true },
                         { { 10.01f, 0.0f }, false }, { { 0.0f, 10.01f }, false }, { { 7.08f, 7.08f }, false } };

    for (const auto& c : cases)
    {
        useNodes (threeNodes());
        press (pixel (0.5f, 0.5f) + c.offset);
        dragTo (pixel (0.4f, 0.3f));
        release (pixel (0.4f, 0.3f));

        // Pressing off a node and dragging changes nothing, so a y still at 0.5 means the press
        // missed.
        const auto moved = editor.nodes[1].y != 0.5f;
        EXPECT_EQ (moved, c.grabs) << c.offset.toString();
        EXPECT_EQ (notifications, c.grabs ? 1 : 0) << c.offset.toString();
    }
}

TEST_F (CurveEditorTest, HandlesAreGrabbedBeforeLaterNodes)
{
    // The first node's out-handle lies 12 px from the last node; a press between them, within 10 px of
    // both, takes the handle.
    useNodes ({ { 0.0f, 0.5f, 0.0f, 0.5f, 0.97f, 0.5f }, { 1.0f, 0.5f, 0.8f, 0.5f, 1.0f, 1.0f } });
    // The out-handle at 0.97 sits at pixel x 32 and the last node at x 20. A press at 0.985 lands
    // on x 26, 6 px from each.
    pressAndDrag (pixel (0.985f, 0.5f), pixel (0.75f, 0.75f));

    EXPECT_NEAR (editor.nodes[0].outX, 0.75f, tolerance);
    EXPECT_NEAR (editor.nodes[0].outY, 0.75f, tolerance);
    EXPECT_EQ (editor.nodes[1].y, 0.5f);

    // In-handle of an interior node.
    useNodes (threeNodes());
    // Node 1's in-handle at x 0.25 is drawn at pixel x 320. Dragging it changes the handle, not
    // the node's own x.
    pressAndDrag (pixel (0.25f, 0.5f), pixel (0.4f, 0.9f));
    EXPECT_NEAR (editor.nodes[1].inX, 0.4f, tolerance);
    EXPECT_NEAR (editor.nodes[1].inY, 0.9f, tolerance);
    EXPECT_EQ (editor.nodes[1].x, 0.5f);
}

TEST_F (CurveEditorTest, DraggingNodesKeepsTheirOrder)
{
    struct Case
    {
        const char* name;
        int index;
        juce::Point<float> to;
        float expectedX, expectedY;
    };

    // Limits stay 0.01 from the neighbour: node 2 stops at 0.3 + 0.01 = 0.31, and node 1 at 0.7 -
    // 0.01 = 0.69. A pointer at nx -0.5 clamps to 0, then to 0.01 past node 0; ny 1.5 clamps to 1.
    const Case cases[] {
        { "first node moves only vertically", 0, { 0.6f, 0.8f }, 0.0f, 0.8f },
        { "last node moves only vertically", 3, { 0.2f, 0.1f }, 1.0f, 0.1f },
        { "interior node moves freely", 1, { 0.4f, 0.9f }, 0.4f, 0.9f },
        { "stops short of its left neighbour", 2, { 0.1f, 0.2f }, 0.31f, 0.2f },
        { "stops short of its right neighbour", 1, { 0.95f, 0.2f }, 0.69f, 0.2f },
        { "pointer beyond the plot is clamped", 1, { -0.5f, 1.5f }, 0.01f, 1.0f },
    };

    for (const auto& c : cases)
    {
        useNodes (fourNodes());
        const auto& node = editor.nodes[(size_t) c.index];
        // The press lands exactly on the node's drawn centre, well within the 10 px grab radius.
        pressAndDrag (pixel (node.x, node.y), pixel (c.to.x, c.to.y));

        EXPECT_NEAR (editor.nodes[(size_t) c.index].x, c.expectedX, tolerance) << c.name;
        EXPECT_NEAR (editor.nodes[(size_t) c.index].y, c.expectedY, tolerance) << c.name;
        EXPECT_TRUE (satisfiesInvariants (editor.nodes)) << c.name;
    }
}

TEST_F (CurveEditorTest, DraggedHandlesStayInTheirSegment)
{
    struct Case
    {
        const char* name;
        int index;
        bool outHandle;
        float toX, expectedX;
    };

    // fourNodes: nodes at x 0, 0.3, 0.7, 1.
    const Case cases[] {
        { "out-handle past the next node", 1, true, 0.9f, 0.7f },
        { "out-handle behind its node", 1, true, 0.1f, 0.3f },
        { "in-handle past the previous node", 2, false, 0.1f, 0.3f },
        { "in-handle beyond its node", 2, false, 0.95f, 0.7f },
        { "handle inside its segment", 2, false, 0.5f, 0.5f },
    };

    for (const auto& c : cases)
    {
        useNodes (fourNodes());
        const auto& node = editor.nodes[(size_t) c.index];
        const auto from = c.outHandle ? pixel (node.outX, node.outY) : pixel (node.inX, node.inY);
        // Each drag targets y 0.9, which the handle reaches unchanged; only its x is held to the
        // segment.
        pressAndDrag (from, pixel (c.toX, 0.9f));

        const auto& moved = editor.nodes[(size_t) c.index];
        EXPECT_NEAR (c.outHandle ? moved.outX : moved.inX, c.expectedX, tolerance) << c.name;
        EXPECT_NEAR (c.outHandle ? moved.outY : moved.inY, 0.9f, tolerance) << c.name;
        EXPECT_EQ (notifications, 1) << c.name;
    }
}

TEST_F (CurveEditorTest, DragUsesThePlotAreaOfThePress)
{
    useNodes (threeNodes());
    press (pixel (0.5f, 0.5f));
    // The editor grows mid-gesture, but drag points are still mapped through the 400 px area
    // captured at the press, which gives 0.4 and 0.25.
    editor.setSize (890, 865);
    dragTo (pixel (0.4f, 0.25f));

    EXPECT_NEAR (editor.nodes[1].x, 0.4f, tolerance);
    EXPECT_NEAR (editor.nodes[1].y, 0.25f, tolerance);
}

TEST_F (CurveEditorTest, RightClickDeletesTheNearestInteriorNode)
{
    struct Case
    {
        const char* name;
        CurveNodes nodes;
        juce::Point<float> at;
        std::vector<float> remainingX;
    };

    // fourNodes' interior nodes sit at pixels (300, 300) and (140, 140); the tie case has its interior
    // nodes 12.5 px either side of the press.
    const std::vector<Case> cases {
        { "at the node", fourNodes(), { 300.0f, 300.0f }, { 0.0f, 0.7f, 1.0f } },
        { "14 px away", fourNodes(), { 286.0f, 300.0f }, { 0.0f, 0.7f, 1.0f } },
        { "14.01 px away", fourNodes(), { 285.99f, 300.0f }, { 0.0f, 0.3f, 0.7f, 1.0f } },
        { "never an end node", fourNodes(), { 420.0f, 420.0f }, { 0.0f, 0.3f, 0.7f, 1.0f } },
        { "a tie deletes the lower index",
          { { 0, 0.5f, 0, 0.5f, 0.1f, 0.5f }, { 0.46875f, 0.5f, 0.4f, 0.5f, 0.5f, 0.5f },
            { 0.53125f, 0.5f, 0.5f, 0.5f, 0.6f, 0.5f }, { 1, 0.5f, 0.9f, 0.5f, 1, 0.5f } },
          { 220.0f, 220.0f }, { 0.0f, 0.53125f, 1.0f } },
    };

    // Fires when a right press deletes nothing, so the owner can open a context menu instead.
    int menuRequests = 0;
    editor.onRightClickWithoutNode = [&menuRequests] { ++menuRequests; };

    for (const auto& c : cases)
    {
        // For the tie case, the interior nodes at x 0.46875 and 0.53125 are drawn at pixels 232.5
        // and 207.5, each 12.5 px from the press at 220.
        useNodes (c.nodes);
        menuRequests = 0;
        press (c.at, viewtest::rightButton);

        // A shorter remaining list means a node was removed. This decides whether one notification
        // or one menu request is expected.
        const auto deleted = c.remainingX.size() < c.nodes.size();
        EXPECT_EQ (xs (editor.nodes), c.remainingX) << c.name;
        EXPECT_EQ (notifications, deleted ? 1 : 0) << c.name;
        EXPECT_EQ (menuRequests, deleted ? 0 : 1) << c.name << ": a right click that deletes nothing offers the menu";

        // A right press never starts a drag.
        dragTo (pixel (0.5f, 0.9f));
        release (pixel (0.5f, 0.9f));
        EXPECT_EQ (notifications, deleted ? 1 : 0) << c.name;
    }

    // The default curve has only its two end nodes, so right presses on either corner must delete
    // nothing.
    useNodes (kelvo::defaultCurve());

    for (const auto& at : { pixel (0.0f, 0.0f), pixel (1.0f, 1.0f) })
        press (at, viewtest::rightButton);

    EXPECT_EQ (editor.nodes.size(), 2u);
    EXPECT_EQ (notifications, 0);
}

TEST_F (CurveEditorTest, DoubleClickInsertsANodeInItsSegment)
{
    useNodes (kelvo::defaultCurve());
    // The new node is placed where the pointer is. Its handles sit 0.15 either side, level with
    // it.
    doubleClick (pixel (0.5f, 0.7f));

    ASSERT_EQ (editor.nodes.size(), 3u);
    EXPECT_EQ (notifications, 1);

    const auto& added = editor.nodes[1];
    EXPECT_NEAR (added.x, 0.5f, tolerance);
    EXPECT_NEAR (added.y, 0.7f, tolerance);
    EXPECT_NEAR (added.inX, 0.35f, tolerance);
    EXPECT_NEAR (added.outX, 0.65f, tolerance);
    EXPECT_NEAR (added.inY, 0.7f, tolerance);
    EXPECT_NEAR (added.outY, 0.7f, tolerance);

    // Next to an existing node the handle stops at that node.
    doubleClick (pixel (0.52f, 0.2f));
    // The second insert lies between 0.5 and 1. Its out-handle reaches 0.075 to 0.595, while its
    // in-handle would pass the node at 0.5 and stops on it.
    ASSERT_EQ (editor.nodes.size(), 4u);
    EXPECT_NEAR (editor.nodes[2].inX, 0.5f, tolerance);
    EXPECT_NEAR (editor.nodes[2].outX, 0.52f + 0.075f, tolerance);
    EXPECT_TRUE (satisfiesInvariants (editor.nodes));
}

TEST_F (CurveEditorTest, DoubleClicksThatAddNothing)
{
    struct Case
    {
        const char* name;
        CurveNodes nodes;
        juce::Point<float> at;
        juce::ModifierKeys mods;
    };

    // Pixel 412 is nx 0.02 and pixel 28 is nx 0.98; both are refused as too near an end. Pixel 460
    // is past the plot's right edge at 420.
    const std::vector<Case> cases {
        { "at 2 % from the right end", kelvo::defaultCurve(), { 412.0f, 200.0f }, viewtest::leftButton },
        { "at 2 % from the left end", kelvo::defaultCurve(), { 28.0f, 200.0f }, viewtest::leftButton },
        { "beyond the plot", kelvo::defaultCurve(), { 460.0f, 200.0f }, viewtest::leftButton },
        { "right button", kelvo::defaultCurve(), { 220.0f, 220.0f }, viewtest::rightButton },
        { "a single node", { { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } }, { 220.0f, 220.0f }, viewtest::leftButton },
        { "no nodes", {}, { 220.0f, 220.0f }, viewtest::leftButton },
    };

    for (const auto& c : cases)
    {
        useNodes (c.nodes);
        doubleClick (c.at, c.mods);
        EXPECT_EQ (editor.nodes, c.nodes) << c.name;
        EXPECT_EQ (notifications, 0) << c.name;
    }

    // Just inside the margins a node is added.
    for (const auto x : { 411.0f, 29.0f })
    {
        // Pixel 411 is nx 0.0225 and pixel 29 is nx 0.9775, just far enough from the ends for a
        // node to be added.
        useNodes (kelvo::defaultCurve());
        doubleClick ({ x, 200.0f });
        EXPECT_EQ (editor.nodes.size(), 3u) << x;
    }
}

TEST_F (CurveEditorTest, DoubleClicksStopAtTheNodeCapAndTheTooltipSaysWhy)
{
    // One node short of the cap, zig-zagging between the bottom and the top, so the middle is free.
    CurveNodes almostFull;

    // Builds maxCurveNodes - 1 nodes spaced 1/(maxCurveNodes - 2) apart.
    for (int k = 0; k < kelvo::maxCurveNodes - 1; ++k)
    {
        // Even-indexed nodes sit at y 0.1 and odd ones at 0.9, about 160 px from y 0.5. A
        // double-click at mid-height therefore never lands on a node.
        const auto x = (float) k / (float) (kelvo::maxCurveNodes - 2), y = k % 2 == 0 ? 0.1f : 0.9f;
        almostFull.push_back ({ x, y, x, y, x, y });
    }

    useNodes (almostFull);
    editor.setInputRange (-60.0f, 0.0f);
    editor.setVerticalRange (1.0f, 20.0f);

    // The first double-click fills the last free slot. The next two hit the cap and are refused.
    for (const auto x : { 0.505f, 0.3f, 0.7f })
        doubleClick (pixel (x, 0.5f));

    EXPECT_EQ (editor.nodes.size(), (size_t) kelvo::maxCurveNodes);
    EXPECT_TRUE (satisfiesInvariants (editor.nodes));
    EXPECT_EQ (notifications, 1) << "a refused double-click changes nothing";
    // A refused double-click leaves this text in the tooltip instead of the usual level and drive
    // readout.
    EXPECT_EQ (editor.getTooltipText(), "101 nodes at most: delete one first");

    // Away from the refused spot, or once a node is gone, the tooltip is the usual one again.
    editor.mouseMove (viewtest::mouseEvent (editor, pixel (0.7f, 0.3f), {}));
    // Over -60..0 dB and 1..20x, nx 0.7 reads -60 + 0.7 × 60 = -18 dB and ny 0.3 reads 1 + 0.3 ×
    // 19 = 6.7x.
    EXPECT_EQ (editor.getTooltipText(), "-18.0 dB  ->  6.7x");
    editor.mouseMove (viewtest::mouseEvent (editor, pixel (0.7f, 0.5f), {}));
    EXPECT_EQ (editor.getTooltipText(), "101 nodes at most: delete one first");
    viewtest::snapshot (editor, "curve-editor-full");

    const auto& second = editor.nodes[1];
    // A right press on an interior node deletes it; the release needs no matching drag.
    press (pixel (second.x, second.y), viewtest::rightButton);
    release (pixel (second.x, second.y));
    ASSERT_EQ (editor.nodes.size(), (size_t) kelvo::maxCurveNodes - 1);
    editor.mouseMove (viewtest::mouseEvent (editor, pixel (0.7f, 0.5f), {}));
    // With a node gone, the refused spot shows the normal readout again: 1 + 0.5 × 19 = 10.5x.
    EXPECT_EQ (editor.getTooltipText(), "-18.0 dB  ->  10.5x");
}

TEST_F (CurveEditorTest, ShortListsFromOutsideAreKeptAndGiveTheIdentity)
{
    // A single node arriving through setNodes is kept as is, because normalising needs at least
    // two nodes.
    useNodes ({ { 0.4f, 0.9f, 0.1f, 0.2f, 0.3f, 0.4f } });
    EXPECT_EQ (editor.nodes.size(), 1u);

    // Below two nodes the table is the straight line i / (size - 1).
    for (int i = 0; i < kelvo::curveTableSize; ++i)
        ASSERT_FLOAT_EQ (editor.getCurveTable()[i], (float) i / (float) (kelvo::curveTableSize - 1));

    // The lone node is both first and last; it can be dragged without harm.
    pressAndDrag (pixel (0.4f, 0.9f), pixel (0.6f, 0.2f));
    EXPECT_EQ (editor.nodes.size(), 1u);
    viewtest::snapshot (editor, "curve-editor-single-node");
}

TEST_F (CurveEditorTest, CollapsedPlotIgnoresTheMouse)
{
    // 80 x 60 is too small for a plot area, so every mouse handler must do nothing.
    editor.setSize (80, 60);
    notifications = 0;
    const auto before = editor.nodes;

    for (const auto& at : { juce::Point<float> (20.0f, 20.0f), juce::Point<float> (10.0f, 10.0f) })
    {
        press (at);
        dragTo ({ 5.0f, 50.0f });
        release ({ 5.0f, 50.0f });
        press (at, viewtest::rightButton);
        doubleClick (at);
        editor.mouseMove (viewtest::mouseEvent (editor, at, {}));
    }

    EXPECT_EQ (editor.nodes, before);
    EXPECT_EQ (notifications, 0);

    const auto image = viewtest::snapshot (editor, "curve-editor-collapsed");

    // With no plot area nothing is drawn over the background; every pixel must match it exactly,
    // with zero tolerance.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_TRUE (viewtest::pixelIs (image, x, y, juce::Colour (kelvo::palette::background), 0));
}

//==============================================================================
TEST_F (CurveEditorTest, PlotMapping)
{
    // A 490 x 465 editor gives the 400 px square at (20, 20); too narrow, too short or empty sizes
    // give an empty area.
    EXPECT_EQ (TransferCurveEditor::getPlotAreaFor (490, 465), juce::Rectangle<float> (20.0f, 20.0f, 400.0f, 400.0f));
    EXPECT_TRUE (TransferCurveEditor::getPlotAreaFor (90, 200).isEmpty());
    EXPECT_TRUE (TransferCurveEditor::getPlotAreaFor (200, 65).isEmpty());
    EXPECT_TRUE (TransferCurveEditor::getPlotAreaFor (0, 0).isEmpty());

    const auto area = editor.getPlotArea();
    EXPECT_EQ (TransferCurveEditor::toPixel (area, 0.0f, 0.0f), area.getBottomRight());
    EXPECT_EQ (TransferCurveEditor::toPixel (area, 1.0f, 1.0f), area.getTopLeft());
    // (420 - 320) / 400 = 0.25 and (420 - 120) / 400 = 0.75.
    EXPECT_EQ (TransferCurveEditor::fromPixel (area, { 320.0f, 120.0f }), juce::Point<float> (0.25f, 0.75f));
    // Points outside the area clamp to it: x -50 is left of the plot, giving nx 1, and y 999 is
    // below it, giving ny 0.
    EXPECT_EQ (TransferCurveEditor::fromPixel (area, { -50.0f, 999.0f }), juce::Point<float> (1.0f, 0.0f));
    // An empty area maps every point to (0, 0) rather than dividing by its zero size.
    EXPECT_EQ (TransferCurveEditor::fromPixel ({}, { 10.0f, 10.0f }), juce::Point<float> (0.0f, 0.0f));
}

TEST_F (CurveEditorTest, LiveDotRunsFromBottomRightToTopLeft)
{
    const juce::Colour accent (kelvo::palette::accent);
    editor.loadBuiltInCurve (4); // a flat curve keeps the corners clear

    editor.setLivePosition (0.0f, 0.0f);
    auto image = viewtest::snapshot (editor, "curve-editor-live-dot-minimum");
    // The minimum position is drawn near the bottom-right corner at (420, 420). No accent may
    // appear near the opposite corner.
    EXPECT_TRUE (viewtest::pixelIs (image, 417, 417, accent));
    EXPECT_FALSE (viewtest::hasColourNear (image, 24, 24, accent, 2, 40));

    editor.setLivePosition (1.0f, 1.0f);
    image = viewtest::snapshot (editor, "curve-editor-live-dot-maximum");
    EXPECT_TRUE (viewtest::pixelIs (image, 22, 22, accent));
    EXPECT_FALSE (viewtest::hasColourNear (image, 416, 416, accent, 2, 40));
}

TEST_F (CurveEditorTest, DecibelGridFollowsTheInputRange)
{
    const juce::Colour major (kelvo::palette::gridMajor), minor (kelvo::palette::gridMinor),
        background (kelvo::palette::background);

    struct Case
    {
        float minDb, maxDb;
        int column;
        juce::Colour expected;
    };

    // Columns: -48 dB of -60..0 at nx 0.2 (x 340), -54 dB at nx 0.1 (x 380); -6 dB of -40..0 at nx 0.85
    // (x 80), -3 dB at nx 0.925 (x 50).
    const Case cases[] { { -60.0f, 0.0f, 340, major }, { -60.0f, 0.0f, 380, minor }, { -60.0f, 0.0f, 360, background },
                         { -40.0f, 0.0f, 80, major }, { -40.0f, 0.0f, 50, minor }, { -40.0f, 0.0f, 340, background } };

    editor.loadBuiltInCurve (4);
    editor.setLivePosition (0.5f, 0.5f);

    // Column 360 is -51 dB on -60..0, and column 340 is -32 dB on -40..0; neither is expected to
    // carry a grid line.
    for (const auto& c : cases)
    {
        editor.setInputRange (c.minDb, c.maxDb);
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        EXPECT_TRUE (viewtest::pixelIs (image, c.column, 300, c.expected, 2)) << c.minDb << " dB, column " << c.column;
    }
}

TEST_F (CurveEditorTest, VerticalGridIsTheDriveOnALinearScale)
{
    const juce::Colour major (kelvo::palette::gridMajor), background (kelvo::palette::background);
    editor.loadBuiltInCurve (4);
    const auto area = editor.getPlotArea();
    // Converts a drive on the given low..high scale to the pixel row where toPixel draws it.
    auto row = [&] (float drive, float low, float high)
    { return (int) std::floor (TransferCurveEditor::toPixel (area, 0.0f, (drive - low) / (high - low)).y); };

    editor.setVerticalRange (1.0f, 20.0f);
    auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    // On 1..20 the drives 5 and 10 match labels from driveAxisValues and get major lines; 7.5 gets
    // none.
    EXPECT_TRUE (viewtest::pixelIs (image, 110, row (5.0f, 1.0f, 20.0f), major, 2));
    EXPECT_TRUE (viewtest::pixelIs (image, 110, row (10.0f, 1.0f, 20.0f), major, 2));
    EXPECT_TRUE (viewtest::pixelIs (image, 110, row (7.5f, 1.0f, 20.0f), background, 2));

    editor.setVerticalRange (1.0f, 50.0f);
    image = editor.createComponentSnapshot (editor.getLocalBounds());
    EXPECT_TRUE (viewtest::pixelIs (image, 110, row (10.0f, 1.0f, 50.0f), major, 2));
    // The row where 5 sat on the 1..20 scale must be empty once the range is 1..50, so stale lines
    // are not left behind.
    EXPECT_TRUE (viewtest::pixelIs (image, 110, row (5.0f, 1.0f, 20.0f), background, 2));

    // A degenerate range must not stall or break painting.
    editor.setVerticalRange (5.0f, 5.0f);
    // The snapshot only has to finish; a collapsed drive range and a huge dB span are both
    // expected to paint without stalling.
    editor.setInputRange (-1.0e9f, 0.0f);
    editor.createComponentSnapshot (editor.getLocalBounds());
}

TEST_F (CurveEditorTest, TooltipShowsTheInputLevelAndTheDriveThere)
{
    // Before any mouse move the tooltip is empty.
    editor.setInputRange (-60.0f, 0.0f);
    editor.setVerticalRange (1.0f, 20.0f);
    const auto area = editor.getPlotArea();

    EXPECT_EQ (editor.getTooltipText(), juce::String());

    const struct
    {
        float nx, ny;
        const char* text;
    } cases[] = { { 0.5f, 0.5f, "-30.0 dB  ->  10.5x" }, { 0.25f, 0.01f, "-45.0 dB  ->  1.2x" }, { 0.75f, 0.9f, "-15.0 dB  ->  18.1x" } };

    // The tooltip reads -60 + 60 nx dB and 1 + 19 ny drive; for example, 0.25, 0.01 gives -45 dB
    // and 1.19, shown as 1.2x.
    for (const auto& c : cases)
    {
        editor.mouseMove (viewtest::mouseEvent (editor, TransferCurveEditor::toPixel (area, c.nx, c.ny), {}));
        EXPECT_EQ (editor.getTooltipText(), juce::String (c.text)) << c.nx << ", " << c.ny;
    }

    // Leaving the component clears the text.
    editor.mouseExit (viewtest::mouseEvent (editor, {}, {}));
    EXPECT_EQ (editor.getTooltipText(), juce::String());
}

TEST_F (CurveEditorTest, TooltipStaysInsideThePlot)
{
    // The tooltip's outline is the only thing drawn in the accent's tint near these points.
    auto hasOutlineNear = [] (const juce::Image& image, juce::Point<int> p)
    {
        // Matches bluish pixels only, with blue at least 100 and at least 50 above red, so grid
        // and curve colours are not mistaken for the outline.
        return viewtest::hasPixelNear (image, p.x, p.y, 1, [] (juce::Colour c)
                                       { return c.getBlue() >= 100 && c.getBlue() - c.getRed() >= 50; });
    };

    editor.loadBuiltInCurve (4);
    editor.setLivePosition (0.5f, 0.5f);

    struct Case
    {
        const char* name;
        juce::Point<float> pointer;
        juce::Point<int> leftEdge, leftEdgeIfNotMoved; // mid-points of the box's left side
    };

    // The box normally sits 12 px right of and 17 px above the pointer. Near the right edge it
    // moves to the pointer's left; near the top it drops below.
    const Case cases[] {
        { "right of and above the pointer", { 100.0f, 300.0f }, { 112, 283 }, { 112, 283 } },
        { "left of the pointer near the right edge", { 400.0f, 300.0f }, { 238, 283 }, { 412, 283 } },
        { "below the pointer near the top", { 100.0f, 40.0f }, { 112, 63 }, { 112, 23 } },
    };

    for (const auto& c : cases)
    {
        editor.mouseMove (viewtest::mouseEvent (editor, c.pointer, {}));
        const auto image = viewtest::snapshot (editor, "curve-editor-tooltip");
        EXPECT_TRUE (hasOutlineNear (image, c.leftEdge)) << c.name;

        // Only cases where the box moved also check that nothing is drawn where it would have
        // been.
        if (c.leftEdgeIfNotMoved != c.leftEdge)
        {
            EXPECT_FALSE (hasOutlineNear (image, c.leftEdgeIfNotMoved)) << c.name;
        }
    }

    editor.mouseExit (viewtest::mouseEvent (editor, { 400.0f, 300.0f }, {}));
    // After the pointer exits, no outline remains at the flipped position.
    EXPECT_FALSE (hasOutlineNear (editor.createComponentSnapshot (editor.getLocalBounds()), { 238, 283 }));
}

TEST_F (CurveEditorTest, Showcase)
{
    // A wider, non-square editor, posed with a grabbed node and a hover tooltip, to produce a
    // reference image.
    editor.setSize (720, 420);
    editor.loadBuiltInCurve (1);
    editor.setInputRange (-60.0f, 0.0f);
    editor.setVerticalRange (1.0f, 20.0f);
    editor.setLivePosition (0.62f, kelvo::lookupCurve (editor.getCurveTable(), 0.62f));

    const auto area = editor.getPlotArea();
    const auto& middle = editor.nodes[1];
    // The press is never released, so the snapshot shows the middle node mid-gesture.
    press (TransferCurveEditor::toPixel (area, middle.x, middle.y));
    editor.mouseMove (viewtest::mouseEvent (editor, TransferCurveEditor::toPixel (area, 0.2f, 0.55f), {}));
    viewtest::snapshot (editor, "curve-editor");
}

//==============================================================================
namespace
{
    // Tab and Shift+Tab with no text character, as the editor's keyPressed receives them.
    const juce::KeyPress tab { juce::KeyPress::tabKey }, shiftTab { juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0 };

    // Builds a key press from a key code and a raw modifier flag value, with no text character.
    juce::KeyPress key (int code, int mods = 0)
    {
        return { code, juce::ModifierKeys (mods), 0 };
    }

    // Runs the message loop for the given milliseconds, so asynchronous component work completes
    // before assertions.
    void pump (int ms = 5)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // The view inside a parent, as in the window: the numeric entry opens in the parent.
    struct ParentedEditor : CurveEditorTest
    {
        // Input range -60..0 dB and drive 1..20x make node values easy to check: nx 0.5 reads -30
        // dB and ny 0.5 reads 10.5x.
        ParentedEditor()
        {
            parent.setSize (600, 600);
            parent.addAndMakeVisible (editor);
            editor.setInputRange (-60.0f, 0.0f);
            editor.setVerticalRange (1.0f, 20.0f);
            useNodes (threeNodes()); // the middle node at -30 dB, 10.5x
        }

        // parent is declared in this derived fixture, so it is destroyed before the base's editor.
        // Detaching the editor and any entry first means parent dies with no children.
        ~ParentedEditor() override
        {
            editor.setVisible (false);
            parent.removeAllChildren();
        }

        // Returns node i in display units, with x as dB and y as drive, through the editor's
        // current scales.
        juce::Point<float> nodeDb (size_t i) const
        {
            const auto s = editor.getScales();
            return { s.dbAt (editor.nodes[i].x), s.driveAt (editor.nodes[i].y) };
        }

        juce::Component parent;
    };
} // namespace

// Tab walks the nodes and lets go after the last; the arrows move the selected node by grid steps (Shift a
// tenth), only as far as the curve allows; Delete removes an interior node only.
TEST_F (ParentedEditor, KeyboardSelectsMovesAndDeletesNodes)
{
    // Returning false lets the key pass on to other components.
    EXPECT_FALSE (editor.keyPressed (key (juce::KeyPress::leftKey))) << "no node selected: the key is not used";

    for (const auto expected : { 0, 1, 2 })
    {
        EXPECT_TRUE (editor.keyPressed (tab));
        EXPECT_EQ (editor.getSelectedNode(), expected);
    }

    // Tabbing past node 2 clears the selection and returns false, so focus can move on; Shift+Tab
    // then wraps back to the last node.
    EXPECT_FALSE (editor.keyPressed (tab)) << "past the last node the window's next control takes the focus";
    EXPECT_EQ (editor.getSelectedNode(), -1);
    EXPECT_TRUE (editor.keyPressed (shiftTab));
    EXPECT_EQ (editor.getSelectedNode(), 2);
    EXPECT_TRUE (editor.keyPressed (shiftTab));
    EXPECT_EQ (editor.getSelectedNode(), 1);

    // Left raises the level by 6 dB, from -30 to -24, because higher levels are drawn further
    // left. Up adds 19 / 10 = 1.9 for 12.4x. Shift steps are a tenth: 0.6 dB and 0.19x.
    const struct
    {
        const char* what;
        juce::KeyPress press;
        float db, drive; // where the middle node is after it
    } moves[] = {
        { "Left raises the level one minor line", key (juce::KeyPress::leftKey), -24.0f, 10.5f },
        { "Up adds a tenth of the drive range", key (juce::KeyPress::upKey), -24.0f, 12.4f },
        { "Shift+Right: a tenth of a line", key (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier), -24.6f, 12.4f },
        { "Shift+Down: a hundredth of the range", key (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier), -24.6f, 12.21f },
    };

    for (const auto& m : moves)
    {
        SCOPED_TRACE (m.what);
        notifications = 0;
        EXPECT_TRUE (editor.keyPressed (m.press));
        EXPECT_EQ (notifications, 1);
        EXPECT_NEAR (nodeDb (1).x, m.db, 1.0e-3f);
        EXPECT_NEAR (nodeDb (1).y, m.drive, 1.0e-3f);
    }

    // Held against its neighbour, the node stops 0.01 short of it and the key is still taken.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (editor.keyPressed (key (juce::KeyPress::leftKey)));

    // Ten Left presses would carry nx 0.59 past 1. The node stops at 0.99, 0.01 short of the end
    // node, and each press still returns true.
    EXPECT_NEAR (editor.nodes[1].x, 1.0f - kelvo::minCurveNodeSpacing, tolerance);
    EXPECT_TRUE (satisfiesInvariants (editor.nodes));

    // Ctrl combinations belong to the window (undo, redo).
    EXPECT_FALSE (editor.keyPressed (key ('z', juce::ModifierKeys::commandModifier)));

    // An end node moves up and down only, and Delete leaves it.
    editor.selectNode (0);
    // Left is taken but cannot move an end node off x 0. Up raises it by a tenth of the range,
    // from 0 to 0.1.
    EXPECT_TRUE (editor.keyPressed (key (juce::KeyPress::leftKey)));
    EXPECT_TRUE (editor.keyPressed (key (juce::KeyPress::upKey)));
    EXPECT_EQ (editor.nodes[0].x, 0.0f);
    EXPECT_NEAR (editor.nodes[0].y, 0.1f, tolerance);
    // Delete on an end node is consumed but removes nothing.
    EXPECT_TRUE (editor.keyPressed (key (juce::KeyPress::deleteKey)));
    EXPECT_EQ (editor.nodes.size(), 3u);

    editor.selectNode (1);
    EXPECT_TRUE (editor.keyPressed (key (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (editor.nodes.size(), 2u);
    EXPECT_EQ (editor.getSelectedNode(), 0) << "the neighbour on the left is selected next";

    // Escape clears the selection and reports the key as used.
    EXPECT_TRUE (editor.keyPressed (key (juce::KeyPress::escapeKey)));
    EXPECT_EQ (editor.getSelectedNode(), -1);
}

TEST_F (ParentedEditor, ClicksSelectAndTheSelectionIsDrawn)
{
    // Taken before any selection, so the ring colour can be shown absent here and present
    // afterwards.
    const auto before = viewtest::snapshot (editor, "curve-editor-no-selection");
    press (pixel (0.5f, 0.5f));
    release (pixel (0.5f, 0.5f));
    EXPECT_EQ (editor.getSelectedNode(), 1);

    // The ring around the selected node, 11 px from its centre.
    const auto image = viewtest::snapshot (editor, "curve-editor-selected-node");
    const auto ring = juce::Colour (0xffffcc66);
    // The middle node is drawn at (220, 220), so the ring's right side passes through (231, 220).
    EXPECT_TRUE (viewtest::hasColourNear (image, 220 + 11, 220, ring, 2, 40));
    EXPECT_FALSE (viewtest::hasColourNear (before, 220 + 11, 220, ring, 2, 40));

    press (pixel (0.5f, 0.9f)); // empty space
    EXPECT_EQ (editor.getSelectedNode(), -1);

    // An undo that takes the selected node away (the owner assigns the list) leaves nothing selected.
    editor.selectNode (2);
    // Assigning a list with fewer nodes drops the selection; getSelectedNode returns -1.
    editor.nodes = kelvo::defaultCurve();
    EXPECT_EQ (editor.getSelectedNode(), -1);
    editor.nodes = threeNodes();
    editor.selectNode (1);
    // Changing a node's value without changing the list's length keeps the selection.
    editor.nodes[1].y = 0.3f; // the same nodes, moved: the selection stays
    EXPECT_EQ (editor.getSelectedNode(), 1);
}

// Ctrl while dragging a node snaps it to the dB grid's minor lines and to whole drives; without Ctrl it
// goes where the pointer is.
TEST_F (ParentedEditor, CtrlDragSnapsTheNodeToTheGrid)
{
    const auto ctrl = viewtest::leftButton.withFlags (juce::ModifierKeys::ctrlModifier);
    const auto s = editor.getScales();
    // The target is where -31.7 dB and 7.4x are drawn, between grid lines on both axes.
    const auto target = pixel (s.xAt (-31.7f), s.yAt (7.4f));

    press (pixel (0.5f, 0.5f));
    editor.mouseDrag (viewtest::mouseEvent (editor, target, ctrl));
    // With Ctrl held, -31.7 dB snaps to the minor line at -30 dB and 7.4x to the whole drive 7x.
    EXPECT_NEAR (nodeDb (1).x, -30.0f, 1.0e-3f);
    EXPECT_NEAR (nodeDb (1).y, 7.0f, 1.0e-3f);

    // The same target without Ctrl lands on the exact values, within the pixel rounding allowed.
    dragTo (target);
    EXPECT_NEAR (nodeDb (1).x, -31.7f, 0.01f);
    EXPECT_NEAR (nodeDb (1).y, 7.4f, 0.01f);
    release (target);
}

// A double-click on a node opens its entry instead of adding a node; Return applies both fields, values
// beyond what the curve allows are held to it, and text that is not a number changes nothing.
TEST_F (ParentedEditor, NumericEntryOfANode)
{
    // The press lands on the middle node, so no node is inserted.
    doubleClick (pixel (0.5f, 0.5f));
    ASSERT_EQ (editor.nodes.size(), 3u) << "no node added on a node";
    juce::Component::SafePointer<TransferCurveEditor::NodeEntry> entry (editor.getNodeEntry());
    ASSERT_NE (entry.getComponent(), nullptr);
    EXPECT_EQ (entry->getNodeIndex(), 1);
    // Both fields show the node's values with two decimals.
    EXPECT_EQ (entry->dbField.getText(), "-30.00");
    EXPECT_EQ (entry->driveField.getText(), "10.50");
    EXPECT_TRUE (parent.isParentOf (entry)) << "the entry stays inside the window";

    const auto returnKey = key (juce::KeyPress::returnKey);
    // Held values sit 0.01 from the ends: nx 0.99 reads -60 + 59.4 = -0.6 dB and nx 0.01 reads
    // -59.4 dB. Drives outside 1..20 are held to the nearer end.
    const struct
    {
        const char* db;
        const char* drive;
        float expectedDb, expectedDrive;
        const char* message; // empty: applied as typed, the entry closes
    } cases[] = {
        { "abc", "5", -30.0f, 10.5f, "\"abc\" is not a number: nothing changed" },
        { "-20", "", -30.0f, 10.5f, "Empty is not a number: nothing changed" },
        { "+10 dB", "50x", -0.6f, 20.0f, "Held to what the curve allows" },
        { "-61", "0.5", -59.4f, 1.0f, "Held to what the curve allows" },
        { "-24.5", "7.25 x", -24.5f, 7.25f, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.db) + " / " + c.drive);
        ASSERT_NE (entry.getComponent(), nullptr);
        // Cases with no message apply exactly as typed; a message starting "Held" means the value
        // was applied but clamped.
        const auto applied = juce::String (c.message).isEmpty();
        const auto held = juce::String (c.message).startsWith ("Held");
        notifications = 0;
        // Clears the previous case's message, so each case's message must be set anew.
        entry->message.setText ({}, juce::dontSendNotification);
        entry->dbField.setText (c.db);
        entry->driveField.setText (c.drive);
        EXPECT_TRUE (entry->dbField.keyPressed (returnKey));
        pump(); // a text field answers Return through its message queue
        EXPECT_NEAR (nodeDb (1).x, c.expectedDb, 1.0e-3f);
        EXPECT_NEAR (nodeDb (1).y, c.expectedDrive, 1.0e-3f);
        // Both applied and held cases change the node, so each notifies once. Rejected text
        // notifies nothing.
        EXPECT_EQ (notifications, applied || held ? 1 : 0);

        if (applied)
        {
            EXPECT_EQ (entry.getComponent(), nullptr) << "applied as typed, the entry closes";
        }
        else
        {
            ASSERT_NE (entry.getComponent(), nullptr) << "the entry stays open to say why";
            EXPECT_EQ (entry->message.getText(), juce::String (c.message));

            // A held value is written back into the field, formatted with two decimals, so it
            // shows the node's actual level.
            if (held)
                EXPECT_EQ (entry->dbField.getText(), juce::String (c.expectedDb, 2)) << "shows where the node went";
        }
    }

    // Escape closes without a change; Return on a selected node opens the entry from the keyboard.
    editor.selectNode (2);
    // Return on a selected node opens the entry for that node instead of inserting anything.
    EXPECT_TRUE (editor.keyPressed (returnKey));
    entry = editor.getNodeEntry();
    ASSERT_NE (entry.getComponent(), nullptr);
    EXPECT_EQ (entry->getNodeIndex(), 2);
    entry->driveField.setText ("3");
    // Escape in a field closes the entry without applying; the "3" typed is discarded.
    entry->driveField.keyPressed (key (juce::KeyPress::escapeKey));
    pump (20);
    EXPECT_EQ (editor.getNodeEntry(), nullptr);
    // Node 2 is at ny 1, so its drive stays at the top of the range, 20x.
    EXPECT_NEAR (nodeDb (2).y, 20.0f, 1.0e-3f);
}

// What assistive tools read: the selected node's number and place, following every change.
TEST_F (ParentedEditor, AccessibilityHandlerReadsTheSelectedNode)
{
    // JUCE hands a component's handler out only once it is on the desktop; the texts are the handler's own.
    const auto owned = editor.createAccessibilityHandler();
    // The handler is owned by the test, so the raw pointer stays valid for the whole test.
    auto* handler = owned.get();
    ASSERT_NE (handler, nullptr);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    const auto title = [handler] { return handler->getTitle(); };
    const auto value = [handler] { return handler->getValueInterface()->getCurrentValueAsString(); };

    // With nothing selected, the title gives the node count.
    EXPECT_EQ (title(), "Transfer curve, 3 nodes");
    EXPECT_EQ (value(), "No node selected");

    editor.keyPressed (tab);
    editor.keyPressed (tab);
    // Two Tab presses select index 1, which the title reports one-based as node 2 of 3.
    EXPECT_EQ (title(), "Transfer curve, node 2 of 3");
    EXPECT_EQ (value(), "-30.0 dB, 10.5x");

    editor.keyPressed (key (juce::KeyPress::upKey));
    EXPECT_EQ (value(), "-30.0 dB, 12.4x");

    editor.setInputRange (-40.0f, 0.0f);
    // The value text is rebuilt from the current axes: nx 0.5 on -40..0 reads -20 dB.
    EXPECT_EQ (value(), "-20.0 dB, 12.4x") << "the text follows the axes";
    EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
}
