// Reads the built LV2 bundle with lilv, the library LV2 hosts read metadata with, runs it in JUCE's LV2
// host, and checks that what the metadata promises is what the plug-in does. The VST3 build of the
// same code is the reference: its parameter texts come from the plug-in itself.
#include <juce_audio_processors/juce_audio_processors.h>

#include <lilv/lilv.h>

#include <limits>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "XErrors.h"


namespace
{
    struct Hosted
    {
        std::unique_ptr<juce::AudioPluginFormat> format;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    Hosted loadLv2()
    {
        Hosted result { std::make_unique<juce::LV2PluginFormat>(), nullptr };
        const juce::File bundle (KELVO_LV2_BUNDLE);
        const auto uris = result.format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);

        if (! uris.contains (KELVO_LV2_URI))
            return result;

        juce::OwnedArray<juce::PluginDescription> found;
        result.format->findAllTypesForFile (found, KELVO_LV2_URI);

        if (found.isEmpty() || found[0]->fileOrIdentifier != KELVO_LV2_URI)
            return result;

        juce::String error;
        result.instance = result.format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return result;
    }

    Hosted loadVst3()
    {
        Hosted result { std::make_unique<juce::VST3PluginFormat>(), nullptr };
        juce::OwnedArray<juce::PluginDescription> found;
        result.format->findAllTypesForFile (found, KELVO_VST3_BUNDLE);

        if (found.isEmpty())
            return result;

        juce::String error;
        result.instance = result.format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return result;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    struct ScalePoint
    {
        juce::String label;
        float value;
    };

    // A patch:writable parameter as the metadata lists it, its values read strictly by the parameter's
    // range, as the strictest host reads them: integers for atom:Int, boolean literals for atom:Bool
    // (Qtractor), numbers for atom:Float. Anything else (a decimal for a choice, a number for a Bool)
    // reads as no value, NaN.
    struct ListedParameter
    {
        juce::String label, range, unit;
        float minimum = 0, maximum = 1, defaultValue = 0;
        std::vector<ScalePoint> scalePoints;
    };

    std::vector<ListedParameter> readListedParameters()
    {
        std::vector<ListedParameter> result;
        auto* world = lilv_world_new();
        const auto bundlePath = juce::File::addTrailingSeparator (KELVO_LV2_BUNDLE);
        auto* bundle = lilv_new_file_uri (world, nullptr, bundlePath.toRawUTF8());
        lilv_world_load_bundle (world, bundle);

        auto* plugin = lilv_new_uri (world, KELVO_LV2_URI);
        lilv_world_load_resource (world, plugin);

        auto* writable = lilv_new_uri (world, "http://lv2plug.in/ns/ext/patch#writable");
        auto* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
        auto* minimum = lilv_new_uri (world, "http://lv2plug.in/ns/lv2core#minimum");
        auto* maximum = lilv_new_uri (world, "http://lv2plug.in/ns/lv2core#maximum");
        auto* defaultValue = lilv_new_uri (world, "http://lv2plug.in/ns/lv2core#default");
        auto* range = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#range");
        auto* scalePoint = lilv_new_uri (world, "http://lv2plug.in/ns/lv2core#scalePoint");
        auto* value = lilv_new_uri (world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
        auto* unit = lilv_new_uri (world, "http://lv2plug.in/ns/extensions/units#unit");

        const auto typed = [&] (const LilvNode* subject, const LilvNode* predicate, const juce::String& type) {
            auto* node = lilv_world_get (world, subject, predicate, nullptr);
            auto result = std::numeric_limits<float>::quiet_NaN();

            if (node != nullptr && type == "Bool" && lilv_node_is_bool (node))
                result = lilv_node_as_bool (node) ? 1.0f : 0.0f;
            else if (node != nullptr && type == "Int" && lilv_node_is_int (node))
                result = (float) lilv_node_as_int (node);
            else if (node != nullptr && type == "Float" && (lilv_node_is_float (node) || lilv_node_is_int (node)))
                result = lilv_node_as_float (node);

            lilv_node_free (node);
            return result;
        };

        const auto text = [&] (const LilvNode* subject, const LilvNode* predicate) {
            auto* node = lilv_world_get (world, subject, predicate, nullptr);
            const juce::String s = node != nullptr ? juce::String::fromUTF8 (lilv_node_as_string (node)) : juce::String();
            lilv_node_free (node);
            return s;
        };

        auto* properties = lilv_world_find_nodes (world, plugin, writable, nullptr);
        LILV_FOREACH (nodes, i, properties)
        {
            const auto* property = lilv_nodes_get (properties, i);
            ListedParameter listed;
            listed.label = text (property, label);
            listed.range = text (property, range).fromLastOccurrenceOf ("#", false, false);
            listed.minimum = typed (property, minimum, listed.range);
            listed.maximum = typed (property, maximum, listed.range);
            listed.defaultValue = typed (property, defaultValue, listed.range);
            listed.unit = text (property, unit).fromLastOccurrenceOf ("#", false, false);

            auto* points = lilv_world_find_nodes (world, property, scalePoint, nullptr);
            LILV_FOREACH (nodes, j, points)
            {
                const auto* point = lilv_nodes_get (points, j);
                listed.scalePoints.push_back ({ text (point, label), typed (point, value, listed.range) });
            }
            lilv_nodes_free (points);
            result.push_back (std::move (listed));
        }

        lilv_nodes_free (properties);
        for (auto* node : { bundle, plugin, writable, label, minimum, maximum, defaultValue, range, scalePoint, value, unit })
            lilv_node_free (node);
        lilv_world_free (world);
        return result;
    }

    // Renders `blocks` blocks of 512 samples at 48 kHz of signal (sample index, total length, input channel),
    // after silence: an LV2 host delivers parameter changes with the next block, so any shape change
    // finishes its cross-fade before the signal starts.
    template <typename Signal>
    juce::AudioBuffer<float> renderSignal (juce::AudioPluginInstance& plugin, int blocks, Signal signal)
    {
        constexpr int block = 512;
        const auto length = block * blocks;
        plugin.setNonRealtime (true);
        plugin.prepareToPlay (48000.0, block);

        juce::AudioBuffer<float> out (2, length);
        juce::AudioBuffer<float> io (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), block);
        juce::MidiBuffer midi;

        for (int b = 0; b < 16; ++b)
        {
            io.clear();
            plugin.processBlock (io, midi);
        }

        for (int b = 0; b < blocks; ++b)
        {
            io.clear();
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < io.getNumChannels(); ++ch)
                    io.setSample (ch, i, signal (b * block + i, length, ch));

            plugin.processBlock (io, midi);

            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * block, io, ch, 0, block);
        }

        plugin.releaseResources();
        return out;
    }

    // 0.3 s of a stereo sine whose level swells, so that the detector, the drive and the shape all move.
    juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin)
    {
        return renderSignal (plugin, 28, [] (int n, int length, int ch)
        {
            const auto level = 0.05f + 0.9f * (float) n / (float) length;
            if (ch > 1)
                return 0.0f;
            return ch == 0 ? level * (float) std::sin (0.031 * n) : level * (float) std::sin (0.017 * n + 1.0);
        });
    }

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return worst;
    }
} // namespace

// A host that builds its menus from the scale points sends the listed value of the item picked; that
// value must be the one the plug-in reads for the item of that name, for every choice and switch.
TEST (HostedLv2, EveryListedChoiceValueIsTheChoiceNamed)
{
    const auto listed = readListedParameters();
    ASSERT_FALSE (listed.empty()) << "no parameters listed in " << KELVO_LV2_BUNDLE;
    auto vst3 = loadVst3();
    ASSERT_NE (vst3.instance, nullptr);

    int pointsSeen = 0;

    for (const auto& parameter : listed)
    {
        auto* reference = findParameter (*vst3.instance, parameter.label);
        ASSERT_NE (reference, nullptr) << parameter.label;

        for (const auto& point : parameter.scalePoints)
        {
            SCOPED_TRACE ((parameter.label + " = " + point.label).toStdString());
            const auto normalised = reference->getValueForText (point.label);
            ASSERT_EQ (reference->getText (normalised, 100), point.label);
            EXPECT_NEAR (point.value, parameter.minimum + normalised * (parameter.maximum - parameter.minimum), 1.0e-4f);
            ++pointsSeen;
        }
    }

    // Drive Mode, Detector Mode and the two switches at least.
    EXPECT_GE (pointsSeen, 10 + 2 + 2 + 2);
}

// Hosts build their controls from each property's range: choices, switches and whole numbers are
// atom:Int (menus, integer controls), the rest atom:Float, each with the parameter's own minimum,
// maximum and default read as that type (Limiter on and Sidechain off by default, both switchable either
// way), and the unit its text shows the value in (none where the text is scaled, as Shape's 0..1 shown as
// 0..100 %). Switches are not atom:Bool: no literal for a Bool's default reads right both in Qtractor
// (booleans only) and in Ardour (numbers only).
TEST (HostedLv2, EveryParameterHasItsTypedRangeAndUnit)
{
    struct Expected
    {
        const char* label;
        const char* range;
        float minimum, maximum, defaultValue;
        const char* unit;
    };
    const Expected expected[] = {
        { "Detector Mode", "Int", 0, 1, 0, "" },
        { "Sidechain", "Int", 0, 1, 0, "" },
        { "Attack", "Float", 0.1f, 2000, 10, "ms" },
        { "Release", "Float", 1, 5000, 300, "ms" },
        { "Input Min", "Float", -120, 0, -60, "db" },
        { "Input Max", "Float", -120, 0, 0, "db" },
        { "Drive Mode", "Int", 0, 9, 0, "" },
        { "Min Drive", "Float", 1, 50, 1, "" },
        { "Max Drive", "Float", 1, 50, 20, "" },
        { "Shape", "Float", 0, 1, 0.5f, "" },
        { "Bias", "Float", -1, 1, 0, "" },
        { "Bit Depth", "Int", 1, 16, 8, "" },
        { "Fold Amount", "Int", 1, 8, 1, "" },
        { "Dry/Wet", "Float", 0, 100, 100, "pc" },
        { "Output Gain", "Float", -24, 24, 0, "db" },
        { "Lookahead", "Float", 0, 500, 0, "ms" },
        { "Trigger Delay", "Float", 0, 10, 0, "s" },
        { "Limiter", "Int", 0, 1, 1, "" },
        { "Limiter Threshold", "Float", -12, -0.1f, -0.1f, "db" },
        { "Quality", "Int", 0, 1, 0, "" },
        { "Auto Gain", "Int", 0, 1, 0, "" },
    };

    const auto listed = readListedParameters();
    ASSERT_EQ (listed.size(), std::size (expected));

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.label);
        const auto found = std::find_if (listed.begin(), listed.end(), [&e] (auto& p) { return p.label == e.label; });
        ASSERT_NE (found, listed.end());
        EXPECT_EQ (found->range, e.range);
        EXPECT_NEAR (found->minimum, e.minimum, 1.0e-5f);
        EXPECT_NEAR (found->maximum, e.maximum, 1.0e-5f);
        EXPECT_NEAR (found->defaultValue, e.defaultValue, 1.0e-5f);
        EXPECT_EQ (found->unit, e.unit);
    }
}

// End to end: each item of each choice (Drive Mode, Detector Mode, Quality) picked by its listed value
// in an LV2 host sounds exactly like the same item picked by name in a VST3 host. Fresh instances for
// each, so that no detector history carries over from one item to the next.
TEST (HostedLv2, EachChoicePickedByItsListedValueIsTheItemNamed)
{
    struct Choice
    {
        const char* label;
        size_t items;
    };
    const Choice choices[] = { { "Drive Mode", 10 }, { "Detector Mode", 2 }, { "Quality", 2 } };
    const auto all = readListedParameters();

    for (const auto& choice : choices)
    {
        SCOPED_TRACE (choice.label);
        const auto listed = std::find_if (all.begin(), all.end(), [&choice] (auto& p) { return p.label == choice.label; });
        ASSERT_NE (listed, all.end());
        ASSERT_EQ (listed->range, "Int");
        ASSERT_EQ (listed->scalePoints.size(), choice.items);

        std::vector<juce::AudioBuffer<float>> heardSoFar;

        for (const auto& point : listed->scalePoints)
        {
            SCOPED_TRACE (point.label.toStdString());
            auto lv2 = loadLv2();
            ASSERT_NE (lv2.instance, nullptr) << "could not load " << KELVO_LV2_URI << " from " << KELVO_LV2_BUNDLE;
            auto vst3 = loadVst3();
            ASSERT_NE (vst3.instance, nullptr);

            auto* hosted = findParameter (*lv2.instance, choice.label);
            auto* reference = findParameter (*vst3.instance, choice.label);
            ASSERT_NE (hosted, nullptr);
            ASSERT_NE (reference, nullptr);

            // JUCE's LV2 host sends minimum + normalised * (maximum - minimum), exactly the listed
            // value, as an atom of the property's range: an atom:Int.
            hosted->setValue ((point.value - listed->minimum) / (listed->maximum - listed->minimum));
            reference->setValue (reference->getValueForText (point.label));
            ASSERT_EQ (reference->getCurrentValueAsText(), point.label);

            const auto heard = render (*lv2.instance);
            EXPECT_LT (largestDifference (heard, render (*vst3.instance)), 1.0e-6f);

            // The items all differ on this signal, so a wrong item cannot pass unnoticed.
            for (const auto& other : heardSoFar)
                EXPECT_GT (largestDifference (heard, other), 1.0e-3f);
            heardSoFar.push_back (heard);
        }
    }
}

namespace
{
    // What JUCE's LV2 host passes on of state:StateChanged: Ardour marks a session modified on it.
    struct StateChangeCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            count += details.nonParameterStateChanged ? 1 : 0;
        }

        std::atomic<int> count { 0 };
    };

    // The wrapper sends state:StateChanged with the next block after the plug-in tells it, from its own
    // message thread.
    void processAndListen (juce::AudioPluginInstance& plugin, int blocks = 20)
    {
        juce::AudioBuffer<float> io (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;

        for (int i = 0; i < blocks; ++i)
        {
            io.clear();
            plugin.processBlock (io, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
    }

    // The saved state holds the plug-in's own state as JUCE's base64 text ("<size>.<characters>"):
    // the default curve's first out-handle moved from x 0.33 to 0.43 in it.
    std::string withAnotherCurve (const juce::MemoryBlock& saved)
    {
        auto turtle = saved.toString().toStdString();
        const std::regex base64 ("\"([0-9]+\\.[.A-Za-z0-9+]+)\"");

        for (std::sregex_iterator it (turtle.begin(), turtle.end(), base64), end; it != end; ++it)
        {
            juce::MemoryBlock state;
            if (! state.fromBase64Encoding (juce::String ((*it)[1].str())))
                continue;

            std::string bytes (static_cast<const char*> (state.getData()), state.getSize());
            if (const auto at = bytes.find ("0.33000001"); at != std::string::npos)
            {
                bytes[at + 2] = '4';
                state.replaceAll (bytes.data(), bytes.size());
                return turtle.replace ((size_t) (*it).position (1), (size_t) (*it).length (1), state.toBase64Encoding().toStdString());
            }
        }

        return {};
    }
} // namespace

// Nothing but a change of the user's sends state:StateChanged: not a fresh instance, not a host
// restoring a session, whatever curve it brings (Ardour would mark a just-opened session modified).
TEST (HostedLv2, NoStateChangedWithoutTheUser)
{
    StateChangeCounter heard;
    auto lv2 = loadLv2();
    ASSERT_NE (lv2.instance, nullptr);
    auto& plugin = *lv2.instance;
    plugin.addListener (&heard);
    plugin.prepareToPlay (48000.0, 512);

    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    const auto changed = withAnotherCurve (saved);
    ASSERT_FALSE (changed.empty()) << "no default curve found in the state";

    struct Case
    {
        const char* what;
        const void* data;
        size_t size;
    };

    for (const auto& c : { Case { "a fresh instance", nullptr, 0 }, Case { "restoring the same state", saved.getData(), saved.getSize() },
                           Case { "restoring another curve", changed.data(), changed.size() },
                           Case { "restoring the first again", saved.getData(), saved.getSize() } })
    {
        heard.count = 0;
        if (c.data != nullptr)
            plugin.setStateInformation (c.data, (int) c.size);
        processAndListen (plugin);
        EXPECT_EQ (heard.count.load(), 0) << c.what;
    }

    plugin.removeListener (&heard);
    plugin.releaseResources();
}

// A change the user makes in the plug-in's window does send it: a double click that adds a node to the
// curve, made with the mouse in the real window (ctest runs this one in a virtual display).
TEST (HostedLv2, ACurveEditInTheWindowSendsStateChanged)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    kelvo::testhost::carryOnPastXErrors();

    StateChangeCounter heard;
    auto lv2 = loadLv2();
    ASSERT_NE (lv2.instance, nullptr);
    auto& plugin = *lv2.instance;
    plugin.prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    processAndListen (plugin);
    plugin.addListener (&heard);

    // At the design size the curve editor spans x 240..900, y 92..745; its top left is empty space.
    ASSERT_EQ (editor->getWidth(), 900);

    // On a loaded machine the window may not be mapped yet when the first clicks arrive, or xdotool's
    // two clicks may be stretched past the double-click time: a few tries, each its own double-click.
    for (int attempt = 0; attempt < 3 && heard.count.load() == 0; ++attempt)
    {
        juce::ChildProcess click;
        ASSERT_TRUE (click.start ("xdotool mousemove 300 " + juce::String (150 + 40 * attempt) + " click --repeat 2 --delay 80 1"));
        click.waitForProcessToFinish (10000);
        processAndListen (plugin, 40);
    }
    EXPECT_GE (heard.count.load(), 1);

    plugin.removeListener (&heard);
    plugin.editorBeingDeleted (editor.get());
    editor.reset();
    plugin.releaseResources();
}

// JUCE's LV2 wrapper answers no patch:Get, so a host that starts from zeros and asks (Ardour does)
// learns a value only when the plug-in reports it. The plug-in reports every value by itself after
// preparing and after a restore; the host hears them with the next processed block.
TEST (HostedLv2, EveryValueReachesTheHostAfterPreparingAndAfterARestore)
{
    const auto listed = readListedParameters();
    auto lv2 = loadLv2();
    ASSERT_NE (lv2.instance, nullptr);
    auto& plugin = *lv2.instance;

    struct Heard : juce::AudioProcessorParameter::Listener
    {
        std::set<int> indices;
        void parameterValueChanged (int index, float) override { indices.insert (index); }
        void parameterGestureChanged (int, bool) override {}
    } heard;

    for (auto* p : plugin.getParameters())
        p->addListener (&heard);

    juce::AudioBuffer<float> io (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;

    const auto expectEveryListedValueHeard = [&] (const char* when) {
        io.clear();
        plugin.processBlock (io, midi);

        for (const auto& parameter : listed)
        {
            auto* p = findParameter (plugin, parameter.label);
            ASSERT_NE (p, nullptr) << parameter.label;
            EXPECT_EQ (heard.indices.count (p->getParameterIndex()), 1u) << parameter.label << " not reported " << when;
        }
        heard.indices.clear();
    };

    plugin.prepareToPlay (48000.0, 512);
    expectEveryListedValueHeard ("after preparing");

    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    plugin.setStateInformation (state.getData(), (int) state.getSize());
    expectEveryListedValueHeard ("after a restore");

    for (auto* p : plugin.getParameters())
        p->removeListener (&heard);
    plugin.releaseResources();
}

namespace
{
    // A tone that swells from quiet to loud and dies away again, fed to the side-chain input too, so
    // that level-driven drive, decay-driven drive and the keyed programs all have something to do.
    juce::AudioBuffer<float> renderSwellAndDecay (juce::AudioPluginInstance& plugin)
    {
        return renderSignal (plugin, 80, [] (int n, int length, int)
        {
            const auto t = (float) n / (float) length;
            const auto level = t < 0.4f ? 0.01f + 0.99f * t / 0.4f : std::exp (-6.0f * (t - 0.4f));
            return level * (float) (0.7 * std::sin (0.0145 * n) + 0.3 * std::sin (0.0433 * n));
        });
    }

    float rmsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                sum += juce::square ((double) a.getSample (ch, i) - b.getSample (ch, i));
        return (float) std::sqrt (sum / (2.0 * a.getNumSamples()));
    }
} // namespace

// The factory programs as the hosts' own preset menus show them: the VST3's program list and the LV2
// bundle's presets carry the same names; choosing one in either host gives the same sound (so the LV2
// preset sets the whole program, curve included); every program sounds clearly unlike every other on
// a swell-and-decay, and none leaves its limiter's ceiling.
TEST (FactoryProgramsInHosts, EachLoadsInBothHostsAndSoundsItsOwn)
{
    auto names = loadVst3();
    ASSERT_NE (names.instance, nullptr);
    const auto count = names.instance->getNumPrograms();
    ASSERT_GE (count, 13);

    std::vector<juce::AudioBuffer<float>> heard;

    for (int i = 0; i < count; ++i)
    {
        const auto name = names.instance->getProgramName (i);
        SCOPED_TRACE (name.toStdString());

        auto vst3 = loadVst3();
        auto lv2 = loadLv2();
        ASSERT_NE (vst3.instance, nullptr);
        ASSERT_NE (lv2.instance, nullptr);
        ASSERT_EQ (lv2.instance->getNumPrograms(), count);

        // LV2 hosts list presets by URI; the name is the preset's label.
        const auto lv2Index = [&] {
            for (int j = 0; j < count; ++j)
                if (lv2.instance->getProgramName (j) == name)
                    return j;
            return -1;
        }();
        ASSERT_GE (lv2Index, 0) << "no LV2 preset named so";

        vst3.instance->setCurrentProgram (i);
        lv2.instance->setCurrentProgram (lv2Index);

        EXPECT_EQ (vst3.instance->getCurrentProgram(), i);

        const auto sound = renderSwellAndDecay (*vst3.instance);
        EXPECT_LT (largestDifference (sound, renderSwellAndDecay (*lv2.instance)), 1.0e-5f);

        // The limiter bends everything above its threshold into the headroom left below full scale.
        EXPECT_LE (sound.getMagnitude (0, sound.getNumSamples()), 1.0f);
        EXPECT_GT (sound.getRMSLevel (0, 0, sound.getNumSamples()), 0.01f) << "next to silent";

        for (size_t j = 0; j < heard.size(); ++j)
            EXPECT_GT (rmsDifference (sound, heard[j]), 0.02f) << "sounds like " << names.instance->getProgramName ((int) j);
        heard.push_back (sound);
    }
}

namespace
{
    // The plug-in's own saved state inside a JUCE VST3 host's state: parameters and curve as the
    // plug-in holds them.
    std::unique_ptr<juce::XmlElement> stateInsideVst3 (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState, componentState;
        plugin.getStateInformation (hostState);

        if (auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* component = outer->getChildByName ("IComponent"))
                if (componentState.fromBase64Encoding (component->getAllSubText()))
                    return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());

        return {};
    }

    void chooseProgram (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (int j = 0; j < plugin.getNumPrograms(); ++j)
            if (plugin.getProgramName (j) == name)
            {
                plugin.setCurrentProgram (j);
                // A host hands the change to the plug-in on its message thread; an LV2 host hears the
                // plug-in's values with the next block.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
                juce::AudioBuffer<float> io (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), 512);
                juce::MidiBuffer midi;
                io.clear();
                plugin.processBlock (io, midi);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
                return;
            }

        ADD_FAILURE() << "no program named " << name;
    }
} // namespace

// "Default" puts the plug-in back where a fresh instance has it, whatever was chosen before: in the
// VST3 host its saved parameters and curve equal a fresh instance's, in the LV2 host every value the
// host shows is the parameter's default.
TEST (FactoryProgramsInHosts, DefaultRestoresTheDefaults)
{
    auto fresh = loadVst3();
    auto vst3 = loadVst3();
    ASSERT_NE (fresh.instance, nullptr);
    ASSERT_NE (vst3.instance, nullptr);
    const auto expected = stateInsideVst3 (*fresh.instance);
    ASSERT_NE (expected, nullptr);

    vst3.instance->prepareToPlay (48000.0, 512);
    chooseProgram (*vst3.instance, "Gated Fuzz");
    auto other = stateInsideVst3 (*vst3.instance);
    ASSERT_NE (other, nullptr);
    EXPECT_FALSE (other->isEquivalentTo (expected.get(), false));

    chooseProgram (*vst3.instance, "Default");
    auto restored = stateInsideVst3 (*vst3.instance);
    ASSERT_NE (restored, nullptr);
    EXPECT_TRUE (restored->isEquivalentTo (expected.get(), false)) << restored->toString() << "\nexpected\n" << expected->toString();
    vst3.instance->releaseResources();

    auto lv2 = loadLv2();
    ASSERT_NE (lv2.instance, nullptr);
    auto& plugin = *lv2.instance;
    plugin.prepareToPlay (48000.0, 512);
    chooseProgram (plugin, "Gated Fuzz");
    auto* driveMode = findParameter (plugin, "Drive Mode");
    ASSERT_NE (driveMode, nullptr);
    EXPECT_NE (driveMode->getValue(), driveMode->getDefaultValue());

    // Each parameter's default as the metadata lists it, read as its type: JUCE 7.0.5's LV2 host reads
    // only numbers there, and takes a switch's true/false default for the middle of its range.
    chooseProgram (plugin, "Default");
    const auto listed = readListedParameters();
    for (auto* p : plugin.getParameters())
    {
        const auto found = std::find_if (listed.begin(), listed.end(), [p] (auto& l) { return l.label == p->getName (100); });
        // The host's own Bypass is no parameter of the plug-in's.
        const auto expectedDefault = found == listed.end() ? p->getDefaultValue()
                                                           : (found->defaultValue - found->minimum) / (found->maximum - found->minimum);
        EXPECT_NEAR (p->getValue(), expectedDefault, 1.0e-6f) << p->getName (100);
    }
    plugin.releaseResources();
}

// An LV2 host reads the latency port after each block: a lookahead change must be in it after the
// very block that carried the change, or a render faster than real time is shifted by the difference.
TEST (HostedLv2, LatencyPortFollowsTheLookaheadFromTheNextBlock)
{
    auto lv2 = loadLv2();
    ASSERT_NE (lv2.instance, nullptr);
    auto& plugin = *lv2.instance;
    plugin.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> io (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    const auto oneBlock = [&] {
        io.clear();
        plugin.processBlock (io, midi);
        return plugin.getLatencySamples();
    };

    const auto base = oneBlock();
    EXPECT_GT (base, 0);

    const auto listed = readListedParameters();
    const auto lookahead = std::find_if (listed.begin(), listed.end(), [] (auto& p) { return p.label == "Lookahead"; });
    ASSERT_NE (lookahead, listed.end());
    auto* parameter = findParameter (plugin, "Lookahead");
    ASSERT_NE (parameter, nullptr);

    for (const auto ms : { 10.0f, 2.5f, 0.0f, 500.0f })
    {
        parameter->setValueNotifyingHost ((ms - lookahead->minimum) / (lookahead->maximum - lookahead->minimum));
        EXPECT_EQ (oneBlock(), base + juce::roundToInt (ms * 48.0f)) << ms << " ms";
    }

    plugin.releaseResources();
}

namespace
{
    // Output of a command-line tool, or an empty string where it does not run.
    juce::String outputOf (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command))
            return {};
        const auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        return text;
    }

}

// The window at the sizes hosts give it. JUCE's LV2 host hands every size of its frame to the plug-in
// window (ui:resize), as Ardour, Qtractor and jalv do: the whole design must show, letterboxed on the
// background colour where the size is off the design's aspect ratio, and nothing cut off. Each picture
// is kept in build/test-output/lv2-window-WxH.png. ctest runs this in a display.
TEST (HostedLv2, WindowShowsTheWholeDesignAtEverySizeTheHostGives)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    if (outputOf ({ "import", "-version" }).isEmpty() || outputOf ({ "xprop", "-version" }).isEmpty())
        GTEST_SKIP() << "needs ImageMagick's import and xprop";

    kelvo::testhost::carryOnPastXErrors();

    auto lv2 = loadLv2();
    ASSERT_NE (lv2.instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (lv2.instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (1000); };
    pump();

    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 820);


    const auto folder = juce::File (KELVO_LV2_BUNDLE).getParentDirectory().getParentDirectory().getParentDirectory()
                            .getParentDirectory().getChildFile ("test-output");
    folder.createDirectory();

    const juce::Colour panel (0xff14181f), letterbox (0xff0f1318);
    const auto near = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
               && std::abs (a.getBlue() - b.getBlue()) <= 2;
    };

    // Every size hint the plug-in's window gets while the host sizes it carries the smallest size: hosts
    // read them from another connection at any moment (GTK at each size negotiation), and one read
    // between JUCE's own hints, which have no minimum, and the plug-in's made the window's size the
    // smallest a busy machine's jalv would allow. xprop reports each change as it comes.
    juce::String pluginWindow;
    for (const auto& token : juce::StringArray::fromTokens (outputOf ({ "xwininfo", "-tree", "-id", "0x" + juce::String::toHexString ((juce::pointer_sized_int) editor->getWindowHandle()) }), " \n", {}))
        if (token.startsWith ("0x") && outputOf ({ "xprop", "-id", token, "WM_NORMAL_HINTS" }).contains ("minimum size: 450 by 410"))
            pluginWindow = token;
    ASSERT_TRUE (pluginWindow.isNotEmpty()) << "no window with the plug-in's smallest size in its hints";
    const auto spied = folder.getChildFile ("lv2-window-size-hints.txt");
    spied.deleteFile();
    juce::ChildProcess spy;
    ASSERT_TRUE (spy.start (juce::StringArray { "sh", "-c", "exec stdbuf -oL xprop -spy -id " + pluginWindow + " WM_NORMAL_HINTS > '" + spied.getFullPathName() + "'" }));

    // Ardour's frame, Qtractor's and jalv's windows, the smallest size, the design size.
    const std::pair<int, int> sizes[] { { 1500, 940 }, { 1200, 600 }, { 900, 900 }, { 480, 460 }, { 450, 410 }, { 900, 820 } };

    for (const auto& [width, height] : sizes)
    {
        const auto name = juce::String (width) + "x" + juce::String (height);
        SCOPED_TRACE (name.toStdString());
        editor->setSize (width, height);
        pump();
        ASSERT_EQ (editor->getWidth(), width);
        ASSERT_EQ (editor->getHeight(), height);

        // Where the design goes: scaled by the smaller factor, centred.
        const auto s = std::min (width / 900.0f, height / 820.0f);
        const auto w = juce::roundToInt (900 * s), h = juce::roundToInt (820 * s);
        const auto x = (width - w) / 2, y = (height - h) / 2;

        // The plug-in paints from its own message loop, which the host drives: photographed again (a few
        // tries) until the picture shows the three corners checked below.
        const auto picture = folder.getChildFile ("lv2-window-" + name + ".png");
        juce::Image image;
        const auto at = [&] (float dx, float dy) { return image.getPixelAt (x + juce::roundToInt (dx * s), y + juce::roundToInt (dy * s)); };

        const auto painted = [&] { return image.isValid() && near (at (2, 2), panel) && near (at (2, 817), panel) && near (at (897, 2), panel); };

        for (int attempt = 0; attempt < 20 && ! painted(); ++attempt)
        {
            if (attempt > 0)
                pump();
            picture.deleteFile();
            outputOf ({ "import", "-window", "0x" + juce::String::toHexString ((juce::pointer_sized_int) editor->getWindowHandle()), picture.getFullPathName() });
            image = juce::ImageFileFormat::loadFrom (picture);
        }

        ASSERT_TRUE (image.isValid()) << picture.getFullPathName();
        ASSERT_EQ (image.getWidth(), width);
        ASSERT_EQ (image.getHeight(), height);

        // The left column's panel runs from the header to the design's bottom edge: both ends show.
        EXPECT_TRUE (near (at (2, 2), panel)) << at (2, 2).toDisplayString (false);
        EXPECT_TRUE (near (at (2, 817), panel)) << at (2, 817).toDisplayString (false);
        EXPECT_TRUE (near (at (897, 2), panel)) << at (897, 2).toDisplayString (false);

        // Around it, the background colour: the bars a size off the aspect ratio leaves.
        if (x >= 2)
        {
            EXPECT_TRUE (near (image.getPixelAt (x / 2, height / 2), letterbox));
            EXPECT_TRUE (near (image.getPixelAt (width - 1 - x / 2, height / 2), letterbox));
        }
        if (y >= 2)
        {
            EXPECT_TRUE (near (image.getPixelAt (width / 2, y / 2), letterbox));
            EXPECT_TRUE (near (image.getPixelAt (width / 2, height - 1 - y / 2), letterbox));
        }
    }

    juce::Thread::sleep (300);
    spy.kill();
    const auto changes = juce::StringArray::fromTokens (spied.loadFileAsString().replace ("WM_NORMAL_HINTS(", "\x01"), "\x01", {});
    EXPECT_GE (changes.size(), 6) << "xprop reported too few changes to tell";
    for (const auto& change : changes)
        EXPECT_TRUE (change.trim().isEmpty() || change.contains ("minimum size: 450 by 410")) << change;

    lv2.instance->editorBeingDeleted (editor.get());
    editor.reset();
}

// Hosts take a window's smallest size in one of two ways. Those embedding through suil (Ardour, jalv) read
// the size hints, and take the size the window has when they embed it as their frame's first size: there
// the window is made at its own size. Qtractor reads neither: the geometry the window has right after it is
// made becomes its frame's smallest size, so in a host named so the window is made at the smallest size and
// grows to its own at the first turn of the host's message loop. ctest runs this binary under both names.
TEST (HostedLv2, TheWindowsFirstSizeSuitsTheWayTheHostReadsIt)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    if (outputOf ({ "xwininfo", "-version" }).isEmpty())
        GTEST_SKIP() << "needs xwininfo";

    kelvo::testhost::carryOnPastXErrors();

    const auto firstSizeIsTheSmallest = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                            .getFileName().containsIgnoreCase ("qtractor");
    // xwininfo lists each window as "0x… (name): ()  450x410+0+0  +0+0".
    const auto hasWindowOfSize = [] (const juce::String& tree, const char* size) { return tree.contains ("  " + juce::String (size) + "+"); };

    auto lv2 = loadLv2();
    ASSERT_NE (lv2.instance, nullptr);
    ASSERT_FALSE (hasWindowOfSize (outputOf ({ "xwininfo", "-root", "-tree" }), "450x410"));

    // The plug-in's window as the host sees it when its instantiate call returns: this thread's message
    // loop, which the host drives, has not run since.
    std::unique_ptr<juce::AudioProcessorEditor> editor (lv2.instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    const auto first = outputOf ({ "xwininfo", "-root", "-tree" });
    EXPECT_EQ (hasWindowOfSize (first, "450x410"), firstSizeIsTheSmallest) << first;

    editor->addToDesktop (0);
    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);

    // Then at its own size, in either host.
    const auto later = outputOf ({ "xwininfo", "-root", "-tree" });
    EXPECT_FALSE (hasWindowOfSize (later, "450x410")) << later;
    EXPECT_TRUE (hasWindowOfSize (later, "900x820")) << later;
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 820);

    lv2.instance->editorBeingDeleted (editor.get());
    editor.reset();
}
