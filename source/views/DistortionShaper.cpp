#include "views/DistortionShaper.h"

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

        drive = newDrive;
        shapeAmount = newShapeAmount;
        bias = newBias;
        bitDepth = newBitDepth;
        foldAmount = newFoldAmount;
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

    void DistortionShaper::refreshPlotCache() noexcept
    {
        const auto* table = shapeType == customCurveShape ? customCurve.data() : nullptr;

        for (int i = 0; i < plotPoints; ++i)
        {
            const auto a = 2.0f * (float) i / (float) (plotPoints - 1) - 1.0f;
            const auto y = shapeSample (a, shapeType, drive, shapeAmount, bias, bitDepth, foldAmount, table, customCurveSize);
            plotCache[(size_t) i] = std::clamp (y, -1.0f, 1.0f);
            const auto r = shapeSample (a, shapeType, referenceDrive, shapeAmount, bias, bitDepth, foldAmount, table, customCurveSize);
            referenceCache[(size_t) i] = std::clamp (r, -1.0f, 1.0f);
        }

        needsRecompute = false;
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

        staticLayer.draw (g, getWidth(), getHeight(), [this, area] (juce::Graphics& layer) { paintStaticLayer (layer, area); });

        if (area.isEmpty())
            return;

        if (std::abs (inputLevel) >= 0.001f || std::abs (outputLevel) >= 0.001f)
        {
            const auto centre = toPixel (area, inputLevel, outputLevel);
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
        // The grid changes only with the size; the curve moves with the drive, so on most ticks with audio.
        gridLayer.draw (g, getWidth(), getHeight(), [this, area] (juce::Graphics& layer) { paintBackground (layer, area); });

        if (area.isEmpty())
            return;

        // The shape at the reference drive first, faintly, then the live curve over it.
        g.setColour (curveColour.withAlpha (0.4f));
        g.strokePath (pathOf (referenceCache, area), juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

        const auto curve = pathOf (plotCache, area);
        g.setColour (curveColour);
        g.strokePath (curve, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

        const juce::Rectangle<float> nameBox (area.getX() + area.getWidth() - 128.0f, area.getY() + 8.0f, 120.0f, 18.0f);
        g.setColour (backgroundColour.withAlpha ((juce::uint8) 0xcc));
        g.fillRoundedRectangle (nameBox, 4.0f);
        g.setColour (curveColour);
        g.setFont (juce::Font (11.0f, juce::Font::bold));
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

        g.setFont (juce::Font (11.0f, juce::Font::plain));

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

    juce::Path DistortionShaper::pathOf (const std::array<float, plotPoints>& values, juce::Rectangle<float> area) const
    {
        juce::Path path;
        path.preallocateSpace (3 * plotPoints + 3);

        for (int i = 0; i < plotPoints; ++i)
        {
            const auto a = 2.0f * (float) i / (float) (plotPoints - 1) - 1.0f;
            const auto p = toPixel (area, a, values[(size_t) i]);

            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }

        return path;
    }

    void DistortionShaper::paintReadout (juce::Graphics& g, juce::Rectangle<float> area) const
    {
        const auto boxFill = backgroundColour.withAlpha ((juce::uint8) 0xcc);

        const juce::Rectangle<float> readoutBox (area.getX() + 8.0f, area.getY() + 8.0f, 120.0f, 18.0f);
        g.setColour (boxFill);
        g.fillRoundedRectangle (readoutBox, 4.0f);
        g.setColour (textColour);
        g.setFont (juce::Font (10.0f, juce::Font::plain));
        g.drawFittedText ("In: " + juce::String (inputLevel, 3) + "  Out: " + juce::String (outputLevel, 3),
                          readoutBox.toNearestInt(), juce::Justification::centred, 1);
    }
} // namespace kelvo
