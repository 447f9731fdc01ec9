#include "NodeArray.h"

namespace kelvo
{
    juce::var nodesToVar (const CurveNodes& nodes)
    {
        juce::Array<juce::var> outer;

        for (const auto& n : nodes)
            outer.add (juce::Array<juce::var> { (double) n.x, (double) n.y, (double) n.inX,
                                                (double) n.inY, (double) n.outX, (double) n.outY });

        return outer;
    }

    juce::String nodesToJson (const CurveNodes& nodes)
    {
        return juce::JSON::toString (nodesToVar (nodes), false, 15);
    }

    CurveNodes nodesFromVar (const juce::var& array)
    {
        CurveNodes nodes;
        const auto* elements = array.getArray();

        if (elements == nullptr)
            return nodes;

        for (const auto& element : *elements)
        {
            const auto* values = element.getArray();

            if (values == nullptr || values->size() < 6)
                continue;

            auto f = [values] (int i) { return static_cast<float> (static_cast<double> (values->getReference (i))); };
            nodes.push_back ({ f (0), f (1), f (2), f (3), f (4), f (5) });
        }

        return nodes;
    }
} // namespace kelvo
