#include "views/DistortionShaper.h"
#include "views/LegibleText.h"

#include "engine/Parameters.h"
#include "engine/Shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvo
{
    DistortionShaper::DistortionShaper()
    {
        // Curve tables hold values 0..1 that the shape maps onto -1..1; until the owner hands over the real
        // table, the identity table makes the custom shape a straight line, as the processor's own does.
        for (int i = 0; i < curveTableSize; ++i)
            customCurve[(size_t) i] = (float) i / (float) (curveTableSize - 1);

        setOpaque (true); // paints every pixel, so the window need not paint behind it
    }

    DistortionShaper::~DistortionShaper() = default;

    void DistortionShaper::setShape (int index)
    {
        if (index == shapeType)
            return;

        shapeType = index;
        needsRecompute = true;
        repaint();
    }

    void DistortionShaper::setShapeParameters (float newDrive, float newShapeAmount, float newBias, int newBitDepth,
                                               int newFoldAmount)
    {
        if (newDrive == drive && newShapeAmount == shapeAmount && newBias == bias && newBitDepth == bitDepth
            && newFoldAmount == foldAmount)
            return;

        const auto onlyTheDriveMoved = newShapeAmount == shapeAmount && newBias == bias && newBitDepth == bitDepth && newFoldAmount == foldAmount;
        drive = newDrive;
        shapeAmount = newShapeAmount;
        bias = newBias;
        bitDepth = newBitDepth;
        foldAmount = newFoldAmount;

        if (onlyTheDriveMoved && ! needsRecompute)
        {
            // The drive follows the audio, so this is what most ticks bring: the reference curve and the
            // picture under the live curve stay.
            const auto before = plotCache;
            sampleShape (plotCache, drive);
            repaintWhereTheCurveMoved (before);
            return;
        }

        needsRecompute = true;
        repaint();
    }

    void DistortionShaper::setReferenceDrive (float newReferenceDrive)
    {
        if (newReferenceDrive == referenceDrive)
            return;

        referenceDrive = newReferenceDrive;
        needsRecompute = true;
        repaint();
    }

    void DistortionShaper::setLevels (float input, float output)
    {
        // The dot's old and new place and the read-out; the rest of the plot is unchanged.
        const auto area = getPlotArea();
        const auto dotArea = [&area] (float in, float out) {
            return juce::Rectangle<float> (28.0f, 28.0f).withCentre (toPixel (area, in, out)).getSmallestIntegerContainer();
        };
        repaint (dotArea (inputLevel, outputLevel));
        inputLevel = input;
        outputLevel = output;
        repaint (dotArea (inputLevel, outputLevel));
        repaint (juce::Rectangle<float> (area.getX() + 8.0f, area.getY() + 8.0f, 120.0f, 18.0f).getSmallestIntegerContainer().expanded (1));
    }

    void DistortionShaper::setCustomCurve (const float* table, int size)
    {
        if (table == nullptr || size < 1)
            return;

        const auto count = std::min (size, curveTableSize);
        const auto bytes = (size_t) count * sizeof (float);

        // The owner passes the processor's table on every tick; an unchanged table changes nothing.
        if (count == customCurveSize && std::memcmp (customCurve.data(), table, bytes) == 0)
            return;

        std::memcpy (customCurve.data(), table, bytes);
        customCurveSize = count;

        if (shapeType == customCurveShape)
        {
            needsRecompute = true;
            repaint();
        }
    }

    juce::String DistortionShaper::getShapeName (int index)
    {
        const auto& names = getShapeNames();
        return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String ("Unknown");
    }

    juce::Rectangle<float> DistortionShaper::getPlotAreaFor (int width, int height) noexcept
    {
        const auto w = std::max (0.0f, std::max (0.0f, (float) width - 50.0f) - 20.0f);
        const auto h = std::max (0.0f, std::max (0.0f, (float) height - 20.0f) - 50.0f);
        return { 50.0f, 20.0f, w, h };
    }

    juce::Point<float> DistortionShaper::toPixel (juce::Rectangle<float> plotArea, float input, float output) noexcept
    {
        return { plotArea.getX() + (input + 1.0f) * plotArea.getWidth() * 0.5f,
                 plotArea.getY() + (1.0f - (output + 1.0f) * 0.5f) * plotArea.getHeight() };
    }

    void DistortionShaper::sampleShape (std::array<float, plotPoints>& values, float atDrive) const noexcept
    {
        const auto* table = shapeType == customCurveShape ? customCurve.data() : nullptr;

        for (int i = 0; i < plotPoints; ++i)
        {
            const auto a = 2.0f * (float) i / (float) (plotPoints - 1) - 1.0f;
            const auto y = shapeSample (a, shapeType, atDrive, shapeAmount, bias, bitDepth, foldAmount, table, customCurveSize);
            values[(size_t) i] = std::clamp (y, -1.0f, 1.0f);
        }
    }

    void DistortionShaper::refreshPlotCache() noexcept
    {
        sampleShape (plotCache, drive);
        sampleShape (referenceCache, referenceDrive);
        needsRecompute = false;
    }

    // How far the live curve's pixels reach from its points: half the 2.5 px stroke and its round joins,
    // the anti-aliased fringe (a whole pixel even in a window scaled to half size) and some room.
    static constexpr float curveReach = 4.0f;

    juce::Rectangle<int> DistortionShaper::getColumn (int index) const noexcept
    {
        // Bounded by the points where neighbouring strips meet; the outer ones reach the component's edges.
        const auto boundary = [this] (int point) {
            if (point <= 0)
                return 0;

            if (point >= plotPoints - 1)
                return getWidth();

            return juce::roundToInt (toPixel (getPlotArea(), 2.0f * (float) point / (float) (plotPoints - 1) - 1.0f, 0.0f).x);
        };

        const auto left = boundary (index * pointsPerStrip), right = boundary ((index + 1) * pointsPerStrip);
        return { left, 0, std::max (0, right - left), getHeight() };
    }

    void DistortionShaper::repaintWhereTheCurveMoved (const std::array<float, plotPoints>& before)
    {
        const auto area = getPlotArea();

        if (area.isEmpty())
            return;

        // A stroke near a column's edge reaches into the next column, as far as curveReach: each column is
        // repainted over the outputs its own stretch of the curve had or has, and over those of the
        // neighbouring stretches' points that close to its edges.
        const auto step = area.getWidth() / (float) (plotPoints - 1);
        const auto spill = std::min (pointsPerStrip, (int) std::ceil (curveReach / step) + 1);

        for (int c = 0; c < numColumns; ++c)
        {
            const auto first = c * pointsPerStrip, last = std::min (first + pointsPerStrip, plotPoints - 1);
            auto lowest = 1.0f, highest = -1.0f;
            auto changed = false;

            for (int i = std::max (0, first - spill); i <= std::min (plotPoints - 1, last + spill); ++i)
            {
                const auto was = before[(size_t) i], now = plotCache[(size_t) i];
                changed = changed || was != now;
                lowest = std::min ({ lowest, was, now });
                highest = std::max ({ highest, was, now });
            }

            if (! changed)
                continue;

            const auto column = getColumn (c);
            const auto top = toPixel (area, 0.0f, highest).y - curveReach;
            const auto bottom = toPixel (area, 0.0f, lowest).y + curveReach;
            repaint (column.withTop ((int) std::floor (top)).withBottom ((int) std::ceil (bottom)).getIntersection (getLocalBounds()));
        }
    }

    //==============================================================================
    void DistortionShaper::paint (juce::Graphics& g)
    {
        const auto area = getPlotArea();

        if (needsRecompute)
        {
            refreshPlotCache();
            staticLayer.invalidate();
        }

        const auto paintLayer = [this, area] (juce::Graphics& layer) { paintStaticLayer (layer, area); };

        if (area.isEmpty())
        {
            staticLayer.draw (g, getWidth(), getHeight(), paintLayer);
            return;
        }

        // Column by column, from left to right, each putting back the picture under the curve and stroking the
        // curve over it, limited to the column. Every fill then covers one column, so a repaint made of
        // scattered rectangles stays cheap, and a pixel two columns share (where a scaled window puts a
        // boundary inside a pixel) gets the curve once, from the right-hand column, whichever were repainted.
        const auto contextScale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto pixelScale = contextScale > 0.0f ? contextScale : 1.0f;
        for (int c = 0; c < numColumns; ++c)
        {
            const auto column = getColumn (c);

            if (! g.clipRegionIntersects (column))
                continue;

            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (column);
            staticLayer.draw (g, getWidth(), getHeight(), paintLayer);
            paintLiveCurve (g, area, pixelScale);
        }

        paintNameBox (g, area);

        if (std::abs (inputLevel) >= 0.001f || std::abs (outputLevel) >= 0.001f)
        {
            const auto centre = toPixel (area, inputLevel, outputLevel);
            const juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (juce::Rectangle<float> (24.0f, 24.0f).withCentre (centre).getSmallestIntegerContainer());
            auto dot = [&] (float diameter, juce::Colour c)
            {
                g.setColour (c);
                g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
            };

            dot (24.0f, dotColour.withAlpha ((juce::uint8) 0x4c));
            dot (16.0f, dotColour.withAlpha ((juce::uint8) 0x80));
            dot (10.0f, dotColour);
        }

        paintReadout (g, area);
    }

    void DistortionShaper::paintStaticLayer (juce::Graphics& g, juce::Rectangle<float> area)
    {
        // The grid changes only with the size; the reference curve with the shape and its settings.
        gridLayer.draw (g, getWidth(), getHeight(), [this, area] (juce::Graphics& layer) { paintBackground (layer, area); });

        if (area.isEmpty())
            return;

        g.setColour (curveColour.withAlpha (0.4f));
        g.strokePath (pathOf (referenceCache, area), juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    void DistortionShaper::paintLiveCurve (juce::Graphics& g, juce::Rectangle<float> area, float pixelScale) const
    {
        // Points beyond one per physical pixel add nothing to the picture, only to the cost of stroking it.
        const auto pixelsAcross = area.getWidth() * pixelScale;
        auto stride = 1;

        while (stride < pointsPerStrip && (float) (plotPoints / (2 * stride)) >= pixelsAcross)
            stride *= 2;

        // Only the stretch the repainted region can show, from a point left of it to one right of it. The
        // points kept are the same whatever the region, so a stretch repainted alone matches a whole paint.
        const auto clip = g.getClipBounds().toFloat();
        const auto step = area.getWidth() / (float) (plotPoints - 1);
        const auto reach = curveReach + 2.0f / pixelScale; // and a pixel that the clip rounds outwards
        const auto firstVisible = (int) std::floor ((clip.getX() - reach - area.getX()) / step);
        const auto lastVisible = (int) std::ceil ((clip.getRight() + reach - area.getX()) / step);
        const auto first = std::max (0, firstVisible - (firstVisible % stride + stride) % stride);
        const auto last = std::min (plotPoints - 1, lastVisible + (stride - lastVisible % stride) % stride);

        if (first >= last)
            return;

        g.setColour (curveColour);
        g.strokePath (pathOf (plotCache, area, first, last, stride),
                      juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    void DistortionShaper::paintNameBox (juce::Graphics& g, juce::Rectangle<float> area) const
    {
        const juce::Rectangle<float> nameBox (area.getX() + area.getWidth() - 128.0f, area.getY() + 8.0f, 120.0f, 18.0f);

        const auto box = nameBox.getSmallestIntegerContainer();

        if (! g.clipRegionIntersects (box))
            return;

        // The renderer's work for a fill grows with the clip's bounds, which may span the whole plot.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (box);

        g.setColour (backgroundColour.withAlpha ((juce::uint8) 0xcc));
        g.fillRoundedRectangle (nameBox, 4.0f);
        g.setColour (curveColour);
        g.setFont (legible (juce::Font (11.0f, juce::Font::bold), *this));
        g.drawFittedText (getShapeName (shapeType), nameBox.toNearestInt(), juce::Justification::centred, 1);
    }

    void DistortionShaper::paintBackground (juce::Graphics& g, juce::Rectangle<float> area) const
    {
        g.fillAll (backgroundColour);

        if (area.isEmpty())
            return;

        paintGrid (g, area);

        // Identity line, for comparing the shape with a clean signal.
        {
            juce::Path diagonal, dashed;
            diagonal.startNewSubPath (area.getBottomLeft());
            diagonal.lineTo (area.getTopRight());

            const float dashes[] = { 4.0f, 4.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, diagonal, dashes, 2);
            g.setColour (gridMajorColour.brighter (0.3f));
            g.fillPath (dashed);
        }

        g.setColour (borderColour);
        g.drawRect (area, 1.5f);
    }

    void DistortionShaper::paintGrid (juce::Graphics& g, juce::Rectangle<float> area) const
    {
        const auto left = area.getX(), top = area.getY(), right = area.getRight(), bottom = area.getBottom();
        const auto w = area.getWidth(), h = area.getHeight();

        g.setFont (legible (juce::Font (11.0f, juce::Font::plain), *this));

        for (const auto v : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
        {
            const auto major = v == -1.0f || v == 0.0f || v == 1.0f;
            const auto thickness = major ? 1.0f : 0.5f;
            const auto p = toPixel (area, v, v);

            g.setColour (major ? gridMajorColour : gridMinorColour);
            g.drawLine (p.x, bottom, p.x, top, thickness);
            g.drawLine (left, p.y, right, p.y, thickness);

            if (! major)
                continue;

            const auto text = v == 0.0f ? juce::String ("0") : juce::String (v, 1);
            g.setColour (textColour);
            g.drawText (text, juce::Rectangle<int> ((int) (p.x - 20.0f), (int) (bottom + 5.0f), 40, 16),
                        juce::Justification::centred, true);
            g.drawText (text, juce::Rectangle<int> (5, (int) (p.y - 8.0f), 40, 16),
                        juce::Justification::centredLeft, true);
        }

        g.setColour (textColour);
        g.drawText ("Input Level", juce::Rectangle<float> (left, bottom + 28.0f, w, 18.0f),
                    juce::Justification::centred, true);

        // Rotated a quarter turn anticlockwise about a point left of the plot, so it reads bottom to top.
        const auto centreY = top + h * 0.5f;
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 20.0f, centreY));
        g.drawText ("Output Level", juce::Rectangle<float> (20.0f - h * 0.5f, centreY - 9.0f, h, 18.0f),
                    juce::Justification::centred, true);
    }

    juce::Path DistortionShaper::pathOf (const std::array<float, plotPoints>& values, juce::Rectangle<float> area, int first,
                                         int last, int stride)
    {
        juce::Path path;
        path.preallocateSpace (3 * ((last - first) / stride + 2));

        for (int i = first;; i = std::min (i + stride, last))
        {
            const auto a = 2.0f * (float) i / (float) (plotPoints - 1) - 1.0f;
            const auto p = toPixel (area, a, values[(size_t) i]);

            if (i == first)
                path.startNewSubPath (p);
            else
                path.lineTo (p);

            if (i == last)
                break;
        }

        return path;
    }

    void DistortionShaper::paintReadout (juce::Graphics& g, juce::Rectangle<float> area) const
    {
        const auto boxFill = backgroundColour.withAlpha ((juce::uint8) 0xcc);

        const juce::Rectangle<float> readoutBox (area.getX() + 8.0f, area.getY() + 8.0f, 120.0f, 18.0f);
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (readoutBox.getSmallestIntegerContainer());
        g.setColour (boxFill);
        g.fillRoundedRectangle (readoutBox, 4.0f);
        g.setColour (textColour);
        g.setFont (legible (juce::Font (10.0f, juce::Font::plain), *this));
        g.drawFittedText ("In: " + juce::String (inputLevel, 3) + "  Out: " + juce::String (outputLevel, 3),
                          readoutBox.toNearestInt(), juce::Justification::centred, 1);
    }
} // namespace kelvo
