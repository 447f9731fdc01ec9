#include "ProcessorHarness.h"
#include "engine/FactoryPrograms.h"

#include <set>

#include <gtest/gtest.h>

using namespace kelvo;

namespace
{
    float valueOf (KelvoTorvicAudioProcessor& p, const juce::String& id)
    {
        return p.parameters.getRawParameterValue (id)->load();
    }

    void expectEveryDefault (KelvoTorvicAudioProcessor& p)
    {
        for (auto* param : p.getParameters())
            EXPECT_EQ (param->getValue(), param->getDefaultValue()) << param->getName (100);
        EXPECT_EQ (p.getCurveNodes(), defaultCurve());
    }
} // namespace

// Each program is its table: every listed ID is a parameter that takes the listed value exactly (a
// misspelt ID or a value off the parameter's grid would silently give something else), everything
// unlisted is at its default, and the curve is the program's.
TEST (FactoryPrograms, EachSetsExactlyItsValuesAndCurve)
{
    const auto& programs = getFactoryPrograms();
    ASSERT_GE (programs.size(), 13u);
    EXPECT_EQ (programs[0].name, "Default");

    std::set<juce::String> names;

    for (int i = 0; i < (int) programs.size(); ++i)
    {
        const auto& program = programs[(size_t) i];
        SCOPED_TRACE (program.name.toStdString());
        EXPECT_TRUE (names.insert (program.name).second) << "name used twice";

        KelvoTorvicAudioProcessor p;
        p.setCurrentProgram (i);
        EXPECT_EQ (p.getCurrentProgram(), i);
        EXPECT_EQ (p.getProgramName (i), program.name);

        std::set<juce::String> listed;
        for (const auto& [id, value] : program.values)
        {
            auto* param = p.parameters.getParameter (id);
            ASSERT_NE (param, nullptr) << id;
            EXPECT_TRUE (listed.insert (id).second) << id << " listed twice";
            EXPECT_NEAR (valueOf (p, id), value, 1.0e-4f) << id;
        }

        for (auto* param : p.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
                if (listed.count (withId->paramID) == 0)
                {
                    EXPECT_EQ (param->getValue(), param->getDefaultValue()) << withId->paramID;
                }

        EXPECT_EQ (p.getCurveNodes(), program.curve);
        EXPECT_GE (program.curve.size(), 2u);
    }
}

// "Default" is the plug-in as it starts, whatever was loaded or changed before.
TEST (FactoryPrograms, DefaultRestoresEveryDefault)
{
    KelvoTorvicAudioProcessor p;
    p.setCurrentProgram (5);
    p.applyCurveEdit ({ { 0, 0.7f, 0, 0.7f, 0.3f, 0.7f }, { 1, 0.1f, 0.7f, 0.1f, 1, 0.1f } }, true);
    p.parameters.getParameter (ids::quality)->setValueNotifyingHost (1.0f);

    p.setCurrentProgram (0);
    expectEveryDefault (p);

    KelvoTorvicAudioProcessor fresh;
    expectEveryDefault (fresh);
}

// Choosing a program is a user action on the curve: one undo step, and the earlier history stays.
TEST (FactoryPrograms, ChoosingOneIsOneCurveUndoStep)
{
    const CurveNodes edited { { 0, 0.2f, 0, 0.2f, 0.3f, 0.2f }, { 1, 0.9f, 0.7f, 0.9f, 1, 0.9f } };
    KelvoTorvicAudioProcessor p;
    p.applyCurveEdit (edited, true);

    p.setCurrentProgram (2);
    EXPECT_EQ (p.getCurveNodes(), getFactoryPrograms()[2].curve);

    ASSERT_TRUE (p.undoCurveEdit());
    EXPECT_EQ (p.getCurveNodes(), edited);
    ASSERT_TRUE (p.undoCurveEdit());
    EXPECT_EQ (p.getCurveNodes(), defaultCurve());
    ASSERT_TRUE (p.redoCurveEdit());
    ASSERT_TRUE (p.redoCurveEdit());
    EXPECT_EQ (p.getCurveNodes(), getFactoryPrograms()[2].curve);

    // A host's restore still starts a fresh history.
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (p.canUndoCurveEdit());
}
