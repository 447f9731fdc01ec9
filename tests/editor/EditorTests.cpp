// The plug-in window against a real processor: curve wiring, layout, resets, menus, Randomize, the meter
// timer, curve undo, and pictures of both pages.
#include "editor/PluginEditor.h"
#include "engine/NodeArray.h"
#include "engine/ParameterIds.h"
#include "presets/PresetTestFolder.h"
#include "views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <iostream>
#include <set>
#include <thread>

using Editor = KelvoTorvicAudioProcessorEditor;
using kelvo::CurveNodes;

namespace
{
    void pump (int ms = 5)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // A click as the user makes it: the button toggles (if it does) and runs its handler.
    void click (juce::Button& button)
    {
        button.triggerClick();
        pump();
    }

    CurveNodes cleaned (CurveNodes nodes)
    {
        kelvo::normaliseCurveNodes (nodes);
        return nodes;
    }

    std::vector<float> tableOf (const CurveNodes& nodes)
    {
        std::vector<float> table (kelvo::curveTableSize);
        kelvo::buildCurveTable (nodes, table.data(), kelvo::curveTableSize, kelvo::curveSamplesPerSegment);
        return table;
    }

    std::vector<float> activeTable (const KelvoTorvicAudioProcessor& processor)
    {
        const auto* t = processor.getActiveCurveTable();
        return { t, t + kelvo::curveTableSize };
    }

    std::vector<float> normalisedValues (KelvoTorvicAudioProcessor& processor)
    {
        std::vector<float> values;

        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());

        return values;
    }

    struct EditorHarness
    {
        EditorHarness() { open(); }
        ~EditorHarness() { close(); }

        void open() { editor = std::make_unique<Editor> (processor, presets.documents); }

        void close()
        {
            if (editor != nullptr)
                processor.editorBeingDeleted (editor.get());

            editor.reset();
        }

        void set (const char* id, float value)
        {
            auto* p = processor.parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }

        float get (const char* id) const { return processor.parameters.getRawParameterValue (id)->load(); }

        void chooseBuiltInCurve (int id) { editor->curvePresetBox.setSelectedId (id, juce::sendNotificationSync); }

        ::testing::AssertionResult curveIs (const CurveNodes& expected)
        {
            if (processor.getCurveNodes() != expected)
                return ::testing::AssertionFailure() << "the processor stores another node list";
            if (activeTable (processor) != tableOf (expected))
                return ::testing::AssertionFailure() << "the processor plays another table";
            if (editor != nullptr && editor->curveEditor.nodes != expected)
                return ::testing::AssertionFailure() << "the window shows another node list";
            return ::testing::AssertionSuccess();
        }

        kelvo::test::PresetTestFolder presets;
        KelvoTorvicAudioProcessor processor;
        std::unique_ptr<Editor> editor;
    };

    // Processors made while this lives believe they run in the standalone application.
    struct StandaloneWrapper
    {
        StandaloneWrapper() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone); }
        ~StandaloneWrapper() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }
    };

    // A window on a processor made as the plug-in, or as the standalone application (with the player).
    std::unique_ptr<EditorHarness> makeHarness (bool standalone)
    {
        std::unique_ptr<StandaloneWrapper> wrapper;

        if (standalone)
            wrapper = std::make_unique<StandaloneWrapper>();

        return std::make_unique<EditorHarness>();
    }

    const CurveNodes threeNodeCurve { { 0.0f, 0.1f, 0.0f, 0.1f, 0.2f, 0.1f },
                                      { 0.4f, 0.8f, 0.3f, 0.8f, 0.5f, 0.8f },
                                      { 1.0f, 0.9f, 0.8f, 0.9f, 1.0f, 0.9f } };

    void storeInState (KelvoTorvicAudioProcessor& processor, const juce::String& nodesJson)
    {
        auto state = processor.parameters.copyState();
        state.setProperty ("curveNodes", nodesJson, nullptr);
        juce::MemoryBlock block;
        processor.copyXmlToBinary (*state.createXml(), block);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }
} // namespace

//==============================================================================
TEST (EditorCurveWiring, NewWindowShowsTheStoredCurveOrStoresTheDefault)
{
    {
        EditorHarness h;
        EXPECT_TRUE (h.curveIs (cleaned (kelvo::defaultCurve())));
        EXPECT_FALSE (h.processor.canUndoCurveEdit()) << "opening the window is not an edit";
    }
    {
        EditorHarness h;
        h.close();
        storeInState (h.processor, "[[0,0.1,0,0.1,0.2,0.1],[0.4,0.8,0.3,0.8,0.5,0.8],[1,0.9,0.8,0.9,1,0.9]]");
        h.open();
        EXPECT_TRUE (h.curveIs (threeNodeCurve));
    }
    {
        // A one-node list is refused: the window opens with the default curve and stores it.
        EditorHarness h;
        h.close();
        storeInState (h.processor, "[[0.5,0.5,0.5,0.5,0.5,0.5]]");
        h.open();
        EXPECT_TRUE (h.curveIs (cleaned (kelvo::defaultCurve())));
    }
}

TEST (EditorCurveWiring, CurveStoredWhileTheWindowIsOpenIsShownOnTheNextTick)
{
    EditorHarness h;
    storeInState (h.processor, "[[0,0.1,0,0.1,0.2,0.1],[0.4,0.8,0.3,0.8,0.5,0.8],[1,0.9,0.8,0.9,1,0.9]]");
    h.editor->timerCallback();
    EXPECT_TRUE (h.curveIs (threeNodeCurve));
}

//==============================================================================
namespace
{
    using R = juce::Rectangle<int>;

    struct BoundsCase
    {
        const char* name;
        std::function<juce::Component&(Editor&)> component;
        R at900x820;
    };

    const BoundsCase boundsCases[] = {
        { "curveResetButton", [] (Editor& e) -> juce::Component& { return e.curveResetButton; }, { 837, 12, 55, 31 } },
        { "curvePresetBox", [] (Editor& e) -> juce::Component& { return e.curvePresetBox; }, { 727, 12, 100, 31 } },
        { "versionLink", [] (Editor& e) -> juce::Component& { return e.versionLink; }, { 145, 28, 90, 14 } },
        { "outputGainLabel", [] (Editor& e) -> juce::Component& { return e.outputGainLabel; }, { 555, 15, 60, 25 } },
        { "outputGainSlider", [] (Editor& e) -> juce::Component& { return e.outputGainSlider; }, { 615, 15, 90, 25 } },
        { "dryWetLabel", [] (Editor& e) -> juce::Component& { return e.dryWetLabel; }, { 393, 15, 60, 25 } },
        { "dryWetSlider", [] (Editor& e) -> juce::Component& { return e.dryWetSlider; }, { 453, 15, 90, 25 } },
        { "triggerDelayLabel", [] (Editor& e) -> juce::Component& { return e.triggerDelayLabel; }, { 231, 15, 60, 25 } },
        { "triggerDelaySlider", [] (Editor& e) -> juce::Component& { return e.triggerDelaySlider; }, { 291, 15, 90, 25 } },
        { "mainTabButton", [] (Editor& e) -> juce::Component& { return e.mainTabButton; }, { 250, 60, 70, 22 } },
        { "distortionTabButton", [] (Editor& e) -> juce::Component& { return e.distortionTabButton; }, { 325, 60, 70, 22 } },
        { "curvePresetBar", [] (Editor& e) -> juce::Component& { return e.curvePresetBar; }, { 240, 755, 660, 65 } },
        { "curveEditor", [] (Editor& e) -> juce::Component& { return e.curveEditor; }, { 240, 92, 660, 653 } },
        { "distortionShaper", [] (Editor& e) -> juce::Component& { return e.distortionShaper; }, { 240, 92, 660, 613 } },
        { "shapeModeBox", [] (Editor& e) -> juce::Component& { return e.shapeModeBox; }, { 255, 746, 140, 28 } },
        { "shapeLabel", [] (Editor& e) -> juce::Component& { return e.shapeLabel; }, { 415, 710, 65, 18 } },
        { "biasLabel", [] (Editor& e) -> juce::Component& { return e.biasLabel; }, { 495, 710, 65, 18 } },
        { "bitDepthLabel", [] (Editor& e) -> juce::Component& { return e.bitDepthLabel; }, { 575, 710, 65, 18 } },
        { "foldLabel", [] (Editor& e) -> juce::Component& { return e.foldLabel; }, { 655, 710, 65, 18 } },
        { "shapeSlider", [] (Editor& e) -> juce::Component& { return e.shapeSlider; }, { 415, 728, 65, 65 } },
        { "biasSlider", [] (Editor& e) -> juce::Component& { return e.biasSlider; }, { 495, 728, 65, 65 } },
        { "bitDepthSlider", [] (Editor& e) -> juce::Component& { return e.bitDepthSlider; }, { 575, 728, 65, 65 } },
        { "foldSlider", [] (Editor& e) -> juce::Component& { return e.foldSlider; }, { 655, 728, 65, 65 } },
        { "qualityLabel", [] (Editor& e) -> juce::Component& { return e.qualityLabel; }, { 735, 710, 120, 18 } },
        { "qualityBox", [] (Editor& e) -> juce::Component& { return e.qualityBox; }, { 735, 746, 120, 28 } },
        { "detectorModeLabel", [] (Editor& e) -> juce::Component& { return e.detectorModeLabel; }, { 10, 85, 100, 18 } },
        { "detectorModeBox", [] (Editor& e) -> juce::Component& { return e.detectorModeBox; }, { 15, 103, 90, 26 } },
        { "sidechainToggle", [] (Editor& e) -> juce::Component& { return e.sidechainToggle; }, { 120, 103, 105, 26 } },
        { "attackLabel", [] (Editor& e) -> juce::Component& { return e.attackLabel; }, { 10, 139, 110, 18 } },
        { "releaseLabel", [] (Editor& e) -> juce::Component& { return e.releaseLabel; }, { 120, 139, 110, 18 } },
        { "attackSlider", [] (Editor& e) -> juce::Component& { return e.attackSlider; }, { 27, 157, 75, 75 } },
        { "releaseSlider", [] (Editor& e) -> juce::Component& { return e.releaseSlider; }, { 137, 157, 75, 75 } },
        { "inputMinLabel", [] (Editor& e) -> juce::Component& { return e.inputMinLabel; }, { 10, 284, 110, 18 } },
        { "inputMaxLabel", [] (Editor& e) -> juce::Component& { return e.inputMaxLabel; }, { 120, 284, 110, 18 } },
        { "inputMinSlider", [] (Editor& e) -> juce::Component& { return e.inputMinSlider; }, { 27, 302, 75, 75 } },
        { "inputMaxSlider", [] (Editor& e) -> juce::Component& { return e.inputMaxSlider; }, { 137, 302, 75, 75 } },
        { "driveModeBox", [] (Editor& e) -> juce::Component& { return e.driveModeBox; }, { 15, 429, 210, 26 } },
        { "driveMinLabel", [] (Editor& e) -> juce::Component& { return e.driveMinLabel; }, { 10, 465, 110, 18 } },
        { "driveMaxLabel", [] (Editor& e) -> juce::Component& { return e.driveMaxLabel; }, { 120, 465, 110, 18 } },
        { "driveMinSlider", [] (Editor& e) -> juce::Component& { return e.driveMinSlider; }, { 27, 483, 75, 75 } },
        { "driveMaxSlider", [] (Editor& e) -> juce::Component& { return e.driveMaxSlider; }, { 137, 483, 75, 75 } },
        { "resetAllButton", [] (Editor& e) -> juce::Component& { return e.resetAllButton; }, { 10, 588, 100, 26 } },
        { "randomizeButton", [] (Editor& e) -> juce::Component& { return e.randomizeButton; }, { 115, 588, 82, 26 } },
        { "randomOptionsButton", [] (Editor& e) -> juce::Component& { return e.randomOptionsButton; }, { 202, 588, 28, 26 } },
    };
} // namespace

TEST (EditorLayoutTest, EveryControlAtTheDesignSize)
{
    EditorHarness h;
    auto& e = *h.editor;

    ASSERT_EQ (e.getWidth(), 900);
    ASSERT_EQ (e.getHeight(), 820);
    EXPECT_TRUE (e.canvas.getTransform().isIdentity());

    for (const auto& c : boundsCases)
        EXPECT_EQ (c.component (e).getBounds(), c.at900x820) << c.name << " at 900 x 820";

    EXPECT_EQ (e.envelopeHeadingY, 63);
    EXPECT_EQ (e.inputRangeHeadingY, 262);
    EXPECT_EQ (e.driveHeadingY, 407);
}

TEST (EditorLayoutTest, PlayerStripMovesTheRightAreaOnly)
{
    const auto without = kelvo::EditorLayout::compute (false);
    const auto with = kelvo::EditorLayout::compute (true);

    EXPECT_EQ (with.audioPlayer, R (0, 720, 900, 100));
    EXPECT_EQ (with.curvePresetBar, R (240, 655, 660, 65));
    EXPECT_EQ (with.curveEditor, R (240, 92, 660, 553));
    EXPECT_EQ (with.distortionShaper, R (240, 92, 660, 513));
    EXPECT_EQ (with.shapeLabels[0].getY(), 610);
    EXPECT_EQ (with.shapeKnobs[3].getY(), 628);
    EXPECT_EQ (with.driveMaxSlider, without.driveMaxSlider);
    EXPECT_EQ (with.randomOptionsButton, without.randomOptionsButton);
    EXPECT_TRUE (without.audioPlayer.isEmpty());
}

TEST (EditorLayoutTest, OutputSectionFitsUnderTheButtons)
{
    for (const auto withPlayer : { false, true })
    {
        const auto l = kelvo::EditorLayout::compute (withPlayer);
        const auto bottom = withPlayer ? l.audioPlayer.getY() : kelvo::EditorLayout::designHeight;
        const auto leftColumn = R (0, l.resetAllButton.getBottom(), 240, bottom - l.resetAllButton.getBottom());
        const R parts[] = { l.lookaheadLabel, l.lookaheadSlider, l.limiterToggle, l.outputMeter,
                            l.gainReductionMeter, l.limiterThresholdLabel, l.limiterThresholdSlider };

        EXPECT_GT (l.outputHeadingY, l.resetAllButton.getBottom());

        for (size_t i = 0; i < std::size (parts); ++i)
        {
            EXPECT_TRUE (leftColumn.contains (parts[i])) << "part " << i << " " << parts[i].toString();
            EXPECT_GT (parts[i].getY(), l.outputHeadingY + 18);

            for (size_t j = i + 1; j < std::size (parts); ++j)
                EXPECT_FALSE (parts[i].intersects (parts[j])) << "parts " << i << " and " << j;
        }
    }
}

// The standalone app on a screen: the window (plus what the window manager and the app add around it)
// must fit the work area, at the design's aspect ratio and no smaller than the smallest size.
TEST (EditorLayoutTest, SizeToFitAScreen)
{
    struct Case
    {
        R wanted;
        juce::Point<int> around;
        R work;
        int width, height;
    };
    const Case cases[] = {
        { { 900, 820 }, { 0, 60 }, { 1920, 1080 }, 900, 820 },     // room enough: unchanged
        { { 900, 820 }, { 2, 62 }, { 1366, 768 }, 774, 706 },      // a laptop: 706 px of height left
        { { 1800, 1640 }, { 2, 62 }, { 1366, 768 }, 774, 706 },    // a size saved on a larger screen
        { { 1800, 1640 }, { 0, 30 }, { 0, 24, 1366, 744 }, 783, 714 }, // a panel above: its work area
        { { 900, 820 }, { 2, 62 }, { 800, 400 }, 450, 410 },       // never below the smallest size
        { { 1400, 700 }, { 0, 0 }, { 2560, 1440 }, 768, 700 },     // a saved size off the ratio comes back to it
    };

    for (const auto& c : cases)
    {
        const auto fitted = kelvo::EditorLayout::sizeToFit (c.wanted, c.around, c.work);
        EXPECT_EQ (fitted.getWidth(), c.width) << c.wanted.toString() << " in " << c.work.toString();
        EXPECT_EQ (fitted.getHeight(), c.height) << c.wanted.toString() << " in " << c.work.toString();
    }
}

//==============================================================================
// Hosts that take the keyboard straight back from the plug-in's window (Ardour, Qtractor) still let a
// value be typed: a double-click on a value box opens a window of its own holding the value's text.
// Return applies what was typed as the box itself would read it, Escape leaves the value alone; both
// close the window. A double-click elsewhere on a slider opens nothing.
// A double-click on a value box as hosts deliver it: the first click lands on the box's label and opens its
// text editor over it; the second lands on that editor where the host leaves it open (Qtractor), or on the
// label again where the host's taking back the keyboard closed it (Ardour).
TEST (EditorValueEntry, ADoubleClickOnAValueBoxOpensAWindowToTypeTheValue)
{
    // The virtual display has no window manager, whose atoms an always-on-top window names: a host carries
    // on past such an X error, and so does this test.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW))
        if (auto* setHandler = reinterpret_cast<void* (*) (int (*) (void*, void*))> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });

    EditorHarness h;
    auto& e = *h.editor;

    const auto valueBoxOf = [] (juce::Slider& slider) -> juce::Label& {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return *label;
        throw std::runtime_error ("no value box");
    };
    const auto clickAt = [] (juce::Component& c, juce::Time time) {
        const juce::Point<float> position { 5.0f, 5.0f };
        return juce::MouseEvent { juce::Desktop::getInstance().getMainMouseSource(), position, viewtest::leftButton,
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, &c, &c, time, position, time, 1, false };
    };
    enum class Second { onTextEditor, onLabel };
    const auto doubleClick = [&] (juce::Component& first, Second second, int gapMs) {
        const auto t0 = juce::Time::getCurrentTime();
        e.mouseDown (clickAt (first, t0));
        auto* label = dynamic_cast<juce::Label*> (&first);
        juce::Component* target = &first;
        if (label != nullptr && second == Second::onTextEditor)
        {
            label->showEditor();
            if (auto* editor = label->getCurrentTextEditor())
                target = editor;
        }
        e.mouseDown (clickAt (*target, t0 + juce::RelativeTime::milliseconds (gapMs)));
        pump (5);
    };
    const auto type = [&] (juce::Slider& slider, const juce::String& text, int key) {
        doubleClick (valueBoxOf (slider), Second::onTextEditor, 150);
        if (e.valueEntry == nullptr)
            return false;
        EXPECT_EQ (e.valueEntry->text.getText(), slider.getTextFromValue (slider.getValue()));
        e.valueEntry->text.setText (text);
        e.valueEntry->text.keyPressed (juce::KeyPress (key));
        pump (20);
        EXPECT_EQ (e.valueEntry, nullptr) << "the window stays open";
        return true;
    };

    struct Case
    {
        juce::Slider* slider;
        const char* id;
        const char* name;
        const char* typed;
        float expected;
    };
    const Case cases[] = {
        { &e.attackSlider, kelvo::ids::attackMs, "Attack", "25 ms", 25.0f },
        { &e.dryWetSlider, kelvo::ids::dryWetPct, "Dry/Wet", "40", 40.0f },
        { &e.outputGainSlider, kelvo::ids::outputGainDb, "Output Gain", "-3.5 dB", -3.5f },
        { &e.bitDepthSlider, kelvo::ids::bitDepth, "Bit Depth", "4", 4.0f },
        { &e.shapeSlider, kelvo::ids::distortionShape, "Shape", "30", 0.3f }, // shown in per cent, typed so
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto second : { Second::onTextEditor, Second::onLabel })
        {
            doubleClick (valueBoxOf (*c.slider), second, 150);
            ASSERT_NE (e.valueEntry, nullptr);
            EXPECT_EQ (e.valueEntry->nameLabel.getText(), c.name);
            if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
                EXPECT_TRUE (e.valueEntry->isShowing()) << "the window is not on the screen";
            EXPECT_EQ (valueBoxOf (*c.slider).getCurrentTextEditor(), nullptr) << "the box's own text editor stays open";
            e.valueEntry.reset();
        }

        ASSERT_TRUE (type (*c.slider, c.typed, juce::KeyPress::returnKey));
        EXPECT_NEAR (h.get (c.id), c.expected, 1.0e-3f);

        ASSERT_TRUE (type (*c.slider, "12", juce::KeyPress::escapeKey));
        EXPECT_NEAR (h.get (c.id), c.expected, 1.0e-3f) << "Escape changed the value";
    }

    // Two clicks further apart than a double-click, and a double-click on the knob, open nothing.
    doubleClick (valueBoxOf (e.attackSlider), Second::onTextEditor, juce::MouseEvent::getDoubleClickTimeout() + 300);
    EXPECT_EQ (e.valueEntry, nullptr) << "two single clicks opened the window";
    valueBoxOf (e.attackSlider).hideEditor (true);
    doubleClick (e.attackSlider, Second::onLabel, 150);
    EXPECT_EQ (e.valueEntry, nullptr) << "a double-click on the knob opened the window";
}

TEST (EditorLayoutTest, SizeLimitsAndAspectRatio)
{
    EditorHarness h;
    auto& e = *h.editor;

    // What the window's own corner offers goes through the editor's constrainer.
    const R offered[] = { { 0, 0, 1000, 500 }, { 0, 0, 100, 100 }, { 0, 0, 4000, 4000 }, { 0, 0, 1800, 1640 } };

    for (const auto& o : offered)
    {
        e.setBoundsConstrained (o);
        EXPECT_NEAR ((double) e.getWidth() / e.getHeight(), 900.0 / 820.0, 0.005) << o.toString();
        EXPECT_GE (e.getWidth(), 450);
        EXPECT_LE (e.getWidth(), 1800);
        EXPECT_GE (e.getHeight(), 410);
        EXPECT_LE (e.getHeight(), 1640);
    }

    EXPECT_TRUE (e.isResizable());
}

//==============================================================================
namespace
{
    struct Placement
    {
        juce::Component* component;
        R design; // in the design, relative to the canvas
        juce::Rectangle<float> shown; // in the window
    };

    // Every visible component under the canvas, the player's insides too, with where it is drawn.
    std::vector<Placement> placementsOf (Editor& e)
    {
        std::vector<Placement> result;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& parent) {
            for (auto* child : parent.getChildren())
            {
                if (! child->isVisible())
                    continue;

                result.push_back ({ child, e.canvas.getLocalArea (child, child->getLocalBounds()),
                                    e.getLocalArea (child, child->getLocalBounds().toFloat()) });
                visit (*child);
            }
        };
        visit (e.canvas);
        return result;
    }

    juce::String describe (juce::Component& c)
    {
        const auto name = c.getName().isNotEmpty() ? c.getName() : c.getTitle();
        juce::String kind = typeid (c).name();

        if (auto* button = dynamic_cast<juce::Button*> (&c))
            return kind + " \"" + button->getButtonText() + "\"";
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            return kind + " \"" + label->getText() + "\"";

        return kind + " " + name;
    }
} // namespace

// The design drawn as one picture: every control, label and player button keeps its design size times the
// window's factor, and the whole design stays inside the window, also at sizes a host imposes off the
// aspect ratio (the smaller factor wins, the rest is background).
TEST (EditorScaling, EveryControlKeepsItsDesignSizeTimesTheFactor)
{
    const struct
    {
        int width, height;
        float factor;
    } sizes[] = { { 450, 410, 0.5f }, { 900, 820, 1.0f }, { 1800, 1640, 2.0f }, { 1500, 940, 940.0f / 820.0f },
                  { 450, 900, 0.5f }, { 600, 410, 0.5f } };

    for (const auto standalone : { false, true })
    {
        auto h = makeHarness (standalone);

        auto& e = *h->editor;
        ASSERT_EQ (e.audioPlayer != nullptr, standalone);

        for (const auto mainPage : { true, false })
        {
            e.showPage (mainPage);

            for (const auto& size : sizes)
            {
                e.setSize (size.width, size.height);
                const auto where = juce::String (size.width) + " x " + juce::String (size.height)
                                   + (mainPage ? ", Main" : ", Distortion") + (standalone ? ", standalone" : "");
                ASSERT_FLOAT_EQ (e.getDesignScale(), size.factor) << where;

                const auto area = kelvo::EditorLayout::designAreaIn (size.width, size.height);
                EXPECT_TRUE (e.getLocalBounds().contains (area)) << where;
                EXPECT_LE (std::abs (area.getCentreX() - size.width / 2), 1) << where;
                EXPECT_LE (std::abs (area.getCentreY() - size.height / 2), 1) << where;

                const auto placements = placementsOf (e);
                ASSERT_GT (placements.size(), 40u) << where;

                for (const auto& p : placements)
                {
                    const auto expected = p.design.toFloat() * size.factor + area.getPosition().toFloat();
                    EXPECT_NEAR (p.shown.getX(), expected.getX(), 0.01f) << describe (*p.component) << ", " << where;
                    EXPECT_NEAR (p.shown.getY(), expected.getY(), 0.01f) << describe (*p.component) << ", " << where;
                    EXPECT_GE (p.shown.getWidth(), (float) p.design.getWidth() * size.factor - 0.01f) << describe (*p.component) << ", " << where;
                    EXPECT_GE (p.shown.getHeight(), (float) p.design.getHeight() * size.factor - 0.01f) << describe (*p.component) << ", " << where;
                    EXPECT_TRUE (e.getLocalBounds().toFloat().expanded (0.01f).contains (p.shown)) << describe (*p.component) << ", " << where;
                }

                // The window's own resize corner stays in the window's corner, clear of the player's parts.
                for (auto* child : e.getChildren())
                {
                    if (dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
                        continue;

                    EXPECT_EQ (child->getBounds().getBottomRight(), e.getLocalBounds().getBottomRight()) << where;

                    if (e.audioPlayer != nullptr)
                        for (auto* part : e.audioPlayer->getChildren())
                            if (part->isVisible())
                            {
                                EXPECT_FALSE (e.getLocalArea (part, part->getLocalBounds().toFloat()).intersects (child->getBounds().toFloat()))
                                    << describe (*part) << ", " << where;
                            }
                }
            }
        }
    }
}

// A click lands where the user sees the control, at any factor.
TEST (EditorScaling, ClicksMapThroughTheSameFactor)
{
    EditorHarness h;
    auto& e = *h.editor;
    e.setVisible (true);
    e.setSize (450, 410);

    const auto design = e.distortionTabButton.getBounds().getCentre().toFloat();
    const auto shown = e.getLocalPoint (&e.canvas, design);
    EXPECT_NEAR (shown.x, design.x * 0.5f, 0.01f);
    EXPECT_EQ (e.getComponentAt (shown.roundToInt()), &e.distortionTabButton);
}

//==============================================================================
// What a user can discover by pointing: every control of the window says what it does, the two resets say
// what they reset, and "Quality" what "High" buys and costs.
TEST (EditorDiscovery, EveryControlHasATooltip)
{
    EditorHarness h;
    auto& e = *h.editor;
    std::set<juce::String> texts;

    for (const auto mainPage : { true, false })
    {
        e.showPage (mainPage);

        for (auto* child : e.canvas.getChildren())
        {
            auto* client = dynamic_cast<juce::SettableTooltipClient*> (child);

            if (! child->isVisible() || client == nullptr || dynamic_cast<juce::Label*> (child) != nullptr)
                continue;

            EXPECT_TRUE (client->getTooltip().isNotEmpty()) << describe (*child);
            EXPECT_LT (client->getTooltip().length(), 240) << describe (*child);
            texts.insert (client->getTooltip());
        }
    }

    EXPECT_GT (texts.size(), 25u);
    EXPECT_TRUE (e.curveResetButton.getTooltip().contains ("curve only"));
    EXPECT_TRUE (e.resetAllButton.getTooltip().contains ("every parameter"));
    EXPECT_TRUE (e.qualityBox.getTooltip().contains ("High") && e.qualityBox.getTooltip().contains ("costs"));
}

// The limiter's threshold has its label and is dimmed while the Limiter is off; on the Distortion page the
// knobs the chosen shape does not read are dimmed.
TEST (EditorDiscovery, ControlsThatDoNothingAreDimmed)
{
    EditorHarness h;
    auto& e = *h.editor;
    const auto dimmed = [] (juce::Component& c) { return c.getAlpha() < 0.5f; };

    EXPECT_EQ (e.limiterThresholdLabel.getText(), "Threshold");
    EXPECT_EQ (e.limiterThresholdLabel.getBounds().getCentreY(), e.limiterThresholdSlider.getBounds().getCentreY());
    EXPECT_LT (e.limiterThresholdLabel.getRight(), e.limiterThresholdSlider.getX() + 1);

    for (const auto on : { false, true, false })
    {
        h.set (kelvo::ids::limiterEnabled, on ? 1.0f : 0.0f);
        e.timerCallback();
        EXPECT_EQ (dimmed (e.limiterThresholdSlider), ! on);
        EXPECT_EQ (dimmed (e.limiterThresholdLabel), ! on);
    }

    e.showPage (false);
    const struct
    {
        int shape;
        bool shapeKnob, bias, bitDepth, fold;
    } shapes[] = { { 0, false, false, false, false }, { 3, false, false, false, false }, { 4, true, false, false, false },
                   { 5, false, false, false, true }, { 6, false, false, true, false }, { 7, false, true, false, false },
                   { 8, true, false, false, false }, { 9, false, false, false, false } };

    for (const auto& c : shapes)
    {
        h.set (kelvo::ids::driveMode, (float) c.shape);
        e.timerCallback();
        EXPECT_EQ (dimmed (e.shapeSlider), ! c.shapeKnob) << c.shape;
        EXPECT_EQ (dimmed (e.shapeLabel), ! c.shapeKnob) << c.shape;
        EXPECT_EQ (dimmed (e.biasSlider), ! c.bias) << c.shape;
        EXPECT_EQ (dimmed (e.bitDepthSlider), ! c.bitDepth) << c.shape;
        EXPECT_EQ (dimmed (e.foldSlider), ! c.fold) << c.shape;
    }
}

// A click on an empty "+" slot of the window's preset bar stores the curve the window shows, under the
// slot's default name, which is then the slot's tooltip; a click on the filled slot loads it back.
TEST (EditorDiscovery, ClickOnAnEmptySlotSavesTheCurve)
{
    EditorHarness h;
    auto& e = *h.editor;
    e.setSize (450, 410);
    h.chooseBuiltInCurve (4); // Step
    const auto shown = h.processor.getCurveNodes();
    auto& bar = e.curvePresetBar;

    // The centre of the fourth slot on the first page, as the bar's own hit test finds it.
    juce::Point<float> slot;

    for (float x = 0.0f; x < (float) bar.getWidth() && slot.isOrigin(); x += 1.0f)
        if (bar.slotIndexAt ({ x, (float) bar.getHeight() * 0.5f - 5.0f }) == 3)
            slot = { x + 8.0f, (float) bar.getHeight() * 0.5f - 5.0f };

    ASSERT_FALSE (slot.isOrigin());
    ASSERT_FALSE (bar.getStore().isFilled (3));

    bar.mouseMove (viewtest::mouseEvent (bar, slot));
    EXPECT_TRUE (bar.getTooltip().contains ("save"));
    bar.mouseDown (viewtest::mouseEvent (bar, slot));
    bar.mouseUp (viewtest::mouseEvent (bar, slot));

    ASSERT_TRUE (bar.getStore().isFilled (3));
    EXPECT_EQ (bar.getStore().getSlotNodes (3), shown);
    EXPECT_EQ (bar.getStore().getSlotName (3), "Preset 4");
    EXPECT_EQ (bar.getTooltip(), "Preset 4");

    h.chooseBuiltInCurve (1);
    bar.mouseDown (viewtest::mouseEvent (bar, slot));
    EXPECT_TRUE (h.curveIs (shown));
}

//==============================================================================
TEST (EditorControls, EachControlIsAttachedToItsOwnParameter)
{
    EditorHarness h;
    auto& e = *h.editor;

    const struct
    {
        juce::Slider& slider;
        const char* id;
        float value;
    } sliders[] = {
        { e.attackSlider, kelvo::ids::attackMs, 123.0f },
        { e.releaseSlider, kelvo::ids::releaseMs, 456.0f },
        { e.inputMinSlider, kelvo::ids::inputMinDb, -33.0f },
        { e.inputMaxSlider, kelvo::ids::inputMaxDb, -7.0f },
        { e.driveMinSlider, kelvo::ids::driveMin, 3.0f },
        { e.driveMaxSlider, kelvo::ids::driveMax, 30.0f },
        { e.dryWetSlider, kelvo::ids::dryWetPct, 40.0f },
        { e.outputGainSlider, kelvo::ids::outputGainDb, -6.0f },
        { e.triggerDelaySlider, kelvo::ids::triggerDelaySec, 1.5f },
        { e.shapeSlider, kelvo::ids::distortionShape, 0.3f },
        { e.biasSlider, kelvo::ids::distortionBias, -0.4f },
        { e.bitDepthSlider, kelvo::ids::bitDepth, 4.0f },
        { e.foldSlider, kelvo::ids::foldAmount, 3.0f },
        { e.lookaheadSlider, kelvo::ids::lookaheadMs, 20.0f },
        { e.limiterThresholdSlider, kelvo::ids::limiterThresholdDb, -6.0f },
    };

    // Distinct values everywhere first, so that a control on the wrong parameter shows another one's value.
    for (const auto& c : sliders)
        h.set (c.id, c.value);

    for (const auto& c : sliders)
    {
        EXPECT_NEAR (c.slider.getValue(), c.value, 1.0e-3) << c.id;
        EXPECT_TRUE (c.slider.isTextBoxEditable()) << c.id;
    }

    // And the other way: the user's move reaches the parameter.
    e.attackSlider.setValue (250.0, juce::sendNotificationSync);
    EXPECT_NEAR (h.get (kelvo::ids::attackMs), 250.0f, 0.1f);
    e.limiterThresholdSlider.setValue (-3.0, juce::sendNotificationSync);
    EXPECT_NEAR (h.get (kelvo::ids::limiterThresholdDb), -3.0f, 0.01f);

    const struct
    {
        juce::Button& button;
        const char* id;
    } toggles[] = { { e.sidechainToggle, kelvo::ids::sidechainEnabled }, { e.limiterToggle, kelvo::ids::limiterEnabled },
                    { e.autoGainToggle, kelvo::ids::autoGain } };

    for (const auto& c : toggles)
    {
        const auto before = h.get (c.id) > 0.5f;
        EXPECT_EQ (c.button.getToggleState(), before) << c.id;
        click (c.button);
        EXPECT_EQ (h.get (c.id) > 0.5f, ! before) << c.id;
    }

    h.set (kelvo::ids::detectorMode, 1.0f);
    EXPECT_EQ (e.detectorModeBox.getText(), "RMS");
    e.detectorModeBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ ((int) h.get (kelvo::ids::detectorMode), 0);
}

// A careless host's values that are not numbers: every control shows the value the audio uses (the default;
// the lowest for whole numbers, which JUCE keeps that way), and both pages paint (under the sanitizers,
// without an overflow in the rotary knobs' drawing).
TEST (EditorControls, ValuesThatAreNotNumbersShowWhatTheAudioUses)
{
    EditorHarness h;
    auto& e = *h.editor;

    for (auto* p : h.processor.getParameters())
        p->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    pump (50);

    const struct
    {
        juce::Slider& slider;
        const char* text;
    } sliders[] = {
        { e.attackSlider, "10.0 ms" },        { e.releaseSlider, "300.0 ms" },  { e.inputMinSlider, "-60.0 dB" },
        { e.inputMaxSlider, "0.0 dB" },       { e.driveMinSlider, "1.0x" },     { e.driveMaxSlider, "20.0x" },
        { e.dryWetSlider, "100.0 %" },        { e.outputGainSlider, "0.0 dB" }, { e.triggerDelaySlider, "0.000 s" },
        { e.shapeSlider, "50 %" },            { e.biasSlider, "0.00" },         { e.bitDepthSlider, "1 bit" },
        { e.foldSlider, "1x" },               { e.lookaheadSlider, "0.0 ms" },  { e.limiterThresholdSlider, "-0.1 dB" },
    };

    for (const auto& c : sliders)
    {
        EXPECT_TRUE (std::isfinite (c.slider.getValue())) << c.text;
        EXPECT_EQ (c.slider.getTextFromValue (c.slider.getValue()), c.text);
    }

    EXPECT_EQ (e.driveModeBox.getText(), "Tanh (Warm)");
    EXPECT_EQ (e.qualityBox.getText(), "Standard");
    EXPECT_FALSE (e.sidechainToggle.getToggleState());
    EXPECT_TRUE (e.limiterToggle.getToggleState());

    for (const auto mainPage : { true, false })
    {
        e.showPage (mainPage);
        e.timerCallback();
        viewtest::snapshot (e, mainPage ? "editor-main-not-a-number" : "editor-distortion-not-a-number");
    }
}

TEST (EditorResets, CurveResetTouchesOnlyTheCurve)
{
    EditorHarness h;
    h.set (kelvo::ids::attackMs, 500.0f);
    h.chooseBuiltInCurve (2);
    const auto before = normalisedValues (h.processor);

    click (h.editor->curveResetButton);

    EXPECT_TRUE (h.curveIs (cleaned (kelvo::defaultCurve())));
    EXPECT_EQ (normalisedValues (h.processor), before);
}

TEST (EditorResets, ResetEverythingAlsoCoversTheHostOnlyParameters)
{
    EditorHarness h;
    auto& processor = h.processor;

    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue() > 0.5f ? 0.0f : 1.0f);

    h.chooseBuiltInCurve (4);

    click (h.editor->resetAllButton);

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        EXPECT_NEAR (ranged->getValue(), ranged->getDefaultValue(), 1.0e-5f) << ranged->getParameterID();
    }

    EXPECT_TRUE (h.get (kelvo::ids::limiterEnabled) > 0.5f);
    EXPECT_TRUE (h.curveIs (cleaned (kelvo::defaultCurve())));
}

TEST (EditorPresetsMenu, LoadsBuiltInCurvesAndReturnsToPresets)
{
    EditorHarness h;
    auto& box = h.editor->curvePresetBox;

    EXPECT_EQ (box.getTextWhenNothingSelected(), "Presets");
    EXPECT_EQ (box.getNumItems(), 5);

    for (int id = 1; id <= 5; ++id)
    {
        h.chooseBuiltInCurve (id);
        EXPECT_TRUE (h.curveIs (cleaned (kelvo::builtInCurve (id - 1)))) << "id " << id;
        EXPECT_EQ (box.getSelectedId(), 0) << "the box shows \"Presets\" again";
    }

    // Choosing the same entry again loads it again.
    h.editor->curveEditor.setNodes (threeNodeCurve);
    h.chooseBuiltInCurve (5);
    EXPECT_TRUE (h.curveIs (cleaned (kelvo::builtInCurve (4))));
}

TEST (EditorPageSwitch, TabsShowOnePageAndKeepTheColumns)
{
    EditorHarness h;
    auto& e = *h.editor;
    const std::vector<juce::Component*> mainPage { &e.curveEditor, &e.curvePresetBar };
    const std::vector<juce::Component*> distortionPage { &e.distortionShaper, &e.shapeModeBox, &e.shapeSlider, &e.biasSlider,
                                                         &e.bitDepthSlider, &e.foldSlider, &e.shapeLabel, &e.biasLabel,
                                                         &e.bitDepthLabel, &e.foldLabel, &e.qualityBox, &e.qualityLabel };
    const std::vector<juce::Component*> always { &e.attackSlider, &e.driveModeBox, &e.dryWetSlider, &e.curvePresetBox,
                                                 &e.curveResetButton, &e.resetAllButton, &e.limiterToggle, &e.lookaheadSlider };

    auto check = [&] (bool mainShows) {
        for (auto* c : mainPage)
            EXPECT_EQ (c->isVisible(), mainShows);
        for (auto* c : distortionPage)
            EXPECT_EQ (c->isVisible(), ! mainShows);
        for (auto* c : always)
            EXPECT_TRUE (c->isVisible());
        EXPECT_EQ (e.mainTabButton.getToggleState(), mainShows);
        EXPECT_EQ (e.distortionTabButton.getToggleState(), ! mainShows);
    };

    check (true);
    click (e.distortionTabButton);
    check (false);
    click (e.distortionTabButton); // clicking the shown page's tab keeps it
    check (false);
    click (e.mainTabButton);
    check (true);
}

//==============================================================================
TEST (EditorTimer, ClampsMetersAndCrossedRanges)
{
    EditorHarness h;
    auto& e = *h.editor;

    h.processor.meterLevel = 2.0f;
    h.processor.meterCurve = -0.5f;
    h.set (kelvo::ids::inputMinDb, -20.0f);
    h.set (kelvo::ids::inputMaxDb, -40.0f);
    h.set (kelvo::ids::driveMin, 30.0f);
    h.set (kelvo::ids::driveMax, 5.0f);
    e.timerCallback();

    EXPECT_EQ (e.curveEditor.getLivePosition(), juce::Point<float> (1.0f, 0.0f));
    EXPECT_FLOAT_EQ (e.curveEditor.getInputRange().first, -20.0f);
    EXPECT_FLOAT_EQ (e.curveEditor.getInputRange().second, -19.99f);
    EXPECT_FLOAT_EQ (e.curveEditor.getVerticalRange().first, 30.0f);
    EXPECT_FLOAT_EQ (e.curveEditor.getVerticalRange().second, 31.0f);

    // A meter that is not a number reads as the low end.
    h.processor.meterLevel = std::numeric_limits<float>::quiet_NaN();
    h.processor.meterCurve = std::numeric_limits<float>::infinity();
    e.timerCallback();
    EXPECT_EQ (e.curveEditor.getLivePosition(), juce::Point<float> (0.0f, 1.0f));

    // Ordered ranges pass through unchanged.
    h.set (kelvo::ids::inputMaxDb, -3.0f);
    h.set (kelvo::ids::driveMax, 45.0f);
    e.timerCallback();
    EXPECT_FLOAT_EQ (e.curveEditor.getInputRange().second, -3.0f);
    EXPECT_FLOAT_EQ (e.curveEditor.getVerticalRange().second, 45.0f);
}

TEST (EditorTimer, HostShapeChangeReachesBothBoxesAndThePlotInOneTick)
{
    EditorHarness h;
    auto& e = *h.editor;
    click (e.distortionTabButton);

    h.set (kelvo::ids::driveMode, 6.0f);
    EXPECT_EQ (e.driveModeBox.getSelectedId(), 7);
    EXPECT_EQ (e.shapeModeBox.getSelectedId(), 7);

    e.timerCallback();
    EXPECT_EQ (e.distortionShaper.getShape(), 6);

    h.set (kelvo::ids::quality, 1.0f);
    EXPECT_EQ (e.qualityBox.getText(), "High");

    // The page's own selector moves the plot at once and the parameter with it.
    e.shapeModeBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (e.distortionShaper.getShape(), 2);
    EXPECT_EQ ((int) h.get (kelvo::ids::driveMode), 2);
    EXPECT_EQ (e.driveModeBox.getSelectedId(), 3);
}

//==============================================================================
namespace
{
    struct Draws
    {
        explicit Draws (juce::int64 seed)
            : random (seed) {}
        float next() { return random.nextFloat(); }
        juce::Random random;
    };

    const char* const randomizedIds[] = { kelvo::ids::attackMs, kelvo::ids::releaseMs, kelvo::ids::inputMinDb,
                                          kelvo::ids::inputMaxDb, kelvo::ids::driveMode, kelvo::ids::driveMin,
                                          kelvo::ids::driveMax };

    float snapped (KelvoTorvicAudioProcessor& processor, const char* id, float normalised)
    {
        auto* p = processor.parameters.getParameter (id);
        return p->convertTo0to1 (p->convertFrom0to1 (normalised));
    }
} // namespace

TEST (EditorRandomize, AllGroupsDrawInOrderAndStoreTheCleanedCurve)
{
    EditorHarness h;
    juce::Random random (1234);
    h.editor->randomize (random);

    // The same generator, replayed: seven parameter draws, each range's two ends put in order, then the curve's.
    Draws draws (1234);
    std::vector<float> drawn;

    for (size_t i = 0; i < std::size (randomizedIds); ++i)
        drawn.push_back (draws.next());

    for (const auto& [low, high] : { std::pair (2, 3), std::pair (5, 6) })
        if (drawn[(size_t) low] > drawn[(size_t) high])
            std::swap (drawn[(size_t) low], drawn[(size_t) high]);

    for (size_t i = 0; i < std::size (randomizedIds); ++i)
        EXPECT_FLOAT_EQ (h.processor.parameters.getParameter (randomizedIds[i])->getValue(),
                         snapped (h.processor, randomizedIds[i], drawn[i]))
            << randomizedIds[i];

    const auto generated = Editor::randomCurve (draws.random);
    ASSERT_GE (generated.size(), 3u);
    ASSERT_LE (generated.size(), 4u);
    EXPECT_EQ (generated.front().x, 0.0f);
    EXPECT_EQ (generated.back().x, 1.0f);

    EXPECT_TRUE (h.curveIs (cleaned (generated)));
    EXPECT_EQ (h.editor->driveModeBox.getSelectedItemIndex(), (int) h.get (kelvo::ids::driveMode));
}

// Input Min stays below Input Max and Min Drive at or below Max Drive, whether Randomize draws both ends of a
// range or only one of them next to a value the user set.
TEST (EditorRandomize, RangesNeverCross)
{
    const struct
    {
        const char* name;
        std::function<void (EditorHarness&)> prepare;
    } cases[] = {
        { "both ends drawn", [] (EditorHarness&) {} },
        { "only the minima, maxima set low", [] (EditorHarness& h) {
             h.editor->randomizeInputMax = h.editor->randomizeDriveMax = false;
             h.set (kelvo::ids::inputMaxDb, -100.0f);
             h.set (kelvo::ids::driveMax, 1.5f);
         } },
        { "only the maxima, minima set high", [] (EditorHarness& h) {
             h.editor->randomizeInputMin = h.editor->randomizeDriveMin = false;
             h.set (kelvo::ids::inputMinDb, -3.0f);
             h.set (kelvo::ids::driveMin, 45.0f);
         } },
        { "input maximum at the very top", [] (EditorHarness& h) {
             h.editor->randomizeInputMax = false;
             h.set (kelvo::ids::inputMaxDb, -119.9f);
         } },
    };

    for (const auto& c : cases)
    {
        EditorHarness h;
        c.prepare (h);
        juce::Random random (99);

        for (int press = 0; press < 300; ++press)
        {
            h.editor->randomize (random);
            ASSERT_LT (h.get (kelvo::ids::inputMinDb), h.get (kelvo::ids::inputMaxDb)) << c.name << ", press " << press;
            ASSERT_LE (h.get (kelvo::ids::driveMin), h.get (kelvo::ids::driveMax)) << c.name << ", press " << press;
        }
    }
}

TEST (EditorRandomize, OnlyTheChosenGroupsChange)
{
    struct Case
    {
        const char* name;
        std::function<void (Editor&)> choose;
        bool curveChanges;
        std::vector<const char*> changedIds;
    };

    const Case cases[] = {
        { "only Curve Shape", [] (Editor& e) { e.randomizeAttack = e.randomizeRelease = e.randomizeInputMin = e.randomizeInputMax = e.randomizeDriveMode = e.randomizeDriveMin = e.randomizeDriveMax = false; }, true, {} },
        { "only Drive Mode", [] (Editor& e) { e.randomizeAttack = e.randomizeRelease = e.randomizeInputMin = e.randomizeInputMax = e.randomizeCurve = e.randomizeDriveMin = e.randomizeDriveMax = false; }, false, { kelvo::ids::driveMode } },
        { "nothing", [] (Editor& e) { e.randomizeAttack = e.randomizeRelease = e.randomizeInputMin = e.randomizeInputMax = e.randomizeDriveMode = e.randomizeCurve = e.randomizeDriveMin = e.randomizeDriveMax = false; }, false, {} },
    };

    for (const auto& c : cases)
    {
        EditorHarness h;
        h.chooseBuiltInCurve (2);
        const auto curveBefore = h.processor.getCurveNodes();
        c.choose (*h.editor);

        // Several presses, so that a draw landing on the old value cannot hide a change.
        std::set<juce::String> changed;

        for (int press = 0; press < 5; ++press)
        {
            const auto before = normalisedValues (h.processor);
            h.editor->randomize();
            const auto after = normalisedValues (h.processor);

            for (size_t i = 0; i < before.size(); ++i)
                if (before[i] != after[i])
                    changed.insert (dynamic_cast<juce::RangedAudioParameter*> (h.processor.getParameters()[(int) i])->getParameterID());
        }

        const std::set<juce::String> expected (c.changedIds.begin(), c.changedIds.end());
        EXPECT_EQ (changed, expected) << c.name;
        EXPECT_EQ (h.processor.getCurveNodes() != curveBefore, c.curveChanges) << c.name;

        if (! c.changedIds.empty())
        {
            const auto index = (int) h.get (kelvo::ids::driveMode);
            EXPECT_EQ (h.editor->driveModeBox.getSelectedItemIndex(), index) << c.name;
            EXPECT_EQ (h.editor->shapeModeBox.getSelectedItemIndex(), index) << c.name;
        }
    }
}

TEST (EditorRandomize, SavedCurveRebuildsTheTableThatPlays)
{
    EditorHarness h;

    for (int press = 0; press < 40; ++press)
    {
        h.editor->randomize();

        juce::MemoryBlock state;
        h.processor.getStateInformation (state);
        KelvoTorvicAudioProcessor reopened;
        reopened.setStateInformation (state.getData(), (int) state.getSize());

        ASSERT_EQ (activeTable (reopened), activeTable (h.processor)) << "press " << press;
        ASSERT_EQ (reopened.getCurveNodes(), h.editor->curveEditor.nodes) << "press " << press;
    }
}

TEST (EditorRandomize, OptionsPanelPlacementAndFlags)
{
    EditorHarness h;
    auto& e = *h.editor;

    EXPECT_EQ (e.getRandomSettingsPanel(), nullptr);
    click (e.randomOptionsButton);
    auto* panel = e.getRandomSettingsPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (panel->getBounds(), R (5, 293, 260, 290));

    // Clear "Min Drive" in the panel; the flag follows and survives closing and reopening.
    auto& minDrive = panel->options[5]->button;
    EXPECT_EQ (minDrive.getButtonText(), "Min Drive");
    click (minDrive);
    EXPECT_FALSE (e.randomizeDriveMin);

    click (e.randomOptionsButton);
    EXPECT_FALSE (panel->isVisible());
    click (e.randomOptionsButton);
    EXPECT_TRUE (panel->isVisible());
    EXPECT_FALSE (minDrive.getToggleState());

    click (panel->closeButton);
    EXPECT_FALSE (panel->isVisible());

    // At the minimum size the panel is scaled with the rest of the design, in the same place.
    e.setSize (450, 410);
    click (e.randomOptionsButton);
    EXPECT_EQ (panel->getBounds(), R (5, 293, 260, 290));
    EXPECT_EQ (e.getLocalArea (panel, panel->getLocalBounds().toFloat()), juce::Rectangle<float> (2.5f, 146.5f, 130.0f, 145.0f));

    // A new window starts with every group set.
    h.close();
    h.open();
    EXPECT_TRUE (h.editor->randomizeDriveMin);
}

//==============================================================================
namespace
{
    void dragLastNodeDown (Editor& e)
    {
        auto& curve = e.curveEditor;
        const auto area = curve.getPlotArea();
        const auto& last = curve.nodes.back();
        const auto start = TransferCurveEditor::toPixel (area, last.x, last.y);

        curve.mouseDown (viewtest::mouseEvent (curve, start));

        for (int step = 1; step <= 10; ++step)
            curve.mouseDrag (viewtest::mouseEvent (curve, start.translated (0.0f, 15.0f * (float) step)));

        curve.mouseUp (viewtest::mouseEvent (curve, start.translated (0.0f, 150.0f)));
    }

    struct CurveChange
    {
        const char* name;
        std::function<void (EditorHarness&)> apply;
    };

    const CurveChange curveChanges[] = {
        { "drag", [] (EditorHarness& h) { dragLastNodeDown (*h.editor); } },
        { "double click", [] (EditorHarness& h) {
             auto& curve = h.editor->curveEditor;
             const auto empty = TransferCurveEditor::toPixel (curve.getPlotArea(), 0.25f, 0.8f); // on a node it opens the entry
             curve.mouseDoubleClick (viewtest::mouseEvent (curve, empty, viewtest::leftButton, 2));
         } },
        { "arrow keys", [] (EditorHarness& h) {
             auto& curve = h.editor->curveEditor;
             curve.selectNode (1);

             for (auto code : { juce::KeyPress::leftKey, juce::KeyPress::upKey, juce::KeyPress::upKey })
                 curve.keyPressed (juce::KeyPress (code));
         } },
        { "Delete key", [] (EditorHarness& h) {
             auto& curve = h.editor->curveEditor;
             curve.selectNode (1);
             curve.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
         } },
        { "typed values", [] (EditorHarness& h) {
             auto& curve = h.editor->curveEditor;
             curve.openNodeEntry (1);
             auto* entry = curve.getNodeEntry();
             entry->driveField.setText ("2");
             entry->driveField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
             pump();
         } },
        { "right click", [] (EditorHarness& h) {
             auto& curve = h.editor->curveEditor;
             const auto& middle = curve.nodes[1];
             const auto at = TransferCurveEditor::toPixel (curve.getPlotArea(), middle.x, middle.y);
             curve.mouseDown (viewtest::mouseEvent (curve, at, viewtest::rightButton));
             curve.mouseUp (viewtest::mouseEvent (curve, at, viewtest::rightButton));
         } },
        { "built-in curve", [] (EditorHarness& h) { h.chooseBuiltInCurve (3); } },
        { "preset slot", [] (EditorHarness& h) { h.editor->curvePresetBar.onPresetSelected (threeNodeCurve); } },
        { "curve reset", [] (EditorHarness& h) { click (h.editor->curveResetButton); } },
        { "reset everything", [] (EditorHarness& h) { click (h.editor->resetAllButton); } },
        { "randomize", [] (EditorHarness& h) { h.editor->randomize(); } },
    };
} // namespace

namespace
{
    // A press on the top end node that pushes it further up: a drag whose moves change nothing.
    void pushTopNodeUp (Editor& e)
    {
        auto& curve = e.curveEditor;
        const auto start = TransferCurveEditor::toPixel (curve.getPlotArea(), 1.0f, 1.0f);
        curve.mouseDown (viewtest::mouseEvent (curve, start));
        curve.mouseDrag (viewtest::mouseEvent (curve, start.translated (0.0f, -30.0f)));
        curve.mouseUp (viewtest::mouseEvent (curve, start.translated (0.0f, -30.0f)));
    }
} // namespace

TEST (EditorCurveUndo, EveryKindOfChangeIsOneStepBackAndForth)
{
    for (const auto afterANoOpDrag : { false, true })
    {
        for (const auto& change : curveChanges)
        {
            SCOPED_TRACE (afterANoOpDrag ? "after a drag that changed nothing" : "straight away");
            EditorHarness h;
            h.chooseBuiltInCurve (2); // S-Curve: three nodes, not the default
            const auto before = h.processor.getCurveNodes();

            if (afterANoOpDrag)
            {
                pushTopNodeUp (*h.editor);
                ASSERT_EQ (h.processor.getCurveNodes(), before);
            }

            change.apply (h);
            const auto after = h.processor.getCurveNodes();
            ASSERT_NE (after, before) << change.name;

            h.editor->undoCurve();
            EXPECT_TRUE (h.curveIs (before)) << change.name;

            h.editor->redoCurve();
            EXPECT_TRUE (h.curveIs (after)) << change.name;

            // One step back again, then the S-Curve's own step, then nothing more: the change was one step.
            EXPECT_TRUE (h.processor.undoCurveEdit()) << change.name;
            EXPECT_TRUE (h.processor.undoCurveEdit()) << change.name;
            EXPECT_FALSE (h.processor.undoCurveEdit()) << change.name;
        }
    }
}

// A drag whose first move changes nothing (a point pushed against the edge of the plot) records no step
// then; the moves that do change the curve must start one rather than join the edit before it, or one
// undo would skip that edit for good.
TEST (EditorCurveUndo, ADragWhoseFirstMoveChangesNothingIsItsOwnStep)
{
    const struct
    {
        const char* what;
        int index;
        bool outHandle;
        float noOpDy, dy;
    } grabs[] = {
        { "top end node pushed up, then pulled down", 2, false, -30.0f, 80.0f },
        { "bottom end node pushed down, then pulled up", 0, false, 30.0f, -80.0f },
        { "first out-handle pushed down, then pulled up", 0, true, 30.0f, -80.0f },
    };

    for (const auto& grab : grabs)
    {
        SCOPED_TRACE (grab.what);
        EditorHarness h;
        const auto initial = h.processor.getCurveNodes();
        h.chooseBuiltInCurve (2);
        const auto sCurve = h.processor.getCurveNodes();

        auto& curve = h.editor->curveEditor;
        const auto& node = curve.nodes[(size_t) grab.index];
        const auto start = grab.outHandle ? TransferCurveEditor::toPixel (curve.getPlotArea(), node.outX, node.outY)
                                          : TransferCurveEditor::toPixel (curve.getPlotArea(), node.x, node.y);

        curve.mouseDown (viewtest::mouseEvent (curve, start));
        curve.mouseDrag (viewtest::mouseEvent (curve, start.translated (0.0f, grab.noOpDy)));
        ASSERT_EQ (h.processor.getCurveNodes(), sCurve) << "the first move must change nothing";

        for (const auto f : { 0.5f, 1.0f })
            curve.mouseDrag (viewtest::mouseEvent (curve, start.translated (0.0f, grab.dy * f)));

        curve.mouseUp (viewtest::mouseEvent (curve, start.translated (0.0f, grab.dy)));
        const auto dragged = h.processor.getCurveNodes();
        ASSERT_NE (dragged, sCurve);

        h.editor->undoCurve();
        EXPECT_TRUE (h.curveIs (sCurve));
        h.editor->undoCurve();
        EXPECT_TRUE (h.curveIs (initial));
        EXPECT_FALSE (h.processor.canUndoCurveEdit());

        h.editor->redoCurve();
        EXPECT_TRUE (h.curveIs (sCurve));
        h.editor->redoCurve();
        EXPECT_TRUE (h.curveIs (dragged));
        EXPECT_FALSE (h.processor.canRedoCurveEdit());
    }
}

namespace
{
    // What a host's wrapper hears: JUCE's VST3 wrapper turns it into setDirty, its LV2 wrapper into
    // state:StateChanged.
    struct StateChangeCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
            {
                ++count;
                onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            }
        }

        int count = 0;
        bool onMessageThread = true;
    };
} // namespace

// A session whose only change is the curve must still ask to be saved.
TEST (EditorCurveHost, EveryCurveChangeTellsTheHostTheProjectChanged)
{
    for (const auto& change : curveChanges)
    {
        SCOPED_TRACE (change.name);
        EditorHarness h;
        h.chooseBuiltInCurve (2);
        StateChangeCounter heard;
        h.processor.addListener (&heard);

        change.apply (h);
        EXPECT_GE (heard.count, 1);

        for (auto* step : { "undo", "redo" })
        {
            heard.count = 0;
            juce::StringRef (step) == juce::StringRef ("undo") ? h.editor->undoCurve() : h.editor->redoCurve();
            EXPECT_GE (heard.count, 1) << step;
        }

        EXPECT_TRUE (heard.onMessageThread);
        h.processor.removeListener (&heard);
    }

    // Opening the window, its timer and a drag that changes nothing are no changes.
    EditorHarness h;
    h.close();
    StateChangeCounter heard;
    h.processor.addListener (&heard);
    h.open();
    h.editor->timerCallback();
    pushTopNodeUp (*h.editor);
    pump();
    EXPECT_EQ (heard.count, 0);

    // A restored project is no change either, on the message thread or on the host's own, and
    // neither is a fresh instance.
    h.close();
    KelvoTorvicAudioProcessor other;
    other.applyCurve (threeNodeCurve);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    KelvoTorvicAudioProcessor fresh;
    fresh.addListener (&heard);
    juce::MemoryBlock defaults;
    fresh.getStateInformation (defaults);
    std::thread ([&] { h.processor.setStateInformation (state.getData(), (int) state.getSize()); }).join();
    EXPECT_TRUE (h.processor.getCurveNodes() == other.getCurveNodes());
    h.processor.setStateInformation (defaults.getData(), (int) defaults.getSize());
    EXPECT_TRUE (h.processor.getCurveNodes() == fresh.getCurveNodes());
    pump (50);
    EXPECT_EQ (heard.count, 0);
    fresh.removeListener (&heard);
    h.processor.removeListener (&heard);
}

namespace
{
    // Counts the host-visible gestures and the parameter changes a host would see.
    struct GestureCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (open.count (index) == 0)
                ++changesOutsideGestures;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { open.insert (index); ++begun; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { open.erase (index); ++ended; }

        std::set<int> open;
        int begun = 0, ended = 0, changesOutsideGestures = 0;
    };

    void pressCommandKey (Editor& e, int key, bool shift = false)
    {
        const auto mods = juce::ModifierKeys::commandModifier | (shift ? juce::ModifierKeys::shiftModifier : 0);
        EXPECT_TRUE (e.keyPressed (juce::KeyPress (key, juce::ModifierKeys (mods), 0)));
    }
} // namespace

// Randomize and the reset of everything change parameters and the curve with one click; one Ctrl+Z brings
// both back and one redo repeats both. Every parameter they move is a gesture the host sees.
TEST (EditorUndo, RandomizeAndResetOfEverythingAreOneStepWithTheirParameters)
{
    const struct
    {
        const char* name;
        std::function<void (Editor&)> act;
    } actions[] = {
        { "Randomize", [] (Editor& e) { click (e.randomizeButton); } },
        { "Reset", [] (Editor& e) { click (e.resetAllButton); } },
    };

    for (const auto& action : actions)
    {
        EditorHarness h;
        h.chooseBuiltInCurve (2);
        h.set (kelvo::ids::attackMs, 40.0f);
        h.set (kelvo::ids::inputMinDb, -30.0f);
        h.set (kelvo::ids::driveMax, 8.0f);
        h.set (kelvo::ids::driveMode, 3.0f);
        h.set (kelvo::ids::outputGainDb, -6.0f);
        const auto stepsBefore = h.processor.getCurveNodes();
        const auto valuesBefore = normalisedValues (h.processor);

        GestureCounter gestures;
        h.processor.addListener (&gestures);
        action.act (*h.editor);
        h.processor.removeListener (&gestures);

        const auto curveAfter = h.processor.getCurveNodes();
        const auto valuesAfter = normalisedValues (h.processor);
        ASSERT_NE (curveAfter, stepsBefore) << action.name;
        ASSERT_NE (valuesAfter, valuesBefore) << action.name;
        EXPECT_GT (gestures.begun, 0) << action.name;
        EXPECT_EQ (gestures.begun, gestures.ended) << action.name;
        EXPECT_EQ (gestures.changesOutsideGestures, 0) << action.name;

        pressCommandKey (*h.editor, 'z');
        EXPECT_TRUE (h.curveIs (stepsBefore)) << action.name;
        EXPECT_EQ (normalisedValues (h.processor), valuesBefore) << action.name;

        pressCommandKey (*h.editor, 'z', true);
        EXPECT_TRUE (h.curveIs (curveAfter)) << action.name;
        EXPECT_EQ (normalisedValues (h.processor), valuesAfter) << action.name;

        // The step before it was the built-in curve: a curve-only step, which leaves the parameters alone.
        pressCommandKey (*h.editor, 'z');
        pressCommandKey (*h.editor, 'z');
        EXPECT_EQ (normalisedValues (h.processor), valuesBefore) << action.name;
        EXPECT_TRUE (h.curveIs (cleaned (kelvo::defaultCurve()))) << action.name;
    }
}

// Dragging a node by the mouse carries its two handles along with their offsets; the stored handles stay
// absolute, and the whole drag is one undo step.
TEST (EditorCurveDrag, MovingANodeMovesItsHandles)
{
    EditorHarness h;
    auto& e = *h.editor;
    e.setSize (450, 410); // the window is scaled; the curve editor works in its own design coordinates
    h.chooseBuiltInCurve (2);
    const auto before = h.processor.getCurveNodes();
    ASSERT_EQ (before.size(), 3u);

    auto& curve = e.curveEditor;
    const auto area = curve.getPlotArea();
    const auto& middle = before[1];
    const auto start = TransferCurveEditor::toPixel (area, middle.x, middle.y);
    const auto end = TransferCurveEditor::toPixel (area, middle.x + 0.05f, middle.y - 0.2f);

    curve.mouseDown (viewtest::mouseEvent (curve, start));

    for (int step = 1; step <= 10; ++step)
        curve.mouseDrag (viewtest::mouseEvent (curve, start + (end - start) * ((float) step / 10.0f)));

    curve.mouseUp (viewtest::mouseEvent (curve, end));

    const auto after = h.processor.getCurveNodes();
    ASSERT_EQ (after.size(), 3u);
    const auto dx = after[1].x - middle.x, dy = after[1].y - middle.y;
    EXPECT_NEAR (dx, 0.05f, 0.01f);
    EXPECT_NEAR (dy, -0.2f, 0.01f);
    EXPECT_NEAR (after[1].inX - after[1].x, middle.inX - middle.x, 1.0e-4f);
    EXPECT_NEAR (after[1].inY - after[1].y, middle.inY - middle.y, 1.0e-4f);
    EXPECT_NEAR (after[1].outX - after[1].x, middle.outX - middle.x, 1.0e-4f);
    EXPECT_NEAR (after[1].outY - after[1].y, middle.outY - middle.y, 1.0e-4f);
    EXPECT_EQ (after[0], before[0]);
    EXPECT_EQ (after[2], before[2]);

    // Near the top, a handle is clamped to the plot rather than pushed out of it.
    const auto top = TransferCurveEditor::toPixel (area, after[1].x, 1.0f);
    const auto now = TransferCurveEditor::toPixel (area, after[1].x, after[1].y);
    curve.mouseDown (viewtest::mouseEvent (curve, now));
    curve.mouseDrag (viewtest::mouseEvent (curve, top));
    curve.mouseUp (viewtest::mouseEvent (curve, top));

    for (const auto& node : h.processor.getCurveNodes())
        for (const auto v : { node.inY, node.outY })
        {
            EXPECT_GE (v, 0.0f);
            EXPECT_LE (v, 1.0f);
        }

    e.undoCurve();
    e.undoCurve();
    EXPECT_TRUE (h.curveIs (before));
}

TEST (EditorCurveUndo, UndoInTheMiddleOfADragStartsANewStep)
{
    EditorHarness h;
    h.chooseBuiltInCurve (2);
    const auto sCurve = h.processor.getCurveNodes();
    auto& curve = h.editor->curveEditor;
    const auto start = TransferCurveEditor::toPixel (curve.getPlotArea(), 1.0f, 1.0f);

    curve.mouseDown (viewtest::mouseEvent (curve, start));
    curve.mouseDrag (viewtest::mouseEvent (curve, start.translated (0.0f, 40.0f)));
    h.editor->undoCurve();
    EXPECT_TRUE (h.curveIs (sCurve));

    curve.mouseDrag (viewtest::mouseEvent (curve, start.translated (0.0f, 80.0f)));
    curve.mouseUp (viewtest::mouseEvent (curve, start.translated (0.0f, 80.0f)));
    EXPECT_FALSE (h.processor.canRedoCurveEdit()) << "the rest of the drag is a new edit";

    h.editor->undoCurve();
    EXPECT_TRUE (h.curveIs (sCurve));
}

TEST (EditorCurveUndo, HistoryOutlivesTheWindowAndAnswersKeysAndTheMenu)
{
    EditorHarness h;
    h.chooseBuiltInCurve (1);
    const auto linear = h.processor.getCurveNodes();
    h.chooseBuiltInCurve (4);
    const auto step = h.processor.getCurveNodes();

    h.close();
    h.open();

    const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress redoKey ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    const juce::KeyPress redoKeyY ('y', juce::ModifierKeys::commandModifier, 0);

    EXPECT_TRUE (h.editor->keyPressed (undoKey));
    EXPECT_TRUE (h.curveIs (linear));
    EXPECT_TRUE (h.editor->keyPressed (redoKey));
    EXPECT_TRUE (h.curveIs (step));
    EXPECT_TRUE (h.editor->keyPressed (undoKey));
    EXPECT_TRUE (h.editor->keyPressed (redoKeyY));
    EXPECT_TRUE (h.curveIs (step));
    EXPECT_FALSE (h.editor->keyPressed (juce::KeyPress ('z', {}, 0)));

    auto itemEnabled = [] (const juce::PopupMenu& menu, int id) {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;
        return false;
    };

    auto menu = h.editor->createCurveContextMenu();
    EXPECT_TRUE (itemEnabled (menu, Editor::undoItem));
    EXPECT_FALSE (itemEnabled (menu, Editor::redoItem));

    h.editor->handleCurveContextMenuResult (Editor::undoItem);
    EXPECT_TRUE (h.curveIs (linear));
    menu = h.editor->createCurveContextMenu();
    EXPECT_TRUE (itemEnabled (menu, Editor::redoItem));
}

// Popup menus need a display: ctest runs this one again under xvfb-run.
TEST (EditorCurveUndo, RightClickOnEmptySpaceOpensTheMenu)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    EditorHarness h;
    auto& curve = h.editor->curveEditor;

    // Near a node the right click deletes; on empty space it offers the menu.
    curve.mouseDown (viewtest::mouseEvent (curve, curve.getPlotArea().getCentre(), viewtest::rightButton));
    pump();
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pump();
}

TEST (EditorCurveUndo, KeepsAHundredStepsAndForgetsThemOnRestore)
{
    EditorHarness h;
    const auto initial = h.processor.getCurveNodes();

    for (int i = 0; i < 120; ++i)
        h.chooseBuiltInCurve (i % 2 == 0 ? 2 : 4);

    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE (h.processor.undoCurveEdit()) << "step " << i;

    h.editor->timerCallback();
    EXPECT_TRUE (h.curveIs (initial));

    h.chooseBuiltInCurve (3);
    juce::MemoryBlock state;
    h.processor.getStateInformation (state);
    h.processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (h.processor.canUndoCurveEdit());
    EXPECT_FALSE (h.processor.canRedoCurveEdit());
}

//==============================================================================
namespace
{
    // Each pixel of the result is the mean of a 2 x 2 block: the picture scaled down by the factor 1/2.
    juce::Image halved (const juce::Image& image)
    {
        juce::Image result (juce::Image::RGB, image.getWidth() / 2, image.getHeight() / 2, false);

        for (int y = 0; y < result.getHeight(); ++y)
            for (int x = 0; x < result.getWidth(); ++x)
            {
                int sum[3] = {};

                for (const auto& [dx, dy] : { std::pair (0, 0), std::pair (1, 0), std::pair (0, 1), std::pair (1, 1) })
                {
                    const auto c = image.getPixelAt (2 * x + dx, 2 * y + dy);
                    sum[0] += c.getRed();
                    sum[1] += c.getGreen();
                    sum[2] += c.getBlue();
                }

                result.setPixelAt (x, y, juce::Colour ((juce::uint8) ((sum[0] + 2) / 4), (juce::uint8) ((sum[1] + 2) / 4),
                                                       (juce::uint8) ((sum[2] + 2) / 4)));
            }

        return result;
    }

    // The share of pixels whose largest channel difference exceeds 48 of 255: anti-aliased edges that the
    // two ways of scaling draw a little differently stay under it; a control, a text or a line that is
    // missing, moved or of another size does not.
    double differingShare (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return 1.0;

        int64_t differing = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                const auto d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                           std::abs (p.getBlue() - q.getBlue()) });
                differing += d > 48 ? 1 : 0;
            }

        return (double) differing / ((double) a.getWidth() * a.getHeight());
    }
} // namespace

// The window at 450 x 410, 900 x 820 and 1800 x 1640, both pages, with and without the player: the small
// picture must be the design picture scaled down, and the large one scaled down must be the design picture.
// Text rendered at half size is hinted and placed a little differently from a 2 x 2 average of full-size
// text, and the 1 px rules and anti-aliased edges fall on other pixel boundaries: measured, that makes
// 0.4 to 0.6 % of the pixels differ by more than 48. The threshold of 1.2 % is twice that; the other page's
// picture, which shares the whole left column and top bar, differs in about 3 %, and the fault this guards
// against (text boxes and fonts at their design size in a half-size window) moves far more.
// The header's A/B: a click switches the settings (curve and window included) as one step of Ctrl+Z, the
// copy button copies the active settings over the other, and the buttons follow an undo.
// The copy button shows its whole "A→B" at every window size, drawn whole rather than cut to "A..." as
// JUCE's fitted text did at 450 x 410; a bar narrower still (a host's scale factor) shows the arrow alone.
TEST (EditorComparison, TheCopyButtonsLabelFitsAtEverySize)
{
    EditorHarness h;
    auto& bar = h.editor->comparisonBar;
    const juce::String whole (juce::CharPointer_UTF8 ("A\xe2\x86\x92" "B")), arrow (juce::CharPointer_UTF8 ("\xe2\x86\x92"));

    for (const auto& size : { juce::Point<int> (450, 410), { 900, 820 }, { 1800, 1640 } })
    {
        h.editor->setSize (size.x, size.y);
        EXPECT_EQ (bar.getCopyButtonLabel(), whole) << size.toString();
    }

    kelvo::ComparisonBar narrow (h.processor);
    narrow.setSize (30, 10);
    EXPECT_EQ (narrow.getCopyButtonLabel(), arrow);
}

TEST (EditorComparison, ClicksSwitchAndCopyTheSettingsAsUndoSteps)
{
    EditorHarness h;
    auto& bar = h.editor->comparisonBar;
    EXPECT_TRUE (bar.getButtonA().getToggleState());
    EXPECT_EQ (bar.getCopyButton().getButtonText(), juce::String (juce::CharPointer_UTF8 ("A\xe2\x86\x92" "B")));

    h.set (kelvo::ids::attackMs, 50.0f);
    click (bar.getButtonB());
    EXPECT_EQ (h.processor.getActiveSettings(), 1);
    EXPECT_TRUE (bar.getButtonB().getToggleState() && ! bar.getButtonA().getToggleState());
    EXPECT_EQ (bar.getCopyButton().getButtonText(), juce::String (juce::CharPointer_UTF8 ("B\xe2\x86\x92" "A")));

    // B's own settings, then back to A: the window shows A's curve on the next tick.
    h.set (kelvo::ids::attackMs, 10.0f);
    h.processor.applyCurve (threeNodeCurve);
    click (bar.getButtonA());
    pump (80);
    EXPECT_NEAR (h.get (kelvo::ids::attackMs), 50.0f, 0.01f);
    EXPECT_TRUE (h.curveIs (kelvo::defaultCurve()));

    // Ctrl+Z takes the switch back; the buttons follow.
    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    bar.update();
    EXPECT_TRUE (bar.getButtonB().getToggleState());
    EXPECT_NEAR (h.get (kelvo::ids::attackMs), 10.0f, 0.01f);

    click (bar.getCopyButton()); // B over A
    click (bar.getButtonA());
    EXPECT_NEAR (h.get (kelvo::ids::attackMs), 10.0f, 0.01f);
    pump (80);
    EXPECT_TRUE (h.curveIs (threeNodeCurve));
}

TEST (EditorPictures, EverySizeIsTheDesignScaled)
{
    constexpr double threshold = 0.012;

    for (const auto standalone : { false, true })
    {
        auto h = makeHarness (standalone);

        auto& e = *h->editor;
        h->chooseBuiltInCurve (2);
        h->processor.meterLevel = 0.6f;
        h->processor.meterCurve = 0.55f;
        h->processor.meterIn = 0.4f;
        h->processor.meterOut = 0.35f;
        h->processor.meterDrive = 4.0f;

        std::map<juce::String, juce::Image> pictures;

        for (const auto mainPage : { true, false })
        {
            e.showPage (mainPage);

            for (const auto& [w, h2] : { std::pair (450, 410), std::pair (900, 820), std::pair (1800, 1640) })
            {
                e.setSize (w, h2);
                e.timerCallback();
                const auto name = juce::String (standalone ? "editor-standalone-" : "editor-") + (mainPage ? "main-" : "distortion-")
                                  + juce::String (w) + "x" + juce::String (h2);
                const auto image = viewtest::snapshot (e, name);
                pictures[juce::String (mainPage ? "main" : "distortion") + juce::String (w)] = image;

                // Header bar, left panel, the title's warm colour and the first heading's rule, where the design puts them.
                const auto s = (float) w / 900.0f;
                const auto at = [s] (float k) { return (int) (k * s); };
                EXPECT_TRUE (viewtest::pixelIs (image, at (5), at (5), juce::Colour (0xff14181f), 3)) << name;
                EXPECT_TRUE (viewtest::pixelIs (image, at (5), at (560), juce::Colour (0xff14181f), 3)) << name;
                EXPECT_TRUE (viewtest::hasColourNear (image, at (40), at (28), juce::Colour (0xffff9966), at (12), 40)) << name;
                EXPECT_TRUE (viewtest::hasPixelNear (image, at (120), at (81), std::max (1, at (1)), [] (juce::Colour c) {
                    return viewtest::isClose (c, juce::Colour (0xff2b3240), 20) && ! viewtest::isClose (c, juce::Colour (0xff14181f), 4);
                })) << name;
            }
        }

        for (const auto* page : { "main", "distortion" })
        {
            const auto small = differingShare (pictures[juce::String (page) + "450"], halved (pictures[juce::String (page) + "900"]));
            const auto large = differingShare (halved (pictures[juce::String (page) + "1800"]), pictures[juce::String (page) + "900"]);
            std::cout << (standalone ? "standalone " : "plug-in ") << page << ": 450 x 410 differs from the design halved in "
                      << small * 100.0 << " % of its pixels, 1800 x 1640 halved from the design in " << large * 100.0 << " %\n";
            EXPECT_LT (small, threshold) << page;
            EXPECT_LT (large, threshold) << page;
        }

        // The measure tells pages apart: it is not too lenient to see a different picture.
        EXPECT_GT (differingShare (pictures["main450"], halved (pictures["distortion900"])), 2.0 * threshold);
    }

    EditorHarness h;
    click (h.editor->randomOptionsButton);
    viewtest::snapshot (*h.editor, "editor-randomize-options-900x820");
    h.editor->setSize (450, 410);
    viewtest::snapshot (*h.editor, "editor-randomize-options-450x410");
}

namespace
{
    // A renderer that notes the height every glyph is drawn at on the screen: the font's height through
    // every transform on the way (the window's scale, a fitted text's squeeze).
    class TextHeightProbe : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

        void drawGlyph (int glyph, const juce::AffineTransform& t) override
        {
            const auto height = getFont().getHeight() * std::hypot (t.mat01, t.mat11) * getPhysicalPixelScaleFactor();
            const auto at = stack->transform.transformed (juce::Point<float> (t.getTranslationX(), t.getTranslationY()));
            glyphs.push_back ({ height, at });
            LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
        }

        std::vector<std::pair<float, juce::Point<float>>> glyphs;
    };
} // namespace

// At the smallest size (450 x 410) every text stays legible, 7 px or more: both pages, the plug-in and
// the standalone app (its player strip, with a file's name, hint and time), the Randomize options open.
TEST (EditorPictures, EveryTextIsAtLeastSevenPixelsAtTheSmallestSize)
{
    for (const auto standalone : { false, true })
    {
        auto h = makeHarness (standalone);
        auto& e = *h->editor;
        h->processor.meterOut = 0.35f;
        e.setSize (450, 410);

        for (const auto page : { "main", "distortion", "randomize options" })
        {
            SCOPED_TRACE (juce::String (standalone ? "standalone, " : "plug-in, ") + page);
            e.showPage (juce::String (page) != "distortion");
            if (juce::String (page) == "randomize options")
                click (e.randomOptionsButton);
            e.timerCallback();

            juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
            TextHeightProbe probe (image);
            juce::Graphics g (probe);
            e.paintEntireComponent (g, true);

            ASSERT_GT (probe.glyphs.size(), 100u);
            juce::String small;
            for (const auto& [height, at] : probe.glyphs)
                if (height < 7.0f - 1.0e-3f && small.length() < 400)
                    small << juce::String (height, 1) << " px at " << at.toInt().toString() << "; ";
            EXPECT_TRUE (small.isEmpty()) << small;
        }
    }
}

//==============================================================================
namespace
{
    // A key as the window routes it: to the focused curve editor first, then up through its parents.
    bool sendKeyToCurve (Editor& e, const juce::KeyPress& key)
    {
        for (auto* c = static_cast<juce::Component*> (&e.curveEditor); c != nullptr; c = c->getParentComponent())
            if (c->keyPressed (key))
                return true;

        return false;
    }

    juce::KeyPress plainKey (int code) { return { code, juce::ModifierKeys(), 0 }; }
} // namespace

// Through the window: a burst of arrow keys, a later burst, Delete, a typed entry and a Ctrl-drag each reach
// the processor and each is one step for Ctrl+Z.
TEST (EditorCurveKeys, ArrowBurstsDeleteTypedValuesAndSnappingAreOneUndoStepEach)
{
    EditorHarness h;
    auto& e = *h.editor;
    e.setSize (450, 410);
    e.timerCallback();
    h.chooseBuiltInCurve (2);
    auto& curve = e.curveEditor;
    const auto scales = curve.getScales();
    std::vector<CurveNodes> states { h.processor.getCurveNodes() };

    const auto middle = TransferCurveEditor::toPixel (curve.getPlotArea(), curve.nodes[1].x, curve.nodes[1].y);
    curve.mouseDown (viewtest::mouseEvent (curve, middle));
    curve.mouseUp (viewtest::mouseEvent (curve, middle));
    ASSERT_EQ (curve.getSelectedNode(), 1);
    ASSERT_EQ (h.processor.getCurveNodes(), states.back()) << "a click selects and changes nothing";

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (sendKeyToCurve (e, plainKey (juce::KeyPress::leftKey)));

    states.push_back (h.processor.getCurveNodes());
    EXPECT_NEAR (scales.dbAt (states.back()[1].x) - scales.dbAt (states.front()[1].x), 3.0f * kelvo::minorDbStep (scales.maxDb - scales.minDb), 1.0e-3f);

    // A pause ends the burst: the next press starts a step of its own.
    juce::Thread::sleep ((int) TransferCurveEditor::keyBurstGapMs + 100);
    EXPECT_TRUE (sendKeyToCurve (e, plainKey (juce::KeyPress::upKey)));
    EXPECT_TRUE (sendKeyToCurve (e, plainKey (juce::KeyPress::upKey)));
    states.push_back (h.processor.getCurveNodes());

    EXPECT_TRUE (sendKeyToCurve (e, plainKey (juce::KeyPress::deleteKey)));
    states.push_back (h.processor.getCurveNodes());
    ASSERT_EQ (states.back().size(), 2u);

    // The top end node's drive, typed.
    curve.selectNode (1);
    EXPECT_TRUE (sendKeyToCurve (e, plainKey (juce::KeyPress::returnKey)));
    auto* entry = curve.getNodeEntry();
    ASSERT_NE (entry, nullptr);
    EXPECT_TRUE (e.canvas.isParentOf (entry)) << "the entry opens inside the window, scaled with it";
    entry->driveField.setText ("4");
    entry->driveField.keyPressed (plainKey (juce::KeyPress::returnKey));
    pump (20); // a text field answers Return through its message queue
    EXPECT_EQ (curve.getNodeEntry(), nullptr);
    states.push_back (h.processor.getCurveNodes());
    EXPECT_NEAR (scales.driveAt (states.back()[1].y), 4.0f, 1.0e-3f);

    // Ctrl-drag of the bottom end node to a whole drive, in one step however many moves.
    const auto bottom = TransferCurveEditor::toPixel (curve.getPlotArea(), 0.0f, curve.nodes[0].y);
    const auto ctrl = viewtest::leftButton.withFlags (juce::ModifierKeys::ctrlModifier);
    curve.mouseDown (viewtest::mouseEvent (curve, bottom, ctrl));

    for (const auto dy : { -10.0f, -23.0f, -37.0f })
        curve.mouseDrag (viewtest::mouseEvent (curve, bottom.translated (0.0f, dy), ctrl));

    curve.mouseUp (viewtest::mouseEvent (curve, bottom.translated (0.0f, -37.0f), ctrl));
    states.push_back (h.processor.getCurveNodes());
    const auto drive = scales.driveAt (states.back()[0].y);
    EXPECT_GT (drive, scales.lowDrive);
    EXPECT_NEAR (drive, std::round (drive), 1.0e-3f);

    const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0);

    for (auto i = states.size() - 1; i-- > 0;)
    {
        EXPECT_TRUE (sendKeyToCurve (e, undoKey));
        EXPECT_TRUE (h.curveIs (states[i])) << "undo to state " << i;
    }
}

// Tab visits every control of the shown page once, in reading order, and the control with the focus is
// ringed over whatever is drawn there.
TEST (EditorKeyboardFocus, TabVisitsEveryControlInReadingOrderAndTheFocusIsRinged)
{
    for (const auto standalone : { false, true })
    {
        auto h = makeHarness (standalone);
        auto& e = *h->editor;

        for (const auto mainPage : { true, false })
        {
            SCOPED_TRACE (juce::String (standalone ? "standalone, " : "plug-in, ") + (mainPage ? "Main" : "Distortion"));
            e.showPage (mainPage);

            const auto shown = [&e] (juce::Component* c) {
                for (; c != nullptr && c != &e; c = c->getParentComponent())
                    if (! c->isVisible() || ! c->isEnabled())
                        return false;

                return c == &e;
            };

            std::set<juce::Component*> focusable;
            std::function<void (juce::Component&)> collect = [&] (juce::Component& parent) {
                for (auto* child : parent.getChildren())
                {
                    if (child->getWantsKeyboardFocus() && shown (child))
                        focusable.insert (child);

                    collect (*child);
                }
            };
            collect (e);

            juce::KeyboardFocusTraverser traverser;
            std::vector<juce::Component*> visited;

            for (auto* c = traverser.getDefaultComponent (&e); c != nullptr && visited.size() < 200; c = traverser.getNextComponent (c))
                visited.push_back (c);

            EXPECT_EQ (std::set<juce::Component*> (visited.begin(), visited.end()), focusable);
            EXPECT_EQ (visited.size(), focusable.size()) << "each control once";

            // The designed order holds among the controls it names; the rest (preset slots, the player's
            // buttons) follow their own bar.
            std::vector<juce::Component*> designed, seen;

            for (auto* c : e.getFocusOrder())
                if (c != nullptr && focusable.count (c) > 0)
                    designed.push_back (c);

            for (auto* c : visited)
                if (std::find (designed.begin(), designed.end(), c) != designed.end())
                    seen.push_back (c);

            EXPECT_EQ (seen, designed);
            EXPECT_GE (designed.size(), 20u);
            EXPECT_EQ (visited.front(), standalone ? static_cast<juce::Component*> (&e.standaloneOptionsButton) : &e.versionLink);
            EXPECT_NE (std::find (visited.begin(), visited.end(), mainPage ? static_cast<juce::Component*> (&e.curveEditor) : &e.qualityBox),
                       visited.end());
        }

        // The ring: around the focused control, over it (the curve editor paints every pixel of its own).
        e.showPage (true);
        EXPECT_FALSE (e.focusOutline.isVisible());

        for (auto* c : std::initializer_list<juce::Component*> { &e.curveEditor, &e.attackSlider })
        {
            e.focusOutline.follow (c);
            ASSERT_TRUE (e.focusOutline.isVisible());
            const auto area = e.canvas.getLocalArea (c, c->getLocalBounds());
            EXPECT_TRUE (e.focusOutline.getBounds().contains (area));

            const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
            const auto edge = e.getLocalPoint (&e.canvas, juce::Point<int> (e.focusOutline.getX() + 1, e.focusOutline.getBounds().getCentreY()));
            EXPECT_TRUE (viewtest::hasColourNear (image, edge.x, edge.y, juce::Colour (kelvo::FocusOutline::colour), 2, 40));
        }

        e.focusOutline.follow (nullptr);
        EXPECT_FALSE (e.focusOutline.isVisible());
    }
}

//==============================================================================
// The window shows the processor's curve without handing it any other first: not even for one audio block
// may the default curve play while a window opens on a live mix.
TEST (EditorLifetime, OpeningTheWindowHandsTheProcessorNoCurve)
{
    EditorHarness h;
    h.close();
    storeInState (h.processor, kelvo::nodesToJson (threeNodeCurve));
    const auto revision = h.processor.getCurveRevision();

    h.open();
    EXPECT_EQ (h.processor.getCurveRevision(), revision);
    EXPECT_TRUE (h.curveIs (threeNodeCurve));
}

TEST (EditorLifetime, OpeningAndClosingWhileAudioRunsLeavesTheAudioBitIdentical)
{
    constexpr int blockSize = 64;

    // Blocks of a swelling sine while, with a window, it is opened and closed 60 times.
    const auto run = [] (int windowOpenings, int blocks) {
        EditorHarness h;
        h.close();
        storeInState (h.processor, kelvo::nodesToJson (threeNodeCurve));
        h.processor.prepareToPlay (48000.0, blockSize);

        std::vector<float> out;
        std::atomic<int> openings { 0 };
        std::atomic<int> processed { 0 };

        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            for (int b = 0; blocks > 0 ? b < blocks : openings.load() < windowOpenings; ++b)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto n = b * blockSize + i;
                    const auto v = (0.05f + 0.9f * (float) (n % 48000) / 48000.0f) * std::sin (0.05f * (float) n);
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, -v);
                }

                h.processor.processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
                processed = b + 1;
            }
        });

        for (; openings < windowOpenings; ++openings)
        {
            h.open();
            h.close();
        }

        audio.join();
        return std::pair { out, processed.load() };
    };

    const auto [withWindow, blocks] = run (60, 0);
    const auto [without, sameBlocks] = run (0, blocks);
    ASSERT_EQ (sameBlocks, blocks);
    EXPECT_TRUE (withWindow == without) << "the audio changed while a window opened";
}

TEST (EditorLifetime, OpeningAndClosingWhileAudioRuns)
{
    EditorHarness h;
    h.close();
    h.processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        float phase = 0.0f;

        while (running)
        {
            for (int i = 0; i < 256; ++i, phase += 0.05f)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.8f * std::sin (phase));

            h.processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        finite = false;
        }
    });

    for (int i = 0; i < 100; ++i)
    {
        h.open();
        h.editor->timerCallback();

        if (i % 10 == 0)
            h.editor->randomize();

        pump (1);
        h.close();
    }

    running = false;
    audio.join();

    EXPECT_TRUE (finite);
    EXPECT_EQ (h.processor.getActiveEditor(), nullptr);
}

//==============================================================================
namespace
{
    juce::File writeTone (const juce::File& folder)
    {
        const auto file = folder.getChildFile ("tone.wav");
        juce::AudioBuffer<float> tone (2, 48000);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (ch, i, 0.5f * std::sin (0.06f * (float) i));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        return file;
    }

    float peakOfSilentInput (KelvoTorvicAudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        processor.processBlock (buffer, midi);
        return buffer.getMagnitude (0, 512);
    }
} // namespace

// The OUTPUT section's meters show what the audio thread measured: the output's peak after the limiter and
// the limiter's gain reduction, the largest since the last tick, with a short hold.
TEST (EditorMeters, OutputPeakAndGainReductionReachTheWindow)
{
    EditorHarness h;
    auto& e = *h.editor;
    h.processor.prepareToPlay (48000.0, 512);
    h.set (kelvo::ids::dryWetPct, 0.0f);
    h.set (kelvo::ids::outputGainDb, 12.0f);
    h.set (kelvo::ids::limiterThresholdDb, -6.0f);

    const auto playLoudSine = [&h] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 40; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (block * 512 + i)));

            h.processor.processBlock (buffer, midi);
        }
    };

    const struct
    {
        bool limiter;
        float lowestPeakDb, highestPeakDb, lowestReductionDb, highestReductionDb;
    } cases[] = { { true, -1.0f, 0.0f, 5.0f, 7.0f }, { false, 5.0f, 7.0f, 0.0f, 0.0f } }; // +6 dB into a limiter that bends it under 0 dB

    for (const auto& c : cases)
    {
        h.set (kelvo::ids::limiterEnabled, c.limiter ? 1.0f : 0.0f);
        playLoudSine();
        e.timerCallback();
        EXPECT_GE (e.outputMeter.getShownDb(), c.lowestPeakDb) << c.limiter;
        EXPECT_LE (e.outputMeter.getShownDb(), c.highestPeakDb) << c.limiter;
        EXPECT_GE (e.gainReductionMeter.getShownDb(), c.lowestReductionDb) << c.limiter;
        EXPECT_LE (e.gainReductionMeter.getShownDb(), c.highestReductionDb) << c.limiter;
        EXPECT_EQ (h.processor.meterOutputPeak.load(), 0.0f) << "the tick took the peak";

        if (c.limiter)
            viewtest::snapshot (e, "editor-meters-900x820");

        // Silence: the hold keeps the peak mark for about a second while the bar falls.
        for (int tick = 0; tick < 10; ++tick)
            e.timerCallback();

        EXPECT_LT (e.outputMeter.getShownDb(), e.outputMeter.getHeldDb() - 3.0f) << c.limiter;

        for (int tick = 0; tick < 150; ++tick)
            e.timerCallback();

        EXPECT_EQ (e.outputMeter.getShownDb(), -60.0f) << c.limiter;
        EXPECT_EQ (e.outputMeter.getHeldDb(), -60.0f) << c.limiter;
    }
}

TEST (EditorStandalone, PlayerStripFeedsTheProcessorUntilTheWindowCloses)
{
    std::unique_ptr<EditorHarness> h;
    {
        StandaloneWrapper standalone;
        h = std::make_unique<EditorHarness>();
    }

    auto& e = *h->editor;
    ASSERT_TRUE (e.isStandaloneWindow());
    ASSERT_NE (e.audioPlayer, nullptr);
    EXPECT_TRUE (e.audioPlayer->isVisible());
    EXPECT_EQ (e.audioPlayer->getBounds(), R (0, 720, 900, 100));
    EXPECT_EQ (e.curvePresetBar.getBounds(), R (240, 655, 660, 65));
    EXPECT_EQ (e.curveEditor.getBounds(), R (240, 92, 660, 553));
    EXPECT_EQ (e.resetAllButton.getBounds(), R (10, 588, 100, 26));

    e.timerCallback();
    viewtest::snapshot (e, "editor-standalone-900x820");

    h->processor.setRateAndBufferSizeDetails (48000.0, 512); // as the standalone app's device does
    h->processor.prepareToPlay (48000.0, 512);
    h->set (kelvo::ids::dryWetPct, 0.0f); // dry: what comes out is what the player put in
    e.timerCallback(); // the player follows the processor's new rate

    e.audioPlayer->loadAudioFile (writeTone (h->presets.documents));
    for (int i = 0; i < 2000 && (e.audioPlayer->isLoading() || ! e.audioPlayer->getPlayback().isDecodedAhead()); ++i)
        pump();
    ASSERT_FALSE (e.audioPlayer->isLoading());
    e.audioPlayer->getPlayback().play();
    EXPECT_GT (peakOfSilentInput (h->processor), 0.1f) << "the player's file replaces the input";

    h->close();
    peakOfSilentInput (h->processor); // the oversampler's latency still holds a few samples of the file
    EXPECT_LT (peakOfSilentInput (h->processor), 1.0e-6f) << "a closed window feeds nothing";
    EXPECT_LT (peakOfSilentInput (h->processor), 1.0e-6f);
}

TEST (EditorStandalone, PluginWindowsHaveNoPlayer)
{
    EditorHarness h;
    EXPECT_FALSE (h.editor->isStandaloneWindow());
    EXPECT_EQ (h.editor->audioPlayer, nullptr);
}
