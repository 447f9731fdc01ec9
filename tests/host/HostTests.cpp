// Loads the built VST3 bundle through JUCE's VST3 host, exactly as a DAW does, and checks what a host
// sees. The bundle under test is the one the build produced, or $KELVO_VST3 when set.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "../support/HostStress.h"

#include <gtest/gtest.h>

#include "XErrors.h"

namespace
{
    juce::String bundlePath()
    {
        const auto fromEnv = juce::SystemStats::getEnvironmentVariable ("KELVO_VST3", {});
        return fromEnv.isNotEmpty() ? fromEnv : juce::String (KELVO_VST3_BUNDLE);
    }

    struct LoadedPlugin
    {
        juce::PluginDescription description;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    LoadedPlugin load()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundlePath());

        LoadedPlugin result;
        if (found.isEmpty())
            return result;

        result.description = *found[0];
        juce::String error;
        result.instance = format.createInstanceFromDescription (result.description, 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return result;
    }

    void pumpMessages()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    struct ParamCase
    {
        const char* id;
        const char* name;
        const char* defaultText;
        bool automatable;
    };

    const ParamCase expectedParams[] = {
        { "detectorMode", "Detector Mode", "Peak", true },
        { "sidechainEnabled", "Sidechain", "Off", true },
        { "attackMs", "Attack", "10.0 ms", true },
        { "releaseMs", "Release", "300.0 ms", true },
        { "inputMinDb", "Input Min", "-60.0 dB", true },
        { "inputMaxDb", "Input Max", "0.0 dB", true },
        { "driveMode", "Drive Mode", "Tanh (Warm)", true },
        { "driveMin", "Min Drive", "1.0x", true },
        { "driveMax", "Max Drive", "20.0x", true },
        { "distortionShape", "Shape", "50 %", true },
        { "distortionBias", "Bias", "0.00", true },
        { "bitDepth", "Bit Depth", "8 bit", true },
        { "foldAmount", "Fold Amount", "1x", true },
        { "dryWetPct", "Dry/Wet", "100.0 %", true },
        { "outputGainDb", "Output Gain", "0.0 dB", true },
        { "lookaheadMs", "Lookahead", "0.0 ms", true },
        { "triggerDelaySec", "Trigger Delay", "0.000 s", true },
        { "limiterEnabled", "Limiter", "On", false },
        { "limiterThresholdDb", "Limiter Threshold", "-0.1 dB", false },
        { "quality", "Quality", "Standard", true },
        { "autoGain", "Auto Gain", "Off", true },
    };

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }
} // namespace

TEST (HostedVst3, IdentityAndCategory)
{
    auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr) << "could not load " << bundlePath();

    const auto& d = plugin.description;
    EXPECT_EQ (d.name, "Kelvo Torvic");
    EXPECT_EQ (d.manufacturerName, "KelvoSound");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_TRUE (d.category.contains ("Distortion")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (plugin.instance->getName(), "Kelvo Torvic");
    EXPECT_FALSE (plugin.instance->acceptsMidi());
    EXPECT_FALSE (plugin.instance->producesMidi());

    // The factory programs are the unit's program list; the first is the plug-in as it starts.
    ASSERT_GE (plugin.instance->getNumPrograms(), 13);
    EXPECT_EQ (plugin.instance->getProgramName (0), "Default");
}

TEST (HostedVst3, BusesAndLayouts)
{
    auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);
    auto& p = *plugin.instance;

    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, side, out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), Set::mono(), true },
        { Set::mono(), Set::stereo(), Set::stereo(), false },
        { Set::create5point1(), Set::stereo(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = { c.in, c.side };
        layout.outputBuses = { c.out };
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " / " << c.side.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (HostedVst3, ParametersAsTheHostSeesThem)
{
    auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);

    for (const auto& c : expectedParams)
    {
        SCOPED_TRACE (c.id);
        auto* p = findParameter (*plugin.instance, c.name);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getCurrentValueAsText(), c.defaultText);
        EXPECT_EQ (p->isAutomatable(), c.automatable);
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue());
    }

    // The twenty parameters come first and in order; the wrapper may add its own bypass after them.
    const auto& all = plugin.instance->getParameters();
    ASSERT_GE (all.size(), (int) std::size (expectedParams));
    for (int i = 0; i < (int) std::size (expectedParams); ++i)
        EXPECT_EQ (all[i]->getName (100), expectedParams[i].name);
}

TEST (HostedVst3, TailAndLatencyAfterPrepare)
{
    auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);
    auto& p = *plugin.instance;

    EXPECT_NEAR (p.getTailLengthSeconds(), 0.3, 1.0e-3);

    p.prepareToPlay (48000.0, 512);
    pumpMessages();

    // The latency is the whole part of one 2x polyphase IIR stage's latency.
    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    reference.initProcessing (512);
    EXPECT_EQ (p.getLatencySamples(), (int) reference.getLatencyInSamples());
    EXPECT_GT (p.getLatencySamples(), 0);

    juce::AudioBuffer<float> buffer (4, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

    p.releaseResources();
}

// Prepared blocks longer than the lookahead once overran its lines and corrupted the host's heap.
TEST (HostedVst3, LargePreparedBlocksWithTheLongestLookahead)
{
    auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);
    auto& p = *plugin.instance;
    auto* lookahead = findParameter (p, "Lookahead");
    ASSERT_NE (lookahead, nullptr);
    lookahead->setValue (1.0f); // 500 ms

    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    const auto oversampling = (int) reference.getLatencyInSamples();

    for (auto [rate, block] : { std::pair { 48000.0, 32768 }, std::pair { 44100.0, 65536 }, std::pair { 8000.0, 8192 } })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, block " << block);
        p.prepareToPlay (rate, block);
        pumpMessages();
        EXPECT_EQ (p.getLatencySamples(), oversampling + (int) (float) (rate * 0.5));

        juce::AudioBuffer<float> buffer (p.getTotalNumInputChannels(), block);
        juce::MidiBuffer midi;
        float peak = 0.0f;

        for (int b = 0; b < 4; ++b)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (0.05 * (b * block + i)));

            p.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
                    peak = std::max (peak, std::abs (buffer.getSample (ch, i)));
                }
        }

        EXPECT_GT (peak, 0.1f);
        p.releaseResources();
    }
}

TEST (HostedVst3, SurvivesACarelessHost)
{
    auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);
    const auto report = kelvo::test::stressLikeACarelessHost (*plugin.instance, 42, 2.0);
    EXPECT_TRUE (report.failure.isEmpty()) << report.failure;
    EXPECT_GT (report.blocks, 1000);
    EXPECT_GT (report.peak, 0.1f);
}

TEST (HostedVst3, StateRoundTripIsByteIdentical)
{
    auto first = load();
    ASSERT_NE (first.instance, nullptr);

    const std::pair<const char*, float> changes[] = { { "Attack", 0.3f }, { "Drive Mode", 0.8f }, { "Dry/Wet", 0.25f }, { "Limiter Threshold", 0.5f } };
    for (auto [name, value] : changes)
        if (auto* p = findParameter (*first.instance, name))
            p->setValueNotifyingHost (value);

    juce::MemoryBlock saved;
    first.instance->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second.instance, nullptr);
    second.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    pumpMessages();

    // The host's own copy of a value it set is unsnapped; what the plug-in shows must match.
    for (auto [name, value] : changes)
        EXPECT_EQ (findParameter (*second.instance, name)->getCurrentValueAsText(),
                   findParameter (*first.instance, name)->getCurrentValueAsText())
            << name;

    juce::MemoryBlock again;
    second.instance->getStateInformation (again);
    EXPECT_EQ (again, saved);

    // Garbage from a broken project changes nothing.
    juce::MemoryBlock garbage (333, true);
    second.instance->setStateInformation (garbage.getData(), (int) garbage.getSize());
    juce::MemoryBlock afterGarbage;
    second.instance->getStateInformation (afterGarbage);
    EXPECT_EQ (afterGarbage, saved);
}

namespace
{
    // The curve is no parameter: a project whose only change is the curve is marked modified only when
    // the plug-in says its state changed. JUCE's host passes the wrapper's setDirty on as this.
    struct StateChangeCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            count += details.nonParameterStateChanged ? 1 : 0;
        }

        int count = 0;
    };

    // The plug-in's own state inside the host's copy (its IComponent data), read and replaced.
    std::unique_ptr<juce::XmlElement> pluginStateOf (const juce::MemoryBlock& hostState)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        if (component == nullptr)
            return {};

        juce::MemoryBlock plugin;
        plugin.fromBase64Encoding (component->getAllSubText());
        return juce::AudioProcessor::getXmlFromBinary (plugin.getData(), (int) plugin.getSize());
    }

    juce::MemoryBlock withPluginState (const juce::MemoryBlock& hostState, const juce::XmlElement& pluginState)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        if (component == nullptr)
            return {};

        juce::MemoryBlock plugin;
        juce::AudioProcessor::copyXmlToBinary (pluginState, plugin);
        component->deleteAllTextElements();
        component->addTextElement (plugin.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    // The host's copy of the plug-in's state with the default curve's first out-handle moved from x 0.33
    // to 0.43: restoring it changes the curve and nothing else.
    juce::MemoryBlock withAnotherCurve (const juce::MemoryBlock& hostState)
    {
        auto state = pluginStateOf (hostState);
        const auto curve = state != nullptr ? state->getStringAttribute ("curveNodes") : juce::String();

        if (! curve.contains ("0.33000001"))
            return {};

        state->setAttribute ("curveNodes", curve.replaceFirstOccurrenceOf ("0.33000001", "0.43000001"));
        return withPluginState (hostState, *state);
    }
} // namespace

// Nothing but a change of the user's marks the project modified: not a fresh instance, not a host
// restoring a project, whatever curve it brings. (The user's changes are made in the window, in
// LockingHost.OnlyTheUsersChangesMarkTheProjectModified.)
TEST (HostedVst3, NoStateChangeIsReportedWithoutTheUser)
{
    StateChangeCounter heard;
    auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);
    plugin.instance->addListener (&heard);
    pumpMessages();

    juce::MemoryBlock saved;
    plugin.instance->getStateInformation (saved);
    const auto changed = withAnotherCurve (saved);
    ASSERT_GT (changed.getSize(), 0u) << "no default curve found in the state";

    struct Case
    {
        const char* what;
        const juce::MemoryBlock* restored;
    };

    for (const auto& c : { Case { "a fresh instance", nullptr }, Case { "restoring the same state", &saved },
                           Case { "restoring another curve", &changed }, Case { "restoring the first again", &saved } })
    {
        heard.count = 0;
        if (c.restored != nullptr)
            plugin.instance->setStateInformation (c.restored->getData(), (int) c.restored->getSize());
        pumpMessages();
        EXPECT_EQ (heard.count, 0) << c.what;
    }

    plugin.instance->removeListener (&heard);
}


// A project holds both A/B settings; the host restoring it sees the active one's parameters, and the
// state it saves again still holds the other one. A project from before A/B loads into A with B = A.
TEST (HostedVst3, ABSettingsAreRestoredAndSavedWithTheActiveOneAsParameters)
{
    auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);
    pumpMessages();

    juce::MemoryBlock fresh;
    plugin.instance->getStateInformation (fresh);
    auto state = pluginStateOf (fresh);
    ASSERT_NE (state, nullptr);

    // A fresh instance saves A active, with B equal to A.
    EXPECT_EQ (state->getStringAttribute ("activeSettings"), "A");
    auto* other = state->getChildByName ("OtherSettings");
    ASSERT_NE (other, nullptr);
    EXPECT_NEAR (other->getChildByAttribute ("id", "attackMs")->getDoubleAttribute ("value"), 10.0, 0.01);

    // B active with a 200 ms attack; A kept aside with 50 ms.
    state->setAttribute ("activeSettings", "B");
    state->getChildByAttribute ("id", "attackMs")->setAttribute ("value", 200.0);
    other->getChildByAttribute ("id", "attackMs")->setAttribute ("value", 50.0);
    const auto project = withPluginState (fresh, *state);
    ASSERT_GT (project.getSize(), 0u);

    auto reopened = load();
    ASSERT_NE (reopened.instance, nullptr);
    reopened.instance->setStateInformation (project.getData(), (int) project.getSize());
    pumpMessages();
    EXPECT_EQ (findParameter (*reopened.instance, "Attack")->getCurrentValueAsText(), "200.0 ms");

    juce::MemoryBlock resaved;
    reopened.instance->getStateInformation (resaved);
    const auto again = pluginStateOf (resaved);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getStringAttribute ("activeSettings"), "B");
    ASSERT_NE (again->getChildByName ("OtherSettings"), nullptr);
    EXPECT_NEAR (again->getChildByName ("OtherSettings")->getChildByAttribute ("id", "attackMs")->getDoubleAttribute ("value"), 50.0, 0.01);

    // Without the A/B part: A takes the parameters, B the same.
    state->removeChildElement (state->getChildByName ("OtherSettings"), true);
    state->removeAttribute ("activeSettings");
    const auto older = withPluginState (fresh, *state);
    reopened.instance->setStateInformation (older.getData(), (int) older.getSize());
    pumpMessages();
    juce::MemoryBlock fromOlder;
    reopened.instance->getStateInformation (fromOlder);
    const auto upgraded = pluginStateOf (fromOlder);
    ASSERT_NE (upgraded, nullptr);
    EXPECT_EQ (upgraded->getStringAttribute ("activeSettings"), "A");
    EXPECT_NEAR (upgraded->getChildByName ("OtherSettings")->getChildByAttribute ("id", "attackMs")->getDoubleAttribute ("value"), 200.0, 0.01);
}

TEST (HostedVst3, ProcessesUnderAutomationAtManyRatesAndBlockSizes)
{
    auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);
    auto& p = *plugin.instance;
    const auto& params = p.getParameters();

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 1, 64, 480, 1024 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, block " << block);
            p.prepareToPlay (rate, block);
            juce::AudioBuffer<float> buffer (p.getTotalNumInputChannels(), block);
            juce::MidiBuffer midi;
            juce::Random random (block);
            float peak = 0.0f;
            // Longer than the longest lookahead, which delays everything, bypassed or not.
            const auto blocks = std::max (4, (int) (rate * 0.6) / block);

            for (int b = 0; b < blocks; ++b)
            {
                // Every automatable parameter moves between blocks, but the bypass: bypassed, the output
                // is the dry signal, which the limiter does not touch.
                for (auto* param : params)
                    if (param->isAutomatable() && param != p.getBypassParameter() && random.nextInt (4) == 0)
                        param->setValue (random.nextFloat());

                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (ch, i, 0.8f * (float) std::sin (0.05 * (b * block + i)) * (random.nextFloat() * 0.4f + 0.8f));

                p.processBlock (buffer, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                    {
                        const auto s = buffer.getSample (ch, i);
                        ASSERT_TRUE (std::isfinite (s));
                        peak = std::max (peak, std::abs (s));
                    }
            }

            // The limiter is on (not automatable): the output never leaves [-1, 1].
            EXPECT_LE (peak, 1.0f);
            EXPECT_GT (peak, 0.0f);
            p.releaseResources();
        }
}

TEST (HostedVst3, ADrivenSineIsAudiblyDistorted)
{
    auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);
    auto& p = *plugin.instance;
    findParameter (p, "Drive Mode")->setValueNotifyingHost (3.0f / 9.0f); // "Hard Clip"
    p.prepareToPlay (48000.0, 512);
    pumpMessages();

    juce::AudioBuffer<float> buffer (p.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    double inEnergy = 0, outEnergy = 0, crest = 0;

    for (int b = 0; b < 40; ++b)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (b * 512 + i) / 48000.0));
        for (int i = 0; i < 512; ++i)
            inEnergy += b >= 20 ? buffer.getSample (0, i) * buffer.getSample (0, i) : 0.0;

        p.processBlock (buffer, midi);

        for (int i = 0; b >= 20 && i < 512; ++i)
        {
            const auto s = buffer.getSample (0, i);
            outEnergy += s * s;
            crest = std::max (crest, (double) std::abs (s));
        }
    }

    // A loud sine through a hard clipper with drive near 20 comes out almost square: louder, flat-topped.
    EXPECT_GT (outEnergy, inEnergy * 2.5);
    EXPECT_LE (crest, 1.0);
}

TEST (HostedVst3, OpensItsOwnWindowAtTheDesignSize)
{
    auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);
    ASSERT_TRUE (plugin.instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    pumpMessages();

    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 820);

    plugin.instance->editorBeingDeleted (editor.get());
    editor.reset();
}

// A host that sizes the plug-in's window asks the plug-in's view what it accepts (JUCE's host does, on
// a window with a peer): the view may be resized, 450 x 410 is taken as it is, and a size off the aspect
// ratio comes back at the ratio, no larger than asked. ctest runs this one in a virtual display.
TEST (HostedVst3, WindowSizesTheHostAsksFor)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    kelvo::testhost::carryOnPastXErrors();

    auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages();

    struct Case
    {
        int width, height, acceptedWidth, acceptedHeight;
    };

    // 1500 x 940 is wider than 900 x 820: the height holds and the width follows the ratio.
    for (const auto& c : { Case { 450, 410, 450, 410 }, Case { 1500, 940, 1032, 940 }, Case { 300, 200, 450, 410 },
                           Case { 900, 820, 900, 820 } })
    {
        editor->setSize (c.width, c.height);
        pumpMessages();
        EXPECT_NEAR (editor->getWidth(), c.acceptedWidth, 1) << c.width << " x " << c.height;
        EXPECT_NEAR (editor->getHeight(), c.acceptedHeight, 1) << c.width << " x " << c.height;
    }

    plugin.instance->editorBeingDeleted (editor.get());
    editor.reset();
}
