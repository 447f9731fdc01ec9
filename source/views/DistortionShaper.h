#pragma once

#include "engine/TransferCurve.h"
#include "views/CachedLayer.h"
#include "views/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kelvo
{
    /**
        A read-only plot of the selected waveshaper over inputs -1..1, drawn with the signal chain's own
        shapeSample at the drive in use and, faintly behind it, at a reference drive, with the latest shaper
        input and output sample as a dot and a read-out.

        The curves are sampled into caches that are refilled only when the shape or its settings change. The
        background, grid and reference curve are kept as a picture; when only the drive moves, as it does with
        audio, just the stretches of the live curve that moved are repainted, and the live curve is stroked
        with no more points than the plot has pixels across. Message thread only.
    */
    class DistortionShaper : public juce::Component
    {
    public:
        static constexpr int plotPoints = 512;

        /** The live curve is repainted in stretches of this many points, so a drive change repaints only the
            columns where the curve moved, each only as high as the curve's old and new course there. */
        static constexpr int pointsPerStrip = 32;
        static constexpr int numColumns = (plotPoints - 1 + pointsPerStrip - 1) / pointsPerStrip;

        DistortionShaper();
        ~DistortionShaper() override;

        /** Selects the shape (the "Drive Mode" index, 0..9). Message thread. */
        void setShape (int index);

        /** The drive in use and the shape settings; compared exactly, so unchanged values cost nothing.
            Message thread. */
        void setShapeParameters (float newDrive, float newShapeAmount, float newBias, int newBitDepth, int newFoldAmount);

        /** The drive the shape is also drawn at, faintly behind the live curve ("Max Drive"), so that a shape
            shows what it does even while no signal drives it. Message thread. */
        void setReferenceDrive (float newReferenceDrive);

        /** The latest shaper input and output sample, shown by the dot and the read-out. Message thread. */
        void setLevels (float input, float output);

        /** Copies the table read by the "Custom Curve" shape (at most kelvo::curveTableSize values); a null
            table or a size below 1 is ignored. Message thread. */
        void setCustomCurve (const float* table, int size);

        int getShape() const noexcept { return shapeType; }

        /** The name shown for a shape index, "Unknown" outside 0..9. Any thread. */
        static juce::String getShapeName (int index);

        /** The plot area for a component of the given size: 50 px left and below for the numbers and titles,
            20 px above and on the right. Any thread. */
        static juce::Rectangle<float> getPlotAreaFor (int width, int height) noexcept;
        juce::Rectangle<float> getPlotArea() const noexcept { return getPlotAreaFor (getWidth(), getHeight()); }

        /** Pixel position of an (input, output) pair, both -1..1, within a plot area (+1 output at the top).
            Any thread. */
        static juce::Point<float> toPixel (juce::Rectangle<float> plotArea, float input, float output) noexcept;

        void paint (juce::Graphics&) override;

    private:
        void refreshPlotCache() noexcept;
        void sampleShape (std::array<float, plotPoints>& values, float atDrive) const noexcept;
        juce::Rectangle<int> getColumn (int index) const noexcept;
        void repaintWhereTheCurveMoved (const std::array<float, plotPoints>& before);
        void paintStaticLayer (juce::Graphics&, juce::Rectangle<float> area);
        void paintLiveCurve (juce::Graphics&, juce::Rectangle<float> area, float pixelScale) const;
        void paintNameBox (juce::Graphics&, juce::Rectangle<float> area) const;
        void paintBackground (juce::Graphics&, juce::Rectangle<float> area) const;
        void paintGrid (juce::Graphics&, juce::Rectangle<float> area) const;
        void paintReadout (juce::Graphics&, juce::Rectangle<float> area) const;
        static juce::Path pathOf (const std::array<float, plotPoints>& values, juce::Rectangle<float> area, int first = 0,
                                  int last = plotPoints - 1, int stride = 1);

        int shapeType = 0;
        float drive = 1.0f;
        float referenceDrive = 1.0f;
        float shapeAmount = 0.5f;
        float bias = 0.0f;
        int bitDepth = 8;
        int foldAmount = 1;
        std::array<float, curveTableSize> customCurve {};
        int customCurveSize = curveTableSize;
        float inputLevel = 0.0f;
        float outputLevel = 0.0f;
        std::array<float, plotPoints> plotCache {}, referenceCache {};
        bool needsRecompute = true;

        // Background, grid and the reference curve: everything under the live curve, which the drive moves.
        CachedLayer staticLayer;
        CachedLayer gridLayer;

        const juce::Colour backgroundColour { palette::background };
        const juce::Colour gridMajorColour { palette::gridMajor };
        const juce::Colour gridMinorColour { palette::gridMinor };
        const juce::Colour curveColour { palette::accent };
        const juce::Colour dotColour { palette::accent };
        const juce::Colour textColour { palette::secondaryText };
        const juce::Colour borderColour { palette::border };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistortionShaper)
    };
} // namespace kelvo
