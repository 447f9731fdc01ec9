#include "engine/CurveTableExchange.h"
#include "engine/NodeArray.h"
#include "engine/TransferCurve.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kelvo;

namespace
{
    std::vector<float> table (const CurveNodes& nodes, int size = 1024, int steps = 256)
    {
        std::vector<float> t ((size_t) size, -1.0f);
        buildCurveTable (nodes, t.data(), size, steps);
        return t;
    }
} // namespace

TEST (CurveTable, FewerThanTwoNodesGiveTheIdentity)
{
    for (const auto& nodes : { CurveNodes {}, CurveNodes { { 0.5f, 0.9f, 0.1f, 0.2f, 0.3f, 0.4f } } })
    {
        const auto t = table (nodes);
        for (int i = 0; i < 1024; ++i)
            ASSERT_FLOAT_EQ (t[(size_t) i], (float) i / 1023.0f);
    }
}

TEST (CurveTable, DefaultCurve)
{
    const auto t = table (defaultCurve());
    EXPECT_FLOAT_EQ (t.front(), 0.0f);
    EXPECT_FLOAT_EQ (t.back(), 1.0f);
    for (size_t i = 1; i < t.size(); ++i)
        ASSERT_GE (t[i], t[i - 1]) << i;
    EXPECT_NEAR (t[256], 0.159f, 0.002f);
    EXPECT_NEAR (t[511], 0.505f, 0.002f);
    EXPECT_NEAR (t[767], 0.847f, 0.002f);
}

TEST (CurveTable, DiagonalHandlesGiveTheIdentity)
{
    const CurveNodes nodes { { 0, 0, 0, 0, 1.0f / 3.0f, 1.0f / 3.0f }, { 1, 1, 2.0f / 3.0f, 2.0f / 3.0f, 1, 1 } };
    const auto t = table (nodes);
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (t[(size_t) i], (float) i / 1023.0f, 1.0e-5f);
}

TEST (CurveTable, HoldsEndValuesAndClampsOutOfRangeNodes)
{
    const CurveNodes late { { 0.2f, 0.4f, 0.2f, 0.4f, 0.5f, 0.4f }, { 1, 1, 0.8f, 1, 1, 1 } };
    const auto t = table (late);
    for (int i = 0; i * 5 < 1023; ++i)
        ASSERT_FLOAT_EQ (t[(size_t) i], 0.4f) << i;

    const CurveNodes wild { { -1, -3, 0, 0, 2, 5 }, { 0.5f, 4, -2, -9, 3, 3 }, { 2, 0.5f, 1, 1, 1, 1 } };
    for (auto v : table (wild))
        ASSERT_TRUE (v >= 0.0f && v <= 1.0f);

    // Infinite coordinates (a hand-edited 1e999) make 0 * inf = NaN inside the Bezier sums.
    const auto inf = std::numeric_limits<float>::infinity();
    const CurveNodes infinite { { 0, 0, 0, 0, inf, -inf }, { 1, inf, 0.5f, 0.5f, 1, 1 } };
    for (auto v : table (infinite))
        ASSERT_TRUE (v >= 0.0f && v <= 1.0f);

    // Nodes out of order still give a single-valued table.
    const CurveNodes reversed { { 1, 1, 0.66f, 1, 1, 1 }, { 0, 0, 0, 0, 0.33f, 0 } };
    for (auto v : table (reversed))
        ASSERT_TRUE (v >= 0.0f && v <= 1.0f);
}

TEST (CurveTable, SmallPreviewSizesAndNullTable)
{
    const auto t = table (defaultCurve(), 32, 16);
    EXPECT_FLOAT_EQ (t.front(), 0.0f);
    EXPECT_FLOAT_EQ (t.back(), 1.0f);
    buildCurveTable (defaultCurve(), nullptr, 1024, 256); // must not crash
}

TEST (CurveTable, Lookup)
{
    std::vector<float> t (1024);
    for (int i = 0; i < 1024; ++i)
        t[(size_t) i] = 0.25f + 0.5f * (float) i / 1023.0f;

    EXPECT_FLOAT_EQ (lookupCurve (t.data(), -0.5f), t.front());
    EXPECT_FLOAT_EQ (lookupCurve (t.data(), 1.5f), t.back());
    EXPECT_NEAR (lookupCurve (t.data(), 0.5f), 0.5f, 1.0e-6f);
    EXPECT_FLOAT_EQ (lookupCurve (t.data(), std::nanf ("")), t.front());
    EXPECT_FLOAT_EQ (lookupCurve (nullptr, 0.3f), 0.3f);
    EXPECT_FLOAT_EQ (lookupCurve (nullptr, 1.7f), 1.0f);
}

TEST (NodeArray, RoundTripAndReaderRules)
{
    const auto nodes = defaultCurve();
    const auto json = nodesToJson (nodes);
    EXPECT_TRUE (json.contains ("0.33000001311302")) << json; // the float widened to double
    EXPECT_EQ (nodesFromVar (juce::JSON::parse (json)), nodes);

    const auto mixed = juce::JSON::parse ("[[0,0,0,0,0.3,0], [1,2,3,4,5], 7, {\"a\":1}, [1,1,0.6,1,1,1,99,98]]");
    const auto read = nodesFromVar (mixed);
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read[1], (TransferCurveNode { 1, 1, 0.6f, 1, 1, 1 }));

    EXPECT_TRUE (nodesFromVar (juce::JSON::parse ("{\"x\": 1}")).empty());
    EXPECT_TRUE (nodesFromVar (juce::var()).empty());
}

TEST (CurveTableExchange, LatestPublishedWins)
{
    CurveTableExchange exchange;
    std::vector<float> a (1024, 0.25f), b (1024, 0.75f);

    exchange.publish (a.data(), 1024);
    exchange.publish (b.data(), 1024);
    EXPECT_FLOAT_EQ (exchange.acquire()[100], 0.75f);
    EXPECT_FLOAT_EQ (exchange.latest()[100], 0.75f);

    // A short update only replaces the head of the table.
    std::vector<float> head (10, 0.5f);
    exchange.publish (head.data(), 10);
    const auto* t = exchange.acquire();
    EXPECT_FLOAT_EQ (t[9], 0.5f);
    EXPECT_FLOAT_EQ (t[10], 0.75f);
}

// The reader holds one table for a whole block while the writer publishes as fast as it can: every
// table the reader sees must stay internally consistent (all entries from one publication).
TEST (CurveTableExchange, ReaderNeverSeesATableBeingWritten)
{
    CurveTableExchange exchange;
    std::vector<float> values (1024, 0.0f);
    exchange.publish (values.data(), 1024); // every table the reader can see is uniform from here on
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };

    std::thread reader ([&] {
        while (! done.load())
        {
            const auto* t = exchange.acquire();
            const auto first = t[0];
            for (int pass = 0; pass < 4; ++pass)
                for (int i = 0; i < 1024; ++i)
                    if (t[i] != first)
                        torn.fetch_add (1);
        }
    });

    // Each publication also builds the table's Auto Gain compensation (about 0.2 ms), so the sanitizer
    // builds stay within their time with 20000 of them; the reader checks continuously all the while.
    for (int n = 1; n <= 20000; ++n)
    {
        std::fill (values.begin(), values.end(), (float) n);
        exchange.publish (values.data(), 1024);
    }

    done = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_FLOAT_EQ (exchange.acquire()[512], 20000.0f);
}
