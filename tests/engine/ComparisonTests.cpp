// A/B: the processor's two complete settings, switched, copied, undone and saved.
#include "ProcessorHarness.h"
#include "engine/NodeArray.h"

#include <gtest/gtest.h>

#include <set>

using namespace kelvo;
namespace ids = kelvo::ids;

namespace
{
    const CurveNodes threeNodes { { 0, 0.1f, 0, 0.1f, 0.2f, 0.1f }, { 0.5f, 0.9f, 0.4f, 0.9f, 0.6f, 0.9f }, { 1, 0.2f, 0.9f, 0.2f, 1, 0.2f } };

    void set (KelvoTorvicAudioProcessor& p, const char* id, float value)
    {
        auto* parameter = p.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float get (KelvoTorvicAudioProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

    // What a host hears: every parameter change, and whether each came inside a gesture.
    struct HostView : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            changed.insert (index);
            outsideGesture += open.count (index) == 0 ? 1 : 0;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { open.insert (index); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { open.erase (index); }

        std::set<int> changed, open;
        int outsideGesture = 0;
    };

    int indexOf (KelvoTorvicAudioProcessor& p, const char* id)
    {
        return p.parameters.getParameter (id)->getParameterIndex();
    }

    // A: attack 50 ms and three nodes; B: Hard Clip at 30 % mix with the default curve; B active.
    void setUpBothSettings (KelvoTorvicAudioProcessor& p)
    {
        set (p, ids::attackMs, 50.0f);
        p.applyCurve (threeNodes);
        p.selectSettings (1);
        set (p, ids::attackMs, 10.0f);
        set (p, ids::driveMode, 3.0f);
        set (p, ids::dryWetPct, 30.0f);
        p.applyCurve (defaultCurve());
    }

    void expectSettingsA (KelvoTorvicAudioProcessor& p)
    {
        EXPECT_EQ (p.getActiveSettings(), 0);
        EXPECT_NEAR (get (p, ids::attackMs), 50.0f, 0.01f);
        EXPECT_EQ (get (p, ids::driveMode), 0.0f);
        EXPECT_EQ (get (p, ids::dryWetPct), 100.0f);
        EXPECT_EQ (p.getCurveNodes(), threeNodes);
    }

    void expectSettingsB (KelvoTorvicAudioProcessor& p)
    {
        EXPECT_EQ (p.getActiveSettings(), 1);
        EXPECT_NEAR (get (p, ids::attackMs), 10.0f, 0.01f);
        EXPECT_EQ (get (p, ids::driveMode), 3.0f);
        EXPECT_NEAR (get (p, ids::dryWetPct), 30.0f, 0.01f);
        EXPECT_EQ (p.getCurveNodes(), defaultCurve());
    }
} // namespace

// B starts as the plug-in started; each switch brings back every parameter and the curve of the other, tells the host of each
// changed parameter inside a gesture, and is one undo step.
TEST (ABSettings, SwitchingSwapsEverythingAsOneUndoStepTheHostHears)
{
    KelvoTorvicAudioProcessor p;
    set (p, ids::attackMs, 50.0f);
    p.applyCurve (threeNodes);

    p.selectSettings (1);
    EXPECT_EQ (p.getActiveSettings(), 1);
    EXPECT_NEAR (get (p, ids::attackMs), 10.0f, 0.01f) << "a fresh B is the plug-in as it started";
    EXPECT_EQ (p.getCurveNodes(), defaultCurve());

    set (p, ids::driveMode, 3.0f);
    set (p, ids::dryWetPct, 30.0f);

    HostView host;
    p.addListener (&host);
    p.selectSettings (0);
    p.removeListener (&host);
    expectSettingsA (p);
    EXPECT_EQ (host.changed, (std::set<int> { indexOf (p, ids::attackMs), indexOf (p, ids::driveMode), indexOf (p, ids::dryWetPct) }));
    EXPECT_EQ (host.outsideGesture, 0);

    p.selectSettings (0); // already active: nothing, no undo step
    ASSERT_TRUE (p.undoCurveEdit());
    expectSettingsB (p);
    ASSERT_TRUE (p.redoCurveEdit());
    expectSettingsA (p);
    p.selectSettings (1);
    expectSettingsB (p);
}

// The copy puts the active settings over the other ones, in either direction, and can be undone.
TEST (ABSettings, CopyOverwritesTheOtherAndCanBeUndone)
{
    KelvoTorvicAudioProcessor p;
    setUpBothSettings (p);

    p.copySettingsToOther(); // B to A
    p.selectSettings (0);
    EXPECT_EQ (get (p, ids::driveMode), 3.0f);
    EXPECT_EQ (p.getCurveNodes(), defaultCurve());

    // Undo the switch, then the copy: A is A again.
    ASSERT_TRUE (p.undoCurveEdit());
    ASSERT_TRUE (p.undoCurveEdit());
    expectSettingsB (p);
    p.selectSettings (0);
    expectSettingsA (p);
}

// Both settings are saved with the active one as the parameters; a state from before A/B loads into A
// with B equal to A, whatever the instance held before.
TEST (ABSettings, StateSavesBothAndAnOlderStateLoadsIntoA)
{
    KelvoTorvicAudioProcessor saved;
    setUpBothSettings (saved);
    juce::MemoryBlock blob;
    saved.getStateInformation (blob);

    KelvoTorvicAudioProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    expectSettingsB (restored);
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (again, blob);
    restored.selectSettings (0);
    expectSettingsA (restored);

    // An older state: parameters and curve only.
    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<Parameters curveNodes='" + nodesToJson (threeNodes) + "'><PARAM id='attackMs' value='50'/></Parameters>"),
                                           older);
    KelvoTorvicAudioProcessor fromOlder;
    setUpBothSettings (fromOlder);
    fromOlder.setStateInformation (older.getData(), (int) older.getSize());
    expectSettingsA (fromOlder);
    fromOlder.selectSettings (1);
    EXPECT_EQ (fromOlder.getActiveSettings(), 1);
    EXPECT_NEAR (get (fromOlder, ids::attackMs), 50.0f, 0.01f);
    EXPECT_EQ (fromOlder.getCurveNodes(), threeNodes);

    // A factory program changes the active settings only.
    KelvoTorvicAudioProcessor withProgram;
    setUpBothSettings (withProgram);
    withProgram.setCurrentProgram (1);
    withProgram.selectSettings (0);
    expectSettingsA (withProgram);
}

// Switching while audio plays passes through the parameters' own smoothing and the shape change's fade:
// no sample jumps further than the louder of the two settings moves on its own.
TEST (ABSettings, SwitchingWhilePlayingHasNoClick)
{
    ProcessorHarness h;
    setUpBothSettings (h.processor);
    set (h.processor, ids::dryWetPct, 100.0f);
    h.processor.selectSettings (0);
    h.prepare (48000.0, 256);
    constexpr int switchAt = 12032;
    h.afterBlock = [&] (int start, int n) {
        if (start + n == switchAt)
            h.processor.selectSettings (1);
    };
    const auto out = h.run (ProcessorHarness::sine (110.0f, 0.3f, 24000))[0];

    auto largestStep = [&] (size_t from, size_t to) {
        auto step = 0.0f;
        for (auto i = from; i < to; ++i)
            step = std::max (step, std::abs (out[i] - out[i - 1]));
        return step;
    };
    const auto steady = std::max (largestStep (4800, switchAt), largestStep (switchAt + 4800, out.size()));
    EXPECT_LE (largestStep (switchAt - 256, switchAt + 4800), 1.05f * steady);
}
