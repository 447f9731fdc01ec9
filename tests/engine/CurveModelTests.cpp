/*
 * Checks that a node list ends up as the same cleaned node list and the same active lookup table
 * whichever way it reaches the processor: applied directly, restored from a state, saved and
 * restored again, or read from a preset file. It also checks that preparing and opening or closing
 * the editor leave that table and the audio unchanged. A fresh processor saves the default curve,
 * and lists that cannot be used are refused without touching the current curve. The state helper
 * builds a bare Parameters element, so only the curve attribute is restored.
 */
#include "ProcessorHarness.h"
#include "engine/NodeArray.h"
#include "presets/CurvePresetStore.h"

#include <gtest/gtest.h>

using namespace kelvo;

namespace
{
    // Out of order, ends off 0 and 1, values and handles outside their bounds: what Randomize or a
    // hand-written file can hold.
    const CurveNodes uncleaned { { 0.6f, 0.7f, 0.9f, 0.7f, 0.2f, 0.7f },
                                 { -0.1f, 1.3f, 0.3f, 0.1f, 0.8f, -0.2f },
                                 { 1.2f, 0.2f, 0.4f, 0.2f, 1.5f, 0.2f } };

    // Copies exactly curveTableSize floats from the processor's active table pointer, so two
    // tables can be compared with operator==.
    std::vector<float> activeTable (const KelvoTorvicAudioProcessor& p)
    {
        const auto* t = p.getActiveCurveTable();
        return { t, t + curveTableSize };
    }

    // The state holds only the curveNodes attribute and no PARAM children, so a restore from it
    // can change nothing but the curve.
    juce::MemoryBlock stateWithNodes (const juce::String& json)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<Parameters curveNodes='" + json + "'/>"), block);
        return block;
    }
} // namespace

// The expected table is built from the normalised copy with the processor's own curveTableSize and
// curveSamplesPerSegment, so each path must both clean the list and build from it.
TEST (CurveModel, EveryWayACurveArrivesGivesTheSameTable)
{
    auto cleaned = uncleaned;
    normaliseCurveNodes (cleaned);
    std::vector<float> expected ((size_t) curveTableSize);
    buildCurveTable (cleaned, expected.data(), curveTableSize, curveSamplesPerSegment);

    auto expectCurve = [&] (const KelvoTorvicAudioProcessor& p, const char* way) {
        EXPECT_EQ (p.getCurveNodes(), cleaned) << way;
        EXPECT_EQ (activeTable (p), expected) << way;
    };

    KelvoTorvicAudioProcessor direct;
    ASSERT_TRUE (direct.applyCurve (uncleaned));
    expectCurve (direct, "applyCurve");

    KelvoTorvicAudioProcessor restored;
    const auto blob = stateWithNodes (nodesToJson (uncleaned));
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    expectCurve (restored, "state restore");

    KelvoTorvicAudioProcessor roundTrip;
    juce::MemoryBlock saved;
    direct.getStateInformation (saved);
    roundTrip.setStateInformation (saved.getData(), (int) saved.getSize());
    expectCurve (roundTrip, "saved and restored");

    const auto presets = parsePresetText ("{\"slots\": [{\"name\": \"a\", \"nodes\": " + nodesToJson (uncleaned) + "}]}");
    ASSERT_TRUE (presets.has_value());
    KelvoTorvicAudioProcessor fromPreset;
    fromPreset.applyCurve ((*presets)[0].nodes);
    expectCurve (fromPreset, "preset file");

    // Preparing keeps the curve, and so does opening and closing the window: a processor whose window was
    // open sounds exactly like one whose window never was.
    ProcessorHarness opened, neverOpened;
    // Both harnesses get the same state and are prepared the same way, so the editor is the only
    // difference between them.
    for (auto* h : { &opened, &neverOpened })
    {
        h->processor.setStateInformation (blob.getData(), (int) blob.getSize());
        h->prepare();
    }
    expectCurve (opened.processor, "after prepareToPlay");

    std::unique_ptr<juce::AudioProcessorEditor> editor (opened.processor.createEditor());
    // Running the message loop for 50 ms gives the new editor's queued messages time to be handled
    // before the curve is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    expectCurve (opened.processor, "with the window open");
    const auto in = ProcessorHarness::sine (200.0f, 0.3f, 4800);
    const auto whileOpen = opened.run (in);
    // editorBeingDeleted is called before the editor is destroyed, in the order a host uses.
    opened.processor.editorBeingDeleted (editor.get());
    editor.reset();
    expectCurve (opened.processor, "after the window closed");

    // The outputs must match sample for sample, not just within a tolerance.
    EXPECT_EQ (whileOpen, neverOpened.run (in));
}

TEST (CurveModel, ANewProcessorSavesTheDefaultCurve)
{
    KelvoTorvicAudioProcessor p;
    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // The curveNodes attribute holds the node list as JSON, which nodesFromVar reads back.
    EXPECT_EQ (nodesFromVar (juce::JSON::parse (xml->getStringAttribute ("curveNodes"))), defaultCurve());
}

TEST (CurveModel, UnusableListsChangeNothing)
{
    KelvoTorvicAudioProcessor p;
    const auto table = activeTable (p);
    const auto inf = std::numeric_limits<float>::infinity();

    // An empty list, a single node, and two nodes where one y is infinite: each applyCurve returns
    // false, and the default nodes and their table stay as they were.
    for (const auto& nodes : { CurveNodes {}, CurveNodes { { 0, 0, 0, 0, 1, 1 } },
                               CurveNodes { { 0, 0, 0, 0, 1, 1 }, { 1, inf, 1, 1, 1, 1 } } })
    {
        EXPECT_FALSE (p.applyCurve (nodes));
        EXPECT_EQ (p.getCurveNodes(), defaultCurve());
        EXPECT_EQ (activeTable (p), table);
    }
}
