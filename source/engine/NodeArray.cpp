/*
 * Converts curve node lists to and from JSON arrays of six numbers per node. Writing goes from
 * nodesToVar to JSON text. Reading goes through the guarded JSON parser and then readNodes, which
 * nodesFromVar and nodesFromJson share; it checks each element and counts the ones it drops.
 * nodesFromJson writes its output list only when it succeeds.
 */
#include "NodeArray.h"
#include "GuardedReader.h"

#include <cmath>
#include <limits>

namespace kelvo
{
    juce::var nodesToVar (const CurveNodes& nodes)
    {
        juce::Array<juce::var> outer;

        // Each node becomes one six-number array in x, y, inX, inY, outX, outY order, the same
        // order readNodes reads back.
        for (const auto& n : nodes)
            outer.add (juce::Array<juce::var> { (double) n.x, (double) n.y, (double) n.inX,
                                                (double) n.inY, (double) n.outX, (double) n.outY });

        return outer;
    }

    juce::String nodesToJson (const CurveNodes& nodes)
    {
        return juce::JSON::toString (nodesToVar (nodes), false, 15);
    }

    namespace
    {
        // Appends to nodes rather than replacing it, and resets dropped first; a var that is not
        // an array adds nothing and drops nothing.
        void readNodes (const juce::var& array, CurveNodes& nodes, int& dropped)
        {
            dropped = 0;

            if (const auto* elements = array.getArray())
            {
                for (const auto& element : *elements)
                {
                    const auto* values = element.getArray();

                    if (values == nullptr || values->size() < 6)
                    {
                        ++dropped;
                        continue;
                    }

                    float f[6];
                    bool finite = true;

                    for (int i = 0; i < 6; ++i)
                    {
                        // Only numbers: a string would go through JUCE's own number parser, which
                        // overflows on long exponents. Checked in double: narrowing a number beyond
                        // float range is undefined.
                        const auto& value = values->getReference (i);
                        const auto number = value.isDouble() || value.isInt() || value.isInt64();
                        const auto d = number ? static_cast<double> (value) : 0.0;
                        // A comparison with NaN is false, so NaN and both infinities fail here, as
                        // does any magnitude beyond the largest float: 1e39 is dropped, 3e38 kept.
                        const auto usable = number && std::abs (d) <= (double) std::numeric_limits<float>::max();
                        f[i] = usable ? static_cast<float> (d) : 0.0f;
                        // One unusable number drops the whole node, not just that value.
                        finite = finite && usable;
                    }

                    if (! finite)
                    {
                        ++dropped;
                        continue;
                    }

                    nodes.push_back ({ f[0], f[1], f[2], f[3], f[4], f[5] });
                }
            }

            // An earlier version could save more nodes than a curve may have: such a list is cleaned
            // down to a curve instead of being lost.
            if (nodes.size() > (size_t) maxCurveNodes)
                normaliseCurveNodes (nodes);
        }
    } // namespace

    CurveNodes nodesFromVar (const juce::var& array, int* skipped)
    {
        CurveNodes nodes;
        int dropped = 0;
        readNodes (array, nodes, dropped);

        if (skipped != nullptr)
            *skipped = dropped;

        return nodes;
    }

    juce::Result nodesFromJson (const juce::String& text, CurveNodes& nodes, int* skipped)
    {
        juce::var json;

        // The guarded parse runs first, so oversized or too deeply nested input, or input with
        // text after its root value, fails before any node is read.
        if (auto r = parseJsonGuarded (text, nodeArrayLimits, json); r.failed())
            return juce::Result::fail ("is not a node array: " + r.getErrorMessage());

        const auto* elements = json.getArray();

        if (elements == nullptr)
            return juce::Result::fail ("must hold a JSON array of nodes, [[x, y, inX, inY, outX, outY], ...]");

        // Read into a local list so nodes changes only on success; skipped is still set when the
        // list turns out too short.
        CurveNodes read;
        int dropped = 0;
        readNodes (json, read, dropped);

        if (skipped != nullptr)
            *skipped = dropped;

        // Counted after any normalising, so it is the number of usable nodes that must reach two.
        if (read.size() < 2)
            return juce::Result::fail ("has " + juce::String ((int) read.size()) + " usable node(s); a curve needs at least two [x, y, inX, inY, outX, outY] arrays");

        nodes = std::move (read);
        return juce::Result::ok();
    }
} // namespace kelvo
