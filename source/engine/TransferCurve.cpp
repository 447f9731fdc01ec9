#include "TransferCurve.h"

#include <algorithm>
#include <cmath>

namespace kelvo
{
    namespace
    {
        // NaN (from infinite handles: 0 * inf) reads as 0, so sorting always sees ordered values.
        float clamp01 (float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

        void sortByX (CurveNodes& nodes)
        {
            std::stable_sort (nodes.begin(), nodes.end(),
                              [] (const TransferCurveNode& a, const TransferCurveNode& b) { return a.x < b.x; });
        }
    } // namespace

    void normaliseCurveNodes (CurveNodes& nodes)
    {
        // A node with a non-finite value has no place on the curve (and would break the sort below).
        nodes.erase (std::remove_if (nodes.begin(), nodes.end(),
                                     [] (const TransferCurveNode& node) {
                                         for (auto v : { node.x, node.y, node.inX, node.inY, node.outX, node.outY })
                                             if (! std::isfinite (v))
                                                 return true;
                                         return false;
                                     }),
                     nodes.end());

        if (nodes.size() < 2)
            return;

        // Sorting before pinning the ends makes the leftmost node the one at x = 0 even for a list that
        // arrives out of order (a hand-edited preset, say).
        sortByX (nodes);

        // More nodes than fit between 0 and 1 at the closest spacing cannot all fan out: keep, left to
        // right, each interior node that sits far enough from the last one kept and from the end. What is
        // left always fits, so the passes below keep every rule.
        if (nodes.size() > (size_t) maxCurveNodes)
        {
            size_t kept = 1;

            for (size_t i = 1; i + 1 < nodes.size(); ++i)
            {
                const auto x = nodes[i].x;

                const auto lastKept = kept == 1 ? 0.0f : nodes[kept - 1].x; // the first one goes to x 0

                if (x >= lastKept + minCurveNodeSpacing && x <= 1.0f - minCurveNodeSpacing)
                    nodes[kept++] = nodes[i];
            }

            nodes[kept++] = nodes.back();
            nodes.resize (kept);
        }

        const auto n = nodes.size();

        auto& first = nodes.front();
        first.x = 0.0f;
        first.y = clamp01 (first.y);

        auto& last = nodes.back();
        last.x = 1.0f;
        last.y = clamp01 (last.y);

        // Left to right, each node is kept inside the gap its settled left neighbour and its right neighbour
        // leave; where that gap is too narrow the left bound wins, so several nodes at one x fan out to the
        // right instead of staying stacked.
        for (size_t i = 1; i + 1 < n; ++i)
        {
            auto& node = nodes[i];
            const auto lo = nodes[i - 1].x + minCurveNodeSpacing;
            node.x = std::max (lo, std::min (nodes[i + 1].x - minCurveNodeSpacing, node.x));
            node.y = clamp01 (node.y);
        }

        // Fanning out can push the rightmost interior nodes onto the last one; pull them back from there.
        for (size_t i = n - 1; i-- > 1;)
            nodes[i].x = std::min (nodes[i].x, nodes[i + 1].x - minCurveNodeSpacing);

        for (size_t i = 0; i < n; ++i)
        {
            auto& node = nodes[i];

            if (i == 0)
                node.inX = node.x;
            else
                node.inX = nodes[i - 1].x > node.inX ? nodes[i - 1].x : std::min (node.x, node.inX);

            if (i == n - 1)
                node.outX = node.x;
            else
                node.outX = node.x > node.outX ? node.x : std::min (nodes[i + 1].x, node.outX);

            node.inY = clamp01 (node.inY);
            node.outY = clamp01 (node.outY);
        }
    }

    CurveNodes defaultCurve()
    {
        return { { 0.0f, 0.0f, 0.0f, 0.0f, 0.33f, 0.0f },
                 { 1.0f, 1.0f, 0.66f, 1.0f, 1.0f, 1.0f } };
    }

    void buildCurveTable (const CurveNodes& nodes, float* table, int tableSize, int samplesPerSegment)
    {
        if (table == nullptr || tableSize <= 0)
            return;

        const auto denominator = static_cast<float> (std::max (1, tableSize - 1));

        if (nodes.size() < 2)
        {
            for (int i = 0; i < tableSize; ++i)
                table[i] = static_cast<float> (i) / denominator;
            return;
        }

        const auto steps = std::clamp (samplesPerSegment, 16, 4096);

        struct Point
        {
            float x, y;
        };
        std::vector<Point> points;
        points.reserve ((nodes.size() - 1) * static_cast<size_t> (steps + 1));

        for (size_t i = 1; i < nodes.size(); ++i)
        {
            const auto& a = nodes[i - 1];
            const auto& b = nodes[i];

            for (int k = 0; k <= steps; ++k)
            {
                // B(u) = v^3 A + 3 v^2 u A.out + 3 v u^2 B.in + u^3 B
                const auto u = static_cast<float> (k) / static_cast<float> (steps);
                const auto v = 1.0f - u;
                const auto w0 = v * v * v, w1 = 3.0f * v * v * u, w2 = 3.0f * v * u * u, w3 = u * u * u;
                const auto px = w0 * a.x + w1 * a.outX + w2 * b.inX + w3 * b.x;
                const auto py = w0 * a.y + w1 * a.outY + w2 * b.inY + w3 * b.y;
                points.push_back ({ clamp01 (px), clamp01 (py) });
            }
        }

        // Sorting by x keeps the table single-valued whatever order the nodes come in.
        std::sort (points.begin(), points.end(), [] (const Point& l, const Point& r) { return l.x < r.x; });

        const auto count = points.size();
        size_t c = 0;

        for (int j = 0; j < tableSize; ++j)
        {
            const auto t = static_cast<float> (j) / denominator;

            while (c + 1 < count && t > points[c + 1].x)
                ++c;

            const auto n = std::min (c + 1, count - 1);
            const auto d = points[n].x - points[c].x;
            float value;

            if (d > 1.0e-6f)
            {
                const auto f = std::clamp ((t - points[c].x) / d, 0.0f, 1.0f);
                value = points[c].y + (points[n].y - points[c].y) * f;
            }
            else
            {
                value = std::max (points[c].y, points[n].y);
            }

            table[j] = std::clamp (value, 0.0f, 1.0f);
        }
    }
} // namespace kelvo
