/*
 * Fixes the parameter contract a host sees: order, IDs, names, version hints, automation flags,
 * defaults and default texts. It also covers the conversions between values and texts, a
 * not-a-number value from a host, the truncated per-cent text, value snapping and the attack skew.
 * The processor-level tests check that the tail length follows three time parameters, which bus
 * layouts are accepted, the program handling and the MIDI and editor flags. Each test builds its
 * own processor, so no state carries over between them.
 */
#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    struct ParamCase
    {
        const char* id;
        const char* name;
        float defaultValue;
        const char* defaultText;
        bool automatable;
        // Compared with getVersionHint; the limiter parameters use 1, Quality 2 and Auto Gain 3.
        int versionHint;
    };

    // The host-visible contract, in host order.
    const ParamCase paramCases[] = {
        { kelvo::ids::detectorMode, "Detector Mode", 0.0f, "Peak", true, 0 },
        { kelvo::ids::sidechainEnabled, "Sidechain", 0.0f, "Off", true, 0 },
        { kelvo::ids::attackMs, "Attack", 10.0f, "10.0 ms", true, 0 },
        { kelvo::ids::releaseMs, "Release", 300.0f, "300.0 ms", true, 0 },
        { kelvo::ids::inputMinDb, "Input Min", -60.0f, "-60.0 dB", true, 0 },
        { kelvo::ids::inputMaxDb, "Input Max", 0.0f, "0.0 dB", true, 0 },
        { kelvo::ids::driveMode, "Drive Mode", 0.0f, "Tanh (Warm)", true, 0 },
        { kelvo::ids::driveMin, "Min Drive", 1.0f, "1.0x", true, 0 },
        { kelvo::ids::driveMax, "Max Drive", 20.0f, "20.0x", true, 0 },
        { kelvo::ids::distortionShape, "Shape", 0.5f, "50 %", true, 0 },
        { kelvo::ids::distortionBias, "Bias", 0.0f, "0.00", true, 0 },
        { kelvo::ids::bitDepth, "Bit Depth", 8.0f, "8 bit", true, 0 },
        { kelvo::ids::foldAmount, "Fold Amount", 1.0f, "1x", true, 0 },
        { kelvo::ids::dryWetPct, "Dry/Wet", 100.0f, "100.0 %", true, 0 },
        { kelvo::ids::outputGainDb, "Output Gain", 0.0f, "0.0 dB", true, 0 },
        { kelvo::ids::lookaheadMs, "Lookahead", 0.0f, "0.0 ms", true, 0 },
        { kelvo::ids::triggerDelaySec, "Trigger Delay", 0.0f, "0.000 s", true, 0 },
        { kelvo::ids::limiterEnabled, "Limiter", 1.0f, "On", false, 1 },
        { kelvo::ids::limiterThresholdDb, "Limiter Threshold", -0.1f, "-0.1 dB", false, 1 },
        { kelvo::ids::quality, "Quality", 0.0f, "Standard", true, 2 },
        { kelvo::ids::autoGain, "Auto Gain", 0.0f, "Off", true, 3 },
    };

    juce::RangedAudioParameter& param (KelvoTorvicAudioProcessor& p, const char* id)
    {
        auto* r = p.parameters.getParameter (id);
        EXPECT_NE (r, nullptr) << id;
        return *r;
    }
} // namespace

TEST (Parameters, OrderNamesDefaultsAndFlags)
{
    KelvoTorvicAudioProcessor processor;
    const auto& all = processor.getParameters();
    // The count must match exactly, so each new parameter needs a row in paramCases at its host
    // position.
    ASSERT_EQ (all.size(), (int) std::size (paramCases));

    for (int i = 0; i < all.size(); ++i)
    {
        const auto& c = paramCases[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (c.id);
        EXPECT_EQ (p->getParameterID(), c.id);
        EXPECT_EQ (p->getName (100), c.name);
        EXPECT_EQ (p->getVersionHint(), c.versionHint);
        EXPECT_EQ (p->isAutomatable(), c.automatable);
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getLabel(), "");
        // Both the default and the current value are checked, so a new processor must also start
        // at its default.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), c.defaultValue);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValue()), c.defaultValue);
        EXPECT_EQ (p->getCurrentValueAsText(), c.defaultText);
    }
}

TEST (Parameters, ValueToText)
{
    KelvoTorvicAudioProcessor processor;

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };

    const Case cases[] = {
        { kelvo::ids::distortionShape, 1.0f, "100 %" },
        { kelvo::ids::distortionShape, 0.0f, "0 %" },
        { kelvo::ids::triggerDelaySec, 0.25f, "0.250 s" },
        { kelvo::ids::distortionBias, -0.5f, "-0.50" },
        { kelvo::ids::sidechainEnabled, 1.0f, "On" },
        { kelvo::ids::driveMode, 9.0f, "Custom Curve" },
        { kelvo::ids::detectorMode, 1.0f, "RMS" },
        { kelvo::ids::outputGainDb, -24.0f, "-24.0 dB" },
        { kelvo::ids::foldAmount, 8.0f, "8x" },
        { kelvo::ids::bitDepth, 16.0f, "16 bit" },
    };

    for (const auto& c : cases)
    {
        auto& p = param (processor, c.id);
        // getText takes the normalised value, so each plain value is converted with convertTo0to1
        // first.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 0), c.text) << c.id << " " << c.value;
    }
}

// A careless host's value that is not a number: the parameter reads as its default, in its value and its
// text, as the audio reads it. JUCE keeps a whole number's or a switch's value that is not a number in a
// form of its own; there the text must at least be one the parameter can take.
TEST (Parameters, ValuesThatAreNotNumbersReadAsTheDefault)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // These are the texts a choice, bool or int parameter may show for NaN instead of its default
    // text.
    const juce::StringArray legalTexts { "1 bit", "1x", "Off", "On" };

    for (const auto& c : paramCases)
    {
        KelvoTorvicAudioProcessor processor;
        auto& p = param (processor, c.id);
        // Only float parameters are held to the full rule; for the others, JUCE keeps the NaN in
        // its own form.
        const auto isFloat = dynamic_cast<juce::AudioParameterFloat*> (&p) != nullptr;

        if (isFloat)
            EXPECT_EQ (p.getText (nan, 0), c.defaultText) << c.id;
        else
            EXPECT_TRUE (p.getText (nan, 0) == c.defaultText || legalTexts.contains (p.getText (nan, 0))) << c.id << ": " << p.getText (nan, 0);

        // After NaN is set, the value, the raw value the audio reads and the text are checked only
        // for float parameters.
        p.setValueNotifyingHost (nan);
        if (isFloat)
        {
            EXPECT_EQ (p.getValue(), p.getDefaultValue()) << c.id;
            EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (c.id)->load(), c.defaultValue) << c.id;
            EXPECT_EQ (p.getCurrentValueAsText(), c.defaultText) << c.id;
        }
    }
}

TEST (Parameters, ShapePercentIsTruncated)
{
    EXPECT_EQ (kelvo::text::percent (0.53f), "52 %"); // 0.53f * 100 is 52.999996 in single precision
    EXPECT_EQ (kelvo::text::percent (0.5f), "50 %");
    // 0.999 is 99.9 %, which truncates to 99 rather than rounding to 100.
    EXPECT_EQ (kelvo::text::percent (0.999f), "99 %");
}

TEST (Parameters, TextToValueAndSnapping)
{
    KelvoTorvicAudioProcessor processor;
    auto& side = param (processor, kelvo::ids::sidechainEnabled);

    // Each of these five texts reads as on, and the three below read as off.
    for (auto* on : { "1", "ON", "on", "On", "Monitor" })
        EXPECT_EQ (side.getValueForText (on), 1.0f) << on;
    for (auto* off : { "0", "Off", "" })
        EXPECT_EQ (side.getValueForText (off), 0.0f) << off;

    auto& attack = param (processor, kelvo::ids::attackMs);
    EXPECT_NEAR (attack.convertFrom0to1 (attack.getValueForText ("25.5 ms")), 25.5f, 1.0e-4f);

    auto& delay = param (processor, kelvo::ids::triggerDelaySec);
    // The trigger delay snaps to 0.001 s, so 0.12345 reads back as 0.123. The lookahead below
    // snaps to 0.1 ms, so 12.34 reads back as 12.3.
    EXPECT_NEAR (delay.convertFrom0to1 (delay.convertTo0to1 (0.12345f)), 0.123f, 1.0e-6f);

    auto& lookahead = param (processor, kelvo::ids::lookaheadMs);
    EXPECT_NEAR (lookahead.convertFrom0to1 (lookahead.convertTo0to1 (12.34f)), 12.3f, 1.0e-4f);

    auto& mode = param (processor, kelvo::ids::driveMode);
    // The choice text maps back to its index; Bit Crush is choice 6 of Drive Mode.
    EXPECT_EQ (mode.convertFrom0to1 (mode.getValueForText ("Bit Crush")), 6.0f);

    // The Shape shows 0..1 in per cent, and is typed so: what a value box shows reads back as itself.
    auto& shape = param (processor, kelvo::ids::distortionShape);
    // A bare number and one with a per-cent sign both read as per cent, and 250 clamps to 1.0.
    for (auto [typed, value] : { std::pair { "50", 0.5f }, { "50 %", 0.5f }, { "7%", 0.07f }, { "100 %", 1.0f }, { "0", 0.0f }, { "250", 1.0f } })
        EXPECT_NEAR (shape.convertFrom0to1 (shape.getValueForText (typed)), value, 1.0e-6f) << typed;
    // The getText output is fed back through getValueForText to check that a shown value reads
    // back as itself.
    for (auto value : { 0.0f, 0.28f, 0.5f, 1.0f })
        EXPECT_NEAR (shape.getValueForText (shape.getText (value, 64)), value, 1.0e-6f) << value;
}

TEST (Parameters, SkewGivesTheLowEndMoreTravel)
{
    KelvoTorvicAudioProcessor processor;
    // normalised = proportion ^ skew
    auto& attack = param (processor, kelvo::ids::attackMs);
    // The proportion is 99.9 / 1999.9, about 0.05. Raised to 0.35 it gives about 0.35, so 100 ms
    // sits at about 35 % of the travel while being only 5 % of the range.
    const auto proportion = (100.0f - 0.1f) / (2000.0f - 0.1f);
    EXPECT_NEAR (attack.convertTo0to1 (100.0f), std::pow (proportion, 0.35f), 1.0e-4f);
}

TEST (Processor, TailLengthFollowsParameters)
{
    KelvoTorvicAudioProcessor processor;
    // The 0.3 s default is the 300 ms default release, with no lookahead and no trigger delay.
    EXPECT_NEAR (processor.getTailLengthSeconds(), 0.3, 1.0e-9);

    auto set = [&] (const char* id, float v) { auto& p = param (processor, id); p.setValueNotifyingHost (p.convertTo0to1 (v)); };
    set (kelvo::ids::lookaheadMs, 500.0f);
    set (kelvo::ids::triggerDelaySec, 10.0f);
    set (kelvo::ids::releaseMs, 5000.0f);
    // 15.5 s is the 500 ms lookahead, the 10 s trigger delay and the 5 s release added together.
    EXPECT_NEAR (processor.getTailLengthSeconds(), 15.5, 1.0e-6);
}

TEST (Processor, BusLayouts)
{
    KelvoTorvicAudioProcessor processor;
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set in, side, out;
        bool accepted;
    };

    // Accepted layouts have mono or stereo in with the same set out, and a disabled, mono or
    // stereo sidechain; mono in to stereo out and any 5.1 bus are refused.
    const Case cases[] = {
        { Set::stereo(), Set::disabled(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), Set::mono(), true },
        { Set::stereo(), Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::disabled(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = { c.in, c.side };
        layout.outputBuses = { c.out };
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " / " << c.side.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, ProgramsAndMidi)
{
    KelvoTorvicAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Kelvo Torvic");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // An index one past the last program is ignored, so the current program stays at 0.
    processor.setCurrentProgram (processor.getNumPrograms());
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
}
