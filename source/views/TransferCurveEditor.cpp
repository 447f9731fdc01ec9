#include "views/TransferCurveEditor.h"

#include "views/LegibleText.h"
#include "views/Palette.h"

#include "engine/Parameters.h"

#include <algorithm>
#include <cmath>

namespace kelvo
{
    CurveNodes builtInCurve (int index)
    {
        switch (index)
        {
            case 0: // Linear
                return { { 0.0f, 0.0f, 0.0f, 0.0f, 0.33f, 0.33f },
                         { 1.0f, 1.0f, 0.66f, 0.66f, 1.0f, 1.0f } };
            case 1: // S-Curve
                return { { 0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 0.0f },
                         { 0.5f, 0.5f, 0.3f, 0.5f, 0.7f, 0.5f },
                         { 1.0f, 1.0f, 0.6f, 1.0f, 1.0f, 1.0f } };
            case 2: // Inverted
                return { { 0.0f, 1.0f, 0.0f, 1.0f, 0.33f, 0.66f },
                         { 1.0f, 0.0f, 0.66f, 0.33f, 1.0f, 0.0f } };
            case 3: // Step
                return { { 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.0f },
                         { 0.45f, 0.0f, 0.35f, 0.0f, 0.48f, 0.0f },
                         { 0.55f, 1.0f, 0.52f, 1.0f, 0.65f, 1.0f },
                         { 1.0f, 1.0f, 0.8f, 1.0f, 1.0f, 1.0f } };
            case 4: // Flat
                return { { 0.0f, 0.5f, 0.0f, 0.5f, 0.33f, 0.5f },
                         { 1.0f, 0.5f, 0.66f, 0.5f, 1.0f, 0.5f } };
            default:
                return {};
        }
    }

    juce::String formatDrive (float drive)
    {
        return text::fixed (drive, 1, "x");
    }

    std::vector<float> driveAxisValues (float low, float high)
    {
        if (! (std::isfinite (low) && std::isfinite (high) && high > low))
            return {};

        constexpr int maxInteriorValues = 4;
        auto step = 0.1f;

        for (int k = 0; k < 40; ++k)
        {
            const auto candidate = std::pow (10.0f, (float) (k / 3 - 1)) * (k % 3 == 0 ? 1.0f : (k % 3 == 1 ? 2.0f : 5.0f));
            step = candidate;

            if ((high - low) / candidate <= (float) maxInteriorValues + 1.0f)
                break;
        }

        std::vector<float> values { low };

        auto i = std::ceil (low / step);

        for (int count = 0; count < 2 * maxInteriorValues && i * step < high; ++count, i += 1.0f)
        {
            const auto v = i * step;

            if (v - low >= 0.5f * step && high - v >= 0.5f * step)
                values.push_back (v);
        }

        values.push_back (high);
        return values;
    }
} // namespace kelvo

namespace
{
    constexpr float hitRadius = 10.0f;
    constexpr float deleteRadius = 14.0f;
    constexpr float insertMargin = 0.02f;
    constexpr float insertHandleFraction = 0.15f;

    // Guards the grid loops against ranges no caller should pass, so a bad value cannot stall painting.
    constexpr int maxGridLines = 512;

    juce::Colour colour (juce::uint32 argb)
    {
        return juce::Colour (argb);
    }

    juce::Font labelFont (const juce::Component& drawnIn)
    {
        return kelvo::legible (juce::Font (12.0f, juce::Font::plain), drawnIn);
    }

    // Centres a 1 px line on a pixel column or row inside [lo, hi) so it stays crisp.
    float crispLinePosition (float position, float lo, float hi) noexcept
    {
        if (hi - lo < 1.0f)
            return position;

        return juce::jlimit (lo + 0.5f, hi - 0.5f, std::floor (position) + 0.5f);
    }

    juce::Rectangle<int> truncated (float x, float y, float w, float h)
    {
        return { (int) x, (int) y, (int) w, (int) h };
    }
} // namespace

TransferCurveEditor::TransferCurveEditor()
    : nodes (kelvo::defaultCurve())
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setOpaque (true); // paints every pixel, so the window need not paint behind it
    notifyCurveChanged();
}

TransferCurveEditor::~TransferCurveEditor() = default;

void TransferCurveEditor::setNodes (std::vector<kelvo::TransferCurveNode> newNodes)
{
    nodes = std::move (newNodes);
    normaliseNodes();
    notifyCurveChanged();
    repaint();
}

void TransferCurveEditor::loadBuiltInCurve (int index)
{
    if (index < 0 || index >= kelvo::numBuiltInCurves)
        return;

    nodes = kelvo::builtInCurve (index);
    normaliseNodes();
    notifyCurveChanged();
    repaint();
}

void TransferCurveEditor::notifyCurveChanged()
{
    staticLayer.invalidate();
    normaliseNodes();
    kelvo::buildCurveTable (nodes, curveTable.data(), kelvo::curveTableSize, kelvo::curveSamplesPerSegment);

    if (onCurveChanged)
        onCurveChanged (curveTable.data(), kelvo::curveTableSize);
}

void TransferCurveEditor::normaliseNodes()
{
    kelvo::normaliseCurveNodes (nodes);
}

void TransferCurveEditor::setLivePosition (float x, float y)
{
    if (x == liveX && y == liveY)
        return;

    // Only the dot moves: the old and the new place are repainted, not the whole plot.
    const auto area = getPlotArea();
    const auto dotArea = [&area] (float nx, float ny) {
        return juce::Rectangle<float> (24.0f, 24.0f).withCentre (toPixel (area, nx, ny)).getSmallestIntegerContainer();
    };
    repaint (dotArea (liveX, liveY));
    liveX = x;
    liveY = y;
    repaint (dotArea (liveX, liveY));
}

void TransferCurveEditor::setInputRange (float minDb, float maxDb)
{
    if (minDb == inputMinDb && maxDb == inputMaxDb)
        return;

    staticLayer.invalidate();
    inputMinDb = minDb;
    inputMaxDb = maxDb;
    repaint();
}

void TransferCurveEditor::setVerticalRange (float low, float high)
{
    if (low == verticalLow && high == verticalHigh)
        return;

    staticLayer.invalidate();
    verticalLow = low;
    verticalHigh = high;
    repaint();
}

juce::Rectangle<float> TransferCurveEditor::getPlotAreaFor (int width, int height) noexcept
{
    const auto w = std::max (0.0f, std::max (0.0f, (float) width - 20.0f) - 70.0f);
    const auto h = std::max (0.0f, std::max (0.0f, (float) height - 20.0f) - 45.0f);
    return { 20.0f, 20.0f, w, h };
}

juce::Point<float> TransferCurveEditor::toPixel (juce::Rectangle<float> plotArea, float nx, float ny) noexcept
{
    return { plotArea.getRight() - plotArea.getWidth() * nx, plotArea.getBottom() - plotArea.getHeight() * ny };
}

juce::Point<float> TransferCurveEditor::fromPixel (juce::Rectangle<float> plotArea, juce::Point<float> pixel) noexcept
{
    if (plotArea.isEmpty())
        return {};

    return { std::clamp ((plotArea.getRight() - pixel.x) / plotArea.getWidth(), 0.0f, 1.0f),
             std::clamp ((plotArea.getBottom() - pixel.y) / plotArea.getHeight(), 0.0f, 1.0f) };
}

//==============================================================================
void TransferCurveEditor::mouseMove (const juce::MouseEvent& e)
{
    lastMousePosition = e.position;
    mouseInside = true;
    repaint();
}

void TransferCurveEditor::mouseExit (const juce::MouseEvent&)
{
    mouseInside = false;
    repaint();
}

void TransferCurveEditor::mouseDown (const juce::MouseEvent& e)
{
    staticLayer.invalidate(); // the grabbed node is drawn highlighted
    dragTarget = DragTarget::none;
    dragIndex = -1;
    dragArea = getPlotArea();

    // A collapsed plot shows no nodes, so there is nothing to grab or delete.
    if (dragArea.isEmpty())
        return;

    const auto position = e.position;

    if (e.mods.isRightButtonDown())
    {
        if (! deleteNodeNear (position) && onRightClickWithoutNode)
            onRightClickWithoutNode();

        return;
    }

    const auto n = (int) nodes.size();

    for (int i = 0; i < n; ++i)
    {
        const auto& node = nodes[(size_t) i];
        auto target = DragTarget::none;

        if (position.getDistanceFrom (toPixel (dragArea, node.x, node.y)) <= hitRadius)
            target = DragTarget::node;
        else if (i > 0 && position.getDistanceFrom (toPixel (dragArea, node.inX, node.inY)) <= hitRadius)
            target = DragTarget::inHandle;
        else if (i < n - 1 && position.getDistanceFrom (toPixel (dragArea, node.outX, node.outY)) <= hitRadius)
            target = DragTarget::outHandle;

        if (target != DragTarget::none)
        {
            dragTarget = target;
            dragIndex = i;
            grabbedInOffset = { node.inX - node.x, node.inY - node.y };
            grabbedOutOffset = { node.outX - node.x, node.outY - node.y };
            ++dragGestureNumber;
            lastMousePosition = position;
            mouseInside = true;
            repaint(); // shows the grabbed node as active straight away
            return;
        }
    }
}

bool TransferCurveEditor::deleteNodeNear (juce::Point<float> position)
{
    const auto n = (int) nodes.size();

    if (n < 3)
        return false;

    // End nodes are never candidates; on a tie the lower index wins.
    auto bestIndex = -1;
    auto bestDistance = 1.0e9f;

    for (int i = 1; i < n - 1; ++i)
    {
        const auto& node = nodes[(size_t) i];
        const auto distance = position.getDistanceFrom (toPixel (dragArea, node.x, node.y));

        if (distance < bestDistance)
        {
            bestDistance = distance;
            bestIndex = i;
        }
    }

    if (bestIndex < 0 || bestDistance > deleteRadius)
        return false;

    nodes.erase (nodes.begin() + bestIndex);
    normaliseNodes();
    notifyCurveChanged();
    repaint();
    return true;
}

void TransferCurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragTarget == DragTarget::none || dragIndex < 0 || dragIndex >= (int) nodes.size())
        return;

    lastMousePosition = e.position;
    mouseInside = true;

    // The area of the press, so a resize during the gesture does not make the point jump.
    const auto p = fromPixel (dragArea, e.position);
    const auto last = (int) nodes.size() - 1;
    auto& node = nodes[(size_t) dragIndex];

    switch (dragTarget)
    {
        case DragTarget::node:
            node.y = p.y;

            if (dragIndex > 0 && dragIndex < last)
            {
                const auto lo = nodes[(size_t) dragIndex - 1].x + kelvo::minCurveNodeSpacing;
                node.x = lo > p.x ? lo : std::min (nodes[(size_t) dragIndex + 1].x - kelvo::minCurveNodeSpacing, p.x);
            }

            // The handles keep their offsets from the press, clamped to the plot; cleaning the list then
            // keeps their x between the neighbours as after any edit.
            // The end nodes' outer handles are not part of the curve and stay put.
            if (dragIndex > 0)
            {
                node.inX = std::clamp (node.x + grabbedInOffset.x, 0.0f, 1.0f);
                node.inY = std::clamp (node.y + grabbedInOffset.y, 0.0f, 1.0f);
            }

            if (dragIndex < last)
            {
                node.outX = std::clamp (node.x + grabbedOutOffset.x, 0.0f, 1.0f);
                node.outY = std::clamp (node.y + grabbedOutOffset.y, 0.0f, 1.0f);
            }
            break;

        case DragTarget::inHandle:
            node.inX = p.x;
            node.inY = p.y;
            break;

        case DragTarget::outHandle:
            node.outX = p.x;
            node.outY = p.y;
            break;

        case DragTarget::none:
            break;
    }

    notifyCurveChanged();
    repaint();
}

void TransferCurveEditor::mouseUp (const juce::MouseEvent&)
{
    staticLayer.invalidate();
    dragTarget = DragTarget::none;
    dragIndex = -1;
    repaint();
}

void TransferCurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A quick double right-click deletes; it must not put a node back.
    if (e.mods.isRightButtonDown())
        return;

    const auto n = nodes.size();
    const auto area = getPlotArea();

    if (n < 2 || area.isEmpty())
        return;

    const auto p = fromPixel (area, e.position);

    if (p.x <= insertMargin || p.x >= 1.0f - insertMargin)
        return;

    // The tooltip says why nothing is added.
    if (n >= (size_t) kelvo::maxCurveNodes)
    {
        fullCurvePosition = e.position;
        lastMousePosition = e.position;
        mouseInside = true;
        repaint();
        return;
    }

    size_t k = 0;

    for (size_t i = 0; i + 1 < n; ++i)
    {
        if (nodes[i].x <= p.x && nodes[i + 1].x >= p.x)
        {
            k = i;
            break;
        }
    }

    const auto left = nodes[k].x;
    const auto right = nodes[k + 1].x;
    const auto d = (right - left) * insertHandleFraction;

    nodes.push_back ({ p.x, p.y, std::max (p.x - d, left), p.y, std::min (p.x + d, right), p.y });
    kelvo::normaliseCurveNodes (nodes);
    notifyCurveChanged();
    repaint();
}

//==============================================================================
void TransferCurveEditor::paint (juce::Graphics& g)
{
    const auto area = getPlotArea();

    // The owner may assign `nodes` directly.
    if (staticLayerNodes != nodes)
    {
        staticLayerNodes = nodes;
        staticLayer.invalidate();
    }

    staticLayer.draw (g, getWidth(), getHeight(), [this, area] (juce::Graphics& layer) { paintStaticLayer (layer, area); });

    if (area.isEmpty())
        return;

    const auto live = toPixel (area, liveX, liveY);
    g.setColour (colour (kelvo::palette::liveHalo));
    g.fillEllipse (juce::Rectangle<float> (20.0f, 20.0f).withCentre (live));
    g.setColour (colour (kelvo::palette::accent));
    g.fillEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (live));

    paintTooltip (g, area);
}

void TransferCurveEditor::paintStaticLayer (juce::Graphics& g, juce::Rectangle<float> area) const
{
    g.fillAll (colour (kelvo::palette::background));

    if (area.isEmpty())
        return;

    paintGrid (g, area);

    g.setColour (colour (kelvo::palette::border));
    g.drawRect (area, 1.0f);

    paintCurve (g, area);
    paintNodes (g, area);
    paintHint (g, area);
}

void TransferCurveEditor::paintGrid (juce::Graphics& g, juce::Rectangle<float> area) const
{
    g.setFont (labelFont (*this));

    const auto left = area.getX(), top = area.getY(), right = area.getRight(), bottom = area.getBottom();
    const auto range = inputMaxDb - inputMinDb;

    if (std::isfinite (range) && range > 0.0f)
    {
        const auto major = range > 48.0f ? 12.0f : 6.0f;
        const auto minor = major * 0.5f;

        auto forEachLine = [&] (float step, auto&& draw)
        {
            const auto first = std::ceil (inputMinDb / step);

            for (int k = 0; k < maxGridLines; ++k)
            {
                const auto v = (first + (float) k) * step;

                if (v > inputMaxDb + 0.001f)
                    break;

                const auto nx = std::clamp ((v - inputMinDb) / range, 0.0f, 1.0f);
                draw (v, toPixel (area, nx, 0.0f).x);
            }
        };

        g.setColour (colour (kelvo::palette::gridMinor));
        forEachLine (minor, [&] (float, float x)
                     {
                         const auto cx = crispLinePosition (x, left, right);
                         g.drawLine (cx, top, cx, bottom, 1.0f);
                     });

        forEachLine (major, [&] (float v, float x)
                     {
                         const auto cx = crispLinePosition (x, left, right);
                         g.setColour (colour (kelvo::palette::gridMajor));
                         g.drawLine (cx, top, cx, bottom, 1.0f);

                         g.setColour (colour (kelvo::palette::secondaryText));
                         g.drawFittedText (juce::String (juce::roundToInt (v)) + " dB",
                                           truncated (x - 30.0f, bottom + 6.0f, 60.0f, 16.0f),
                                           juce::Justification::centred, 1);
                     });
    }

    // The curve's 0..1 is the drive from the low to the high end, linearly, as the processor maps it.
    for (const auto drive : kelvo::driveAxisValues (verticalLow, verticalHigh))
    {
        const auto t = std::clamp ((drive - verticalLow) / (verticalHigh - verticalLow), 0.0f, 1.0f);
        const auto y = toPixel (area, 0.0f, t).y;
        const auto cy = crispLinePosition (y, top, bottom);

        g.setColour (colour (kelvo::palette::gridMajor));
        g.drawLine (left, cy, right, cy, 1.0f);

        // The top label keeps clear of the axis title above it.
        g.setColour (colour (kelvo::palette::secondaryText));
        g.drawFittedText (kelvo::formatDrive (drive), truncated (right + 4.0f, std::max (y - 8.0f, top - 2.0f), 62.0f, 16.0f),
                          juce::Justification::left, 1);
    }

    g.setColour (colour (kelvo::palette::secondaryText));
    g.drawFittedText ("Input (dB)", truncated (left, bottom + 25.0f, area.getWidth(), 18.0f),
                      juce::Justification::centred, 1);
    g.drawFittedText ("Drive", truncated (right + 4.0f, top - 18.0f, 66.0f, 16.0f),
                      juce::Justification::left, 1);
}

void TransferCurveEditor::paintCurve (juce::Graphics& g, juce::Rectangle<float> area) const
{
    juce::Path path;
    path.preallocateSpace (3 * kelvo::curveTableSize + 3);

    for (int i = 0; i < kelvo::curveTableSize; ++i)
    {
        const auto nx = (float) i / (float) (kelvo::curveTableSize - 1);
        const auto p = toPixel (area, nx, std::clamp (curveTable[(size_t) i], 0.0f, 1.0f));

        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }

    g.setColour (colour (kelvo::palette::accent));
    g.strokePath (path, juce::PathStrokeType (2.0f));
}

void TransferCurveEditor::paintNodes (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto n = (int) nodes.size();

    auto dot = [&g] (juce::Point<float> centre, float diameter)
    {
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
    };

    for (int k = 0; k < n; ++k)
    {
        const auto& node = nodes[(size_t) k];
        const auto active = dragTarget != DragTarget::none && dragIndex == k;
        const auto centre = toPixel (area, node.x, node.y);
        const auto in = toPixel (area, node.inX, node.inY);
        const auto out = toPixel (area, node.outX, node.outY);
        const auto hasIn = k > 0, hasOut = k < n - 1;

        g.setColour (colour (kelvo::palette::handleLine));

        if (hasIn)
            g.drawLine ({ centre, in }, 1.0f);

        if (hasOut)
            g.drawLine ({ centre, out }, 1.0f);

        g.setColour (colour (active ? kelvo::palette::handleDotActive : kelvo::palette::handleDot));

        if (hasIn)
            dot (in, 6.0f);

        if (hasOut)
            dot (out, 6.0f);

        g.setColour (colour (active ? kelvo::palette::nodeActive : kelvo::palette::node));
        dot (centre, 11.0f);

        if (active)
        {
            g.setColour (colour (kelvo::palette::accent));
            g.drawEllipse (juce::Rectangle<float> (16.0f, 16.0f).withCentre (centre), 1.5f);
        }
    }
}

juce::String TransferCurveEditor::getTooltipText() const
{
    const auto area = getPlotArea();
    const auto mx = lastMousePosition.x, my = lastMousePosition.y;

    if (! mouseInside || area.isEmpty() || mx < area.getX() || mx >= area.getRight() || my < area.getY()
        || my >= area.getBottom())
        return {};

    if (fullCurvePosition.has_value() && nodes.size() >= (size_t) kelvo::maxCurveNodes
        && lastMousePosition.getDistanceFrom (*fullCurvePosition) <= deleteRadius)
        return juce::String (kelvo::maxCurveNodes) + " nodes at most: delete one first";

    const auto u = std::clamp ((area.getRight() - mx) / area.getWidth(), 0.0f, 1.0f);
    const auto v = std::clamp ((area.getBottom() - my) / area.getHeight(), 0.0f, 1.0f);
    const auto db = inputMinDb + (inputMaxDb - inputMinDb) * u;
    const auto drive = verticalLow + (verticalHigh - verticalLow) * v;
    return juce::String (db, 1) + " dB  ->  " + kelvo::formatDrive (drive);
}

void TransferCurveEditor::paintHint (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto left = area.getX(), top = area.getY();
    const auto w = area.getWidth();

    g.setFont (labelFont (*this));

    if (w > 5.0f)
    {
        g.setColour (colour (kelvo::palette::hint));
        g.drawFittedText ("DblClick: Add   RightClick: Del   Drag: Move", truncated (left, top + 4.0f, w - 5.0f, 16.0f),
                          juce::Justification::topRight, 1);
    }
}

void TransferCurveEditor::paintTooltip (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto top = area.getY(), right = area.getRight();

    g.setFont (labelFont (*this));

    const auto text = getTooltipText();

    if (text.isEmpty())
        return;

    const auto mx = lastMousePosition.x, my = lastMousePosition.y;
    const auto boxWidth = std::max (150.0f, labelFont (*this).getStringWidthFloat (text) + 16.0f);
    constexpr float boxHeight = 22.0f;
    auto bx = mx + 12.0f;
    auto by = my - 28.0f;

    if (mx + 12.0f + boxWidth > right)
        bx = mx - boxWidth - 12.0f;

    if (top > my - 28.0f)
        by = my + 12.0f;

    const juce::Rectangle<float> box (bx, by, boxWidth, boxHeight);

    g.setColour (colour (kelvo::palette::tooltipFill));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (colour (kelvo::palette::accent));
    g.drawRoundedRectangle (box, 6.0f, 1.0f);
    g.setColour (colour (kelvo::palette::tooltipText));
    g.drawFittedText (text, box.toNearestInt(), juce::Justification::centred, 1);
}
