#include "views/DistortionShaper.h"

#include "engine/Parameters.h"
#include "engine/Shapes.h"
#include "views/Palette.h"

#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using kelvo::DistortionShaper;

namespace
{
    /** A plot of 470 x 470 px, whose plot area is the 400 x 400 square at (50, 20): input a is drawn at
        x = 250 + 200 a and output b at y = 220 - 200 b. */
    class ShapePlotTest : public ::testing::Test
    {
    protected:
        ShapePlotTest() { plot.setSize (470, 470); }

        static juce::Point<int> pixel (float input, float output)
        {
            return { juce::roundToInt (250.0f + 200.0f * input), juce::roundToInt (220.0f - 200.0f * output) };
        }

        // The read-out and name boxes are drawn over the curve.
        static bool underALabelBox (juce::Point<int> p)
        {
            return juce::Rectangle<int> (56, 26, 124, 22).contains (p) || juce::Rectangle<int> (320, 26, 124, 22).contains (p);
        }

        static bool curveAt (const juce::Image& image, float input, float output)
        {
            const auto p = pixel (input, output);
            return viewtest::hasColourNear (image, p.x, p.y, juce::Colour (kelvo::palette::accent), 1, 24);
        }

        static std::vector<float> constantTable (float value, int size = kelvo::curveTableSize)
        {
            return std::vector<float> ((size_t) size, value);
        }

        DistortionShaper plot;
    };
} // namespace

TEST_F (ShapePlotTest, PlotMapping)
{
    EXPECT_EQ (DistortionShaper::getPlotAreaFor (470, 470), juce::Rectangle<float> (50.0f, 20.0f, 400.0f, 400.0f));
    EXPECT_TRUE (DistortionShaper::getPlotAreaFor (70, 300).isEmpty());
    EXPECT_TRUE (DistortionShaper::getPlotAreaFor (300, 70).isEmpty());

    const auto area = plot.getPlotArea();
    EXPECT_EQ (DistortionShaper::toPixel (area, -1.0f, -1.0f), area.getBottomLeft());
    EXPECT_EQ (DistortionShaper::toPixel (area, 1.0f, 1.0f), area.getTopRight());
    EXPECT_EQ (DistortionShaper::toPixel (area, 0.0f, 0.0f), area.getCentre());
}

TEST_F (ShapePlotTest, ShapeNames)
{
    const std::vector<std::pair<int, const char*>> cases {
        { 0, "Tanh (Warm)" }, { 1, "Atan (Soft)" }, { 2, "Soft Clip" }, { 3, "Hard Clip" }, { 4, "Square Wave" },
        { 5, "Sine Folder" }, { 6, "Bit Crush" }, { 7, "Asymmetric" }, { 8, "Exponential" }, { 9, "Custom Curve" },
        { 10, "Unknown" }, { 12, "Unknown" }, { -1, "Unknown" },
    };

    for (const auto& [index, name] : cases)
        EXPECT_EQ (DistortionShaper::getShapeName (index), juce::String (name)) << index;
}

TEST_F (ShapePlotTest, SettersRepaintOnlyOnRealChange)
{
    auto& repaints = viewtest::RepaintCounter::install (plot);

    auto expectRepaints = [&] (int expected, const char* step)
    {
        EXPECT_EQ (repaints.count, expected) << step;
        repaints.count = 0;
    };

    plot.setShape (0);
    expectRepaints (0, "same shape");
    plot.setShape (3);
    expectRepaints (1, "new shape");

    plot.setShapeParameters (1.0f, 0.5f, 0.0f, 8, 1);
    expectRepaints (0, "the stored settings");

    plot.setShapeParameters (2.0f, 0.5f, 0.0f, 8, 1);
    plot.setShapeParameters (2.0f, 0.6f, 0.0f, 8, 1);
    plot.setShapeParameters (2.0f, 0.6f, -0.1f, 8, 1);
    plot.setShapeParameters (2.0f, 0.6f, -0.1f, 7, 1);
    plot.setShapeParameters (2.0f, 0.6f, -0.1f, 7, 2);
    expectRepaints (5, "each setting changed in turn");

    plot.setLevels (0.0f, 0.0f);
    plot.setLevels (0.0f, 0.0f);
    expectRepaints (6, "levels always repaint the dot's old and new place and the read-out");

    const auto flat = constantTable (0.75f);
    plot.setCustomCurve (flat.data(), (int) flat.size());
    expectRepaints (0, "custom table while another shape is shown");

    plot.setShape (kelvo::customCurveShape);
    expectRepaints (1, "custom shape selected");

    const auto ramp = constantTable (0.25f);
    plot.setCustomCurve (ramp.data(), (int) ramp.size());
    expectRepaints (1, "new custom table");
    plot.setCustomCurve (ramp.data(), (int) ramp.size());
    expectRepaints (0, "the same custom table again");
    plot.setCustomCurve (nullptr, kelvo::curveTableSize);
    plot.setCustomCurve (flat.data(), 0);
    expectRepaints (0, "unusable tables");
}

TEST_F (ShapePlotTest, CurveIsTheEnginesShape)
{
    constexpr float drive = 3.0f, shape = 0.3f, bias = 0.4f;
    constexpr int bits = 3, fold = 2;

    for (int index = 0; index < kelvo::customCurveShape; ++index)
    {
        plot.setShape (index);
        plot.setShapeParameters (drive, shape, bias, bits, fold);
        const auto image = viewtest::snapshot (plot, "shape-plot-" + juce::String (index));

        // Inputs on the plot's own sample grid, so each is a vertex of the drawn path.
        for (const auto i : { 40, 130, 200, 300, 390, 470 })
        {
            const auto a = 2.0f * (float) i / 511.0f - 1.0f;
            const auto b = std::clamp (kelvo::shapeSample (a, index, drive, shape, bias, bits, fold, nullptr, 0), -1.0f, 1.0f);

            if (! underALabelBox (pixel (a, b)))
            {
                EXPECT_TRUE (curveAt (image, a, b)) << "shape " << index << ", input " << a << ", output " << b;
            }
        }
    }
}

TEST_F (ShapePlotTest, FullOutputIsAtTheTop)
{
    // Drawn once at drive 1 (a straight line), then only the drive changes: the plot must follow.
    plot.setShape (3);
    EXPECT_FALSE (curveAt (plot.createComponentSnapshot (plot.getLocalBounds()), 0.75f, 1.0f));

    plot.setShapeParameters (4.0f, 0.5f, 0.0f, 8, 1);
    const auto image = viewtest::snapshot (plot, "shape-plot-hard-clip");

    EXPECT_TRUE (curveAt (image, 0.75f, 1.0f));   // (400, 20)
    EXPECT_TRUE (curveAt (image, -0.75f, -1.0f)); // (100, 420)
    EXPECT_TRUE (curveAt (image, 0.1f, 0.4f));
    EXPECT_FALSE (curveAt (image, 0.75f, -1.0f));
    EXPECT_FALSE (curveAt (image, -0.75f, 1.0f));
}

TEST_F (ShapePlotTest, CustomCurveShowsTheStoredTable)
{
    // Until a table arrives the custom shape is the identity.
    plot.setShape (kelvo::customCurveShape);
    auto image = plot.createComponentSnapshot (plot.getLocalBounds());
    EXPECT_TRUE (curveAt (image, -0.5f, -0.5f));
    EXPECT_TRUE (curveAt (image, 0.3f, 0.3f));

    plot.setShape (3);
    const auto flat = constantTable (0.75f); // a table value of 0.75 is the output 0.5
    plot.setCustomCurve (flat.data(), (int) flat.size());
    plot.setShape (kelvo::customCurveShape);
    image = viewtest::snapshot (plot, "shape-plot-custom");

    for (const auto a : { -0.9f, -0.5f, 0.0f, 0.5f, 0.9f })
        EXPECT_TRUE (curveAt (image, a, 0.5f)) << a;

    EXPECT_FALSE (curveAt (image, -0.5f, -0.5f));

    // A longer table than the plot keeps is cut to its first values, not written past the end.
    auto longTable = constantTable (0.25f, 4 * kelvo::curveTableSize);
    longTable.back() = 1.0f;
    plot.setCustomCurve (longTable.data(), (int) longTable.size());
    image = plot.createComponentSnapshot (plot.getLocalBounds());

    for (const auto a : { -0.9f, 0.0f, 0.9f, 1.0f })
        EXPECT_TRUE (curveAt (image, a, -0.5f)) << a;
}

TEST_F (ShapePlotTest, LevelDotAppearsFromOneThousandth)
{
    const juce::Colour accent (kelvo::palette::accent);
    const auto flat = constantTable (0.75f); // keeps the curve away from the centre
    plot.setCustomCurve (flat.data(), (int) flat.size());
    plot.setShape (kelvo::customCurveShape);

    struct Case
    {
        float input, output;
        bool dotShown;
    };

    const Case cases[] { { 0.0f, 0.0f, false }, { 0.0009f, -0.0009f, false }, { 0.001f, 0.0f, true },
                         { 0.0f, -0.001f, true }, { 0.5f, -0.5f, true } };

    for (const auto& c : cases)
    {
        plot.setLevels (c.input, c.output);
        const auto image = viewtest::snapshot (plot, "shape-plot-level-dot");
        const auto p = pixel (c.input, c.output);
        EXPECT_EQ (viewtest::pixelIs (image, p.x, p.y, accent, 4), c.dotShown) << c.input << ", " << c.output;
    }
}

TEST_F (ShapePlotTest, CollapsedPlotDrawsBackgroundOnly)
{
    plot.setLevels (0.5f, 0.5f);

    for (const auto& size : { juce::Point<int> (60, 60), juce::Point<int> (69, 300), juce::Point<int> (300, 69) })
    {
        plot.setSize (size.x, size.y);
        const auto image = viewtest::snapshot (plot, "shape-plot-collapsed");

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_TRUE (viewtest::pixelIs (image, x, y, juce::Colour (kelvo::palette::background), 0)) << size.toString();
    }
}

TEST_F (ShapePlotTest, Showcase)
{
    plot.setSize (620, 440);
    plot.setShape (5);
    plot.setShapeParameters (1.6f, 0.5f, 0.0f, 8, 2);
    const auto in = 0.42f;
    plot.setLevels (in, kelvo::shapeSample (in, 5, 1.6f, 0.5f, 0.0f, 8, 2, nullptr, 0));
    viewtest::snapshot (plot, "shape-plot");
}

// With no signal the drive in use is 1, and Hard Clip or Bit Crush alone would look like a straight line:
// the shape at the reference drive ("Max Drive") is drawn faintly behind it.
TEST_F (ShapePlotTest, ShapeAtTheReferenceDriveIsDrawnFaintlyBehind)
{
    const auto faintCurveAt = [] (const juce::Image& image, float input, float output) {
        const auto p = pixel (input, output);
        const auto full = juce::Colour (kelvo::palette::accent), background = juce::Colour (kelvo::palette::background);
        return viewtest::hasPixelNear (image, p.x, p.y, 1, [&] (juce::Colour c) {
            // The accent at about a third over the background; the grid lines are far less blue.
            return ! viewtest::isClose (c, full, 24) && c.getBlue() > 80 && c.getBlue() > c.getRed() + 30;
        });
    };

    // Hard Clip, whose reference reaches 0.6 at a twentieth of that input, and Bit Crush, whose output the
    // drive divides, so its reference lies near zero where the live line rises.
    for (const auto& [shape, probe] : { std::pair (3, 0.03f), std::pair (6, 0.6f) })
    {
        plot.setShape (shape);
        plot.setShapeParameters (1.0f, 0.5f, 0.0f, 4, 1);
        plot.setReferenceDrive (1.0f);
        const auto alone = plot.createComponentSnapshot (plot.getLocalBounds());
        const auto reference = kelvo::shapeSample (probe, shape, 20.0f, 0.5f, 0.0f, 4, 1, nullptr, 0);
        const auto live = kelvo::shapeSample (probe, shape, 1.0f, 0.5f, 0.0f, 4, 1, nullptr, 0);
        ASSERT_GT (std::abs (reference - live), 0.3f) << shape;
        EXPECT_FALSE (faintCurveAt (alone, probe, reference)) << shape;

        plot.setReferenceDrive (20.0f);
        const auto withReference = viewtest::snapshot (plot, "shape-plot-reference-drive-" + juce::String (shape));
        EXPECT_TRUE (faintCurveAt (withReference, probe, reference)) << shape;
        EXPECT_TRUE (curveAt (withReference, 0.6f, kelvo::shapeSample (0.6f, shape, 1.0f, 0.5f, 0.0f, 4, 1, nullptr, 0)))
            << "the live curve stays in front";
    }
}

// While audio plays the drive moves on every tick. Only where the live curve moved is repainted, and that
// repaint over the last picture must give the picture a whole paint gives, at every scale a window uses.
TEST_F (ShapePlotTest, DriveChangeRepaintsOnlyWhereTheCurveMoved)
{
    struct Region : public juce::CachedComponentImage
    {
        explicit Region (juce::Component& c) : owner (c) {}
        void paint (juce::Graphics& g) override { owner.paint (g); }
        bool invalidateAll() override { area.add (owner.getLocalBounds()); return true; }
        bool invalidate (const juce::Rectangle<int>& r) override { area.add (r); return true; }
        void releaseResources() override {}

        juce::Component& owner;
        juce::RectangleList<int> area;
    };

    auto* region = new Region (plot);
    plot.setVisible (true);
    plot.setCachedComponentImage (region);

    const auto render = [this] (juce::Image& image, float scale, const juce::RectangleList<int>* clip) {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));

        if (clip != nullptr)
            g.reduceClipRegion (*clip);

        plot.paintEntireComponent (g, true);
    };

    // Tanh, Hard Clip (flat beyond its knee), Bit Crush (steps) and Sine Folder, whose folds at this drive
    // cross the whole plot, so that most of it is repainted.
    for (const auto& [shape, repaintsAPart] : { std::pair (0, true), std::pair (3, true), std::pair (6, true), std::pair (5, false) })
        for (const auto scale : { 0.5f, 0.73f, 1.0f, 2.0f })
        {
            const auto trace = "shape " + std::to_string (shape) + ", scale " + std::to_string (scale);
            const auto size = juce::roundToInt (470.0f * scale);
            plot.setShape (shape);
            plot.setShapeParameters (4.0f, 0.5f, 0.0f, 3, 2);
            plot.setLevels (0.3f, 0.2f);

            juce::Image ticked (juce::Image::RGB, size, size, true);
            render (ticked, scale, nullptr);

            region->area.clear();
            plot.setShapeParameters (4.3f, 0.5f, 0.0f, 3, 2);
            const auto repainted = region->area;
            render (ticked, scale, &repainted);

            juce::Image whole (juce::Image::RGB, size, size, true);
            render (whole, scale, nullptr);

            auto worst = 0;

            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                {
                    const auto p = ticked.getPixelAt (x, y), q = whole.getPixelAt (x, y);
                    worst = std::max ({ worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                        std::abs (p.getBlue() - q.getBlue()) });
                }

            EXPECT_LE (worst, 2) << trace;

            EXPECT_FALSE (repainted.isEmpty()) << trace;

            if (! repaintsAPart)
                continue;

            // A part of the plot, and not the corner far from the curve.
            float repaintedArea = 0.0f;

            for (const auto& r : repainted)
                repaintedArea += (float) (r.getWidth() * r.getHeight());

            EXPECT_LT (repaintedArea, 0.5f * 400.0f * 400.0f) << trace;
            EXPECT_FALSE (repainted.containsPoint (pixel (-0.9f, 0.9f))) << trace;
        }
}
