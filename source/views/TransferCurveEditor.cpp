/*
 * Shows and edits a transfer curve whose nodes each carry an in handle and an out handle. The
 * curve maps a normalised input position, drawn right to left and labelled in dB, to a normalised
 * drive, drawn bottom to top. Mouse drags, double-clicks, keys and a typed-entry call-out box all
 * edit the `nodes` vector. Every change goes through `notifyCurveChanged`, which normalises the
 * nodes, rebuilds `curveTable` and passes the table to `onCurveChanged`. Painting is split: the
 * grid, curve, nodes and hint sit in a cached `staticLayer`, which edits, range changes and
 * selection changes invalidate, while the live-position dot and the tooltip are drawn on every
 * paint.
 */
#include "views/TransferCurveEditor.h"

#include "views/LegibleText.h"
#include "views/Palette.h"

#include "engine/Parameters.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kelvo
{
    // Each brace is one node, listed in the same field order as the double-click insert: the
    // point, then the in handle, then the out handle.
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
            // An unknown index gives an empty list; `loadBuiltInCurve` rejects such indices before
            // calling this.
            default:
                return {};
        }
    }

    juce::String formatDrive (float drive)
    {
        // Formats the value with `text::fixed`, one decimal and the suffix "x", the form shared by
        // the axis labels, the tooltip and the accessible value.
        return text::fixed (drive, 1, "x");
    }

    // Picks evenly spaced label values for the drive axis, always with both ends included, or none
    // at all for a range that is empty, inverted or not finite.
    std::vector<float> driveAxisValues (float low, float high)
    {
        // The negated test also rejects NaN, because every comparison with NaN is false.
        if (! (std::isfinite (low) && std::isfinite (high) && high > low))
            return {};

        constexpr int maxInteriorValues = 4;
        auto step = 0.1f;

        // Candidates run 0.1, 0.2, 0.5, 1, 2, 5, 10 and so on; the first one that splits the span
        // into at most five steps is kept. For low 1 and high 4 the span is 3: 0.5 gives 6 steps
        // and 1 gives 3, so the step is 1.
        for (int k = 0; k < 40; ++k)
        {
            const auto candidate = std::pow (10.0f, (float) (k / 3 - 1)) * (k % 3 == 0 ? 1.0f : (k % 3 == 1 ? 2.0f : 5.0f));
            step = candidate;

            if ((high - low) / candidate <= (float) maxInteriorValues + 1.0f)
                break;
        }

        std::vector<float> values { low };

        // Starts at the first multiple of the step at or above `low`; for the example above,
        // ceil(1 / 1) = 1.
        auto i = std::ceil (low / step);

        // The loop stops at `high` and runs at most eight times, however small the step. For 1..4
        // it tries 1, 2 and 3, then stops at 4.
        for (int count = 0; count < 2 * maxInteriorValues && i * step < high; ++count, i += 1.0f)
        {
            const auto v = i * step;

            // Interior values closer than half a step to either end are skipped so their labels do
            // not crowd the end labels. In the example, 1 is dropped (it is `low` itself), giving
            // {1, 2, 3, 4}.
            if (v - low >= 0.5f * step && high - v >= 0.5f * step)
                values.push_back (v);
        }

        values.push_back (high);
        return values;
    }
} // namespace kelvo

namespace
{
    // Pixel distance within which a press grabs a node point or a handle.
    constexpr float hitRadius = 10.0f;
    // Pixel distance for a right-click delete, and for keeping the "too many nodes" tooltip near
    // the failed double-click.
    constexpr float deleteRadius = 14.0f;
    // Fraction of the plot width at each end where a double-click adds nothing, so no node lands
    // on top of an end node.
    constexpr float insertMargin = 0.02f;
    // A new node's handles reach this share of the gap between its neighbours, on each side.
    constexpr float insertHandleFraction = 0.15f;

    // The ring around the selected node, in the colour of the window's keyboard-focus outline.
    constexpr juce::uint32 selectionColour = 0xffffcc66;

    // Guards the grid loops against ranges no caller should pass, so a bad value cannot stall painting.
    constexpr int maxGridLines = 512;

    juce::Colour colour (juce::uint32 argb)
    {
        return juce::Colour (argb);
    }

    juce::Font labelFont (const juce::Component& drawnIn)
    {
        // All axis labels, the hint and the tooltip use this 12-point font, passed through
        // `legible` for the component it is drawn in.
        return kelvo::legible (juce::Font (12.0f, juce::Font::plain), drawnIn);
    }

    // Centres a 1 px line on a pixel column or row inside [lo, hi) so it stays crisp.
    float crispLinePosition (float position, float lo, float hi) noexcept
    {
        // When the span is under a pixel, `lo + 0.5` would exceed `hi - 0.5` and the clamp range
        // would invert, so the position is returned unchanged.
        if (hi - lo < 1.0f)
            return position;

        // For example, position 37.8 with lo 20 and hi 330 becomes 37.5, the centre of pixel
        // column 37.
        return juce::jlimit (lo + 0.5f, hi - 0.5f, std::floor (position) + 0.5f);
    }

    juce::Rectangle<int> truncated (float x, float y, float w, float h)
    {
        // The casts truncate toward zero rather than round, so 25.9 becomes 25.
        return { (int) x, (int) y, (int) w, (int) h };
    }
} // namespace

TransferCurveEditor::TransferCurveEditor()
    : nodes (kelvo::defaultCurve())
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setOpaque (true); // paints every pixel, so the window need not paint behind it
    // Fills `curveTable` before the first paint; `paintCurve` reads only the table, never the
    // nodes.
    notifyCurveChanged();
}

TransferCurveEditor::~TransferCurveEditor()
{
    // Dismisses any open entry box, whose `NodeEntry` holds a pointer back to this editor.
    closeNodeEntry();
}

void TransferCurveEditor::setNodes (std::vector<kelvo::TransferCurveNode> newNodes)
{
    // Closing the key burst makes the next arrow press start a fresh gesture rather than extend
    // one from the previous curve.
    endKeyBurst();
    nodes = std::move (newNodes);
    normaliseNodes();
    notifyCurveChanged();
    repaint();
}

void TransferCurveEditor::loadBuiltInCurve (int index)
{
    // Out-of-range indices are ignored, so the current curve is kept instead of being replaced by
    // an empty list.
    if (index < 0 || index >= kelvo::numBuiltInCurves)
        return;

    endKeyBurst();
    nodes = kelvo::builtInCurve (index);
    normaliseNodes();
    notifyCurveChanged();
    repaint();
}

// Common end of every edit: the cached picture is dropped, the nodes are normalised, and the table
// is rebuilt and handed on. The callback receives a pointer to this editor's own table, which the
// next call rewrites.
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
    // Unchanged positions cost nothing, which matters when the owner pushes a position on every
    // timer tick.
    if (x == liveX && y == liveY)
        return;

    // Only the dot moves: the old and the new place are repainted, not the whole plot.
    const auto area = getPlotArea();
    const auto dotArea = [&area] (float nx, float ny) {
        // A 24 px square covers the 20 px halo drawn in `paint`, with a pixel to spare on each
        // side.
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

    // The grid labels are part of the cached layer, so a new dB range must invalidate it.
    staticLayer.invalidate();
    inputMinDb = minDb;
    inputMaxDb = maxDb;
    repaint();
}

void TransferCurveEditor::setVerticalRange (float low, float high)
{
    if (low == verticalLow && high == verticalHigh)
        return;

    // The drive labels and lines are cached too, so a new vertical range also invalidates the
    // layer.
    staticLayer.invalidate();
    verticalLow = low;
    verticalHigh = high;
    repaint();
}

juce::Rectangle<float> TransferCurveEditor::getPlotAreaFor (int width, int height) noexcept
{
    // Leaves 20 px on the left and top, and 90 px on the right for the drive labels. For a 400 x
    // 300 component the plot is {20, 20, 310, 235}. Neither size goes below zero.
    const auto w = std::max (0.0f, std::max (0.0f, (float) width - 20.0f) - 70.0f);
    // At the bottom, 65 px in total hold the dB labels and the axis title.
    const auto h = std::max (0.0f, std::max (0.0f, (float) height - 20.0f) - 45.0f);
    return { 20.0f, 20.0f, w, h };
}

juce::Point<float> TransferCurveEditor::toPixel (juce::Rectangle<float> plotArea, float nx, float ny) noexcept
{
    // x is mirrored, so nx 0 is the right edge and nx 1 the left; ny 0 is the bottom. With the
    // plot {20, 20, 310, 235}, (0.5, 0.5) maps to (175, 137.5).
    return { plotArea.getRight() - plotArea.getWidth() * nx, plotArea.getBottom() - plotArea.getHeight() * ny };
}

juce::Point<float> TransferCurveEditor::fromPixel (juce::Rectangle<float> plotArea, juce::Point<float> pixel) noexcept
{
    // An empty plot would divide by zero, so it maps every pixel to (0, 0).
    if (plotArea.isEmpty())
        return {};

    // The inverse of `toPixel`, clamped to 0..1, so dragging past the plot edge pins the point to
    // that edge.
    return { std::clamp ((plotArea.getRight() - pixel.x) / plotArea.getWidth(), 0.0f, 1.0f),
             std::clamp ((plotArea.getBottom() - pixel.y) / plotArea.getHeight(), 0.0f, 1.0f) };
}

//==============================================================================
void TransferCurveEditor::mouseMove (const juce::MouseEvent& e)
{
    // The tooltip follows the pointer, so its position is stored and the editor is repainted.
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
    // The layer is redrawn, because a grabbed node is painted as active in the cached layer.
    staticLayer.invalidate(); // the grabbed node is drawn highlighted
    endKeyBurst();
    // Any earlier drag state is cleared first, so a press that hits nothing leaves no target for
    // `mouseDrag` to act on.
    dragTarget = DragTarget::none;
    dragIndex = -1;
    // The press area is kept for the whole gesture, so drag and delete use the geometry in which
    // the user aimed.
    dragArea = getPlotArea();

    // A collapsed plot shows no nodes, so there is nothing to grab or delete.
    if (dragArea.isEmpty())
        return;

    const auto position = e.position;

    if (e.mods.isRightButtonDown())
    {
        // If no interior node lies within `deleteRadius`, the right-click goes to
        // `onRightClickWithoutNode`, when one is set.
        if (! deleteNodeNear (position) && onRightClickWithoutNode)
            onRightClickWithoutNode();

        return;
    }

    const auto n = (int) nodes.size();

    // The first node in index order that has anything within `hitRadius` wins. Within a node, its
    // point beats its handles.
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
            // The handle offsets at the press let a node drag carry its handles rigidly instead of
            // leaving them behind.
            grabbedInOffset = { node.inX - node.x, node.inY - node.y };
            grabbedOutOffset = { node.outX - node.x, node.outY - node.y };
            // Each grab starts a new edit gesture.
            ++editGestureNumber;
            selectNode (i);
            lastMousePosition = position;
            mouseInside = true;
            repaint(); // shows the grabbed node as active straight away
            return;
        }
    }

    // A left press on empty plot clears the selection.
    selectNode (-1);
}

bool TransferCurveEditor::deleteNodeNear (juce::Point<float> position)
{
    const auto n = (int) nodes.size();

    // The two end nodes cannot be deleted, so a curve needs a third node before anything can go.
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

    // The nearest interior node is removed only if it lies within `deleteRadius` of the click.
    if (bestIndex < 0 || bestDistance > deleteRadius)
        return false;

    nodes.erase (nodes.begin() + bestIndex);

    const auto selected = getSelectedNode();
    // Keeps the selection on the same node after the erase. With node 3 selected and node 1
    // deleted, it becomes 2; deleting the selected node itself clears the selection.
    selectedNode = selected == bestIndex ? -1 : (selected > bestIndex ? selected - 1 : selected);
    selectionNodeCount = nodes.size();
    selectionChanged();

    normaliseNodes();
    notifyCurveChanged();
    repaint();
    return true;
}

void TransferCurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    // The nodes may have been replaced during the drag (by `setNodes`, for example), so a stale
    // index is ignored.
    if (dragTarget == DragTarget::none || dragIndex < 0 || dragIndex >= (int) nodes.size())
        return;

    lastMousePosition = e.position;
    mouseInside = true;

    // The area of the press, so a resize during the gesture does not make the point jump.
    // Ctrl snaps the node (not its handles) to the minor dB lines and whole drives.
    const auto free = fromPixel (dragArea, e.position);
    // Only a node point snaps, and only with Ctrl held; handles always follow the pointer freely.
    const auto snapped = dragTarget == DragTarget::node && e.mods.isCtrlDown()
                             ? kelvo::snapToGrid (getScales(), { free.x, free.y })
                             : kelvo::CurvePoint { free.x, free.y };
    const juce::Point<float> p { snapped.x, snapped.y };
    const auto last = (int) nodes.size() - 1;
    auto& node = nodes[(size_t) dragIndex];

    switch (dragTarget)
    {
        case DragTarget::node:
            node.y = p.y;

            // End nodes move only vertically. An interior node keeps at least
            // `minCurveNodeSpacing` from both neighbours: with neighbours at 0.2 and 0.6, a
            // pointer at 0.7 puts it at 0.6 minus the spacing.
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
            // Handle positions are stored raw here; the normalisation in `notifyCurveChanged`
            // keeps them in order.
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

    // Each drag step rebuilds the table, so the owner hears about the curve while it is still
    // moving.
    notifyCurveChanged();
    repaint();
}

void TransferCurveEditor::mouseUp (const juce::MouseEvent&)
{
    // The active highlight lives in the cached layer, so the layer is redrawn without it.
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

    // Fewer than two nodes leaves no segment to insert into, and an empty plot has nothing to hit.
    if (n < 2 || area.isEmpty())
        return;

    // A double-click on an existing node edits it by typing instead of adding a node beside it.
    if (const auto hit = nodeAt (e.position); hit >= 0)
    {
        openNodeEntry (hit);
        return;
    }

    const auto p = fromPixel (area, e.position);

    // With `insertMargin` 0.02, clicks within 2% of the plot width from either end are ignored.
    if (p.x <= insertMargin || p.x >= 1.0f - insertMargin)
        return;

    // The tooltip says why nothing is added.
    if (n >= (size_t) kelvo::maxCurveNodes)
    {
        // Records where the refused insert happened, so `getTooltipText` can explain it while the
        // pointer stays near.
        fullCurvePosition = e.position;
        lastMousePosition = e.position;
        mouseInside = true;
        repaint();
        return;
    }

    size_t k = 0;

    // Finds the segment that holds the click; k stays 0 if none matches.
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
    // With neighbours at 0.2 and 0.6, d is 0.06, so a node added at 0.4 gets flat handles at 0.34
    // and 0.46.
    const auto d = (right - left) * insertHandleFraction;

    // The new node is appended and then moved into place by the normalisation; selecting k + 1
    // relies on it landing between nodes k and k + 1.
    nodes.push_back ({ p.x, p.y, std::max (p.x - d, left), p.y, std::min (p.x + d, right), p.y });
    kelvo::normaliseCurveNodes (nodes);
    notifyCurveChanged();
    selectNode ((int) k + 1);
    repaint();
}

//==============================================================================
void TransferCurveEditor::paint (juce::Graphics& g)
{
    const auto area = getPlotArea();

    // The owner may assign `nodes` directly.
    if (staticLayerNodes != nodes)
    {
        // A copy of the nodes last drawn catches changes made without going through
        // `notifyCurveChanged`.
        staticLayerNodes = nodes;
        staticLayer.invalidate();
    }

    // The cached layer is drawn first; the dot and the tooltip go on top of it.
    staticLayer.draw (g, getWidth(), getHeight(), [this, area] (juce::Graphics& layer) { paintStaticLayer (layer, area); });

    if (area.isEmpty())
        return;

    // The live dot is drawn outside the cache, which lets `setLivePosition` repaint just two small
    // squares.
    const auto live = toPixel (area, liveX, liveY);
    g.setColour (colour (kelvo::palette::liveHalo));
    g.fillEllipse (juce::Rectangle<float> (20.0f, 20.0f).withCentre (live));
    g.setColour (colour (kelvo::palette::accent));
    g.fillEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (live));

    paintTooltip (g, area);
}

void TransferCurveEditor::paintStaticLayer (juce::Graphics& g, juce::Rectangle<float> area) const
{
    // The whole component is filled even when the plot is empty, to keep the promise made by
    // `setOpaque`.
    g.fillAll (colour (kelvo::palette::background));

    if (area.isEmpty())
        return;

    // Drawing order sets stacking: the grid, then the frame, then the curve, then the nodes, then
    // the hint on top.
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

    // An empty, inverted or non-finite dB range draws no vertical lines or labels at all.
    if (std::isfinite (range) && range > 0.0f)
    {
        const auto major = kelvo::majorDbStep (range);
        const auto minor = kelvo::minorDbStep (range);

        auto forEachLine = [&] (float step, auto&& draw)
        {
            // For inputMinDb -60, inputMaxDb 0 and a step of 10, lines fall at -60, -50 and so on
            // up to 0: seven in all.
            const auto first = std::ceil (inputMinDb / step);

            for (int k = 0; k < maxGridLines; ++k)
            {
                const auto v = (first + (float) k) * step;

                // The small tolerance keeps the line at `inputMaxDb` itself when the arithmetic
                // lands a hair above it.
                if (v > inputMaxDb + 0.001f)
                    break;

                // Since x is mirrored, the highest dB line is drawn at the left edge.
                const auto nx = std::clamp ((v - inputMinDb) / range, 0.0f, 1.0f);
                draw (v, toPixel (area, nx, 0.0f).x);
            }
        };

        // Minor lines go first, so a major line drawn later covers the minor line at the same
        // place.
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
                         // Each major line's label is centred in a 60 px box below the plot.
                         g.drawFittedText (juce::String (juce::roundToInt (v)) + " dB",
                                           truncated (x - 30.0f, bottom + 6.0f, 60.0f, 16.0f),
                                           juce::Justification::centred, 1);
                     });
    }

    // The curve's 0..1 is the drive from the low to the high end, linearly, as the processor maps it.
    for (const auto drive : kelvo::driveAxisValues (verticalLow, verticalHigh))
    {
        // A drive outside the range is clamped to the plot's edge.
        const auto t = std::clamp ((drive - verticalLow) / (verticalHigh - verticalLow), 0.0f, 1.0f);
        const auto y = toPixel (area, 0.0f, t).y;
        const auto cy = crispLinePosition (y, top, bottom);

        g.setColour (colour (kelvo::palette::gridMajor));
        g.drawLine (left, cy, right, cy, 1.0f);

        // The top label keeps clear of the axis title above it.
        g.setColour (colour (kelvo::palette::secondaryText));
        // A label is centred on its line, but never starts more than 2 px above the plot, which
        // keeps it under the "Drive" title.
        g.drawFittedText (kelvo::formatDrive (drive), truncated (right + 4.0f, std::max (y - 8.0f, top - 2.0f), 62.0f, 16.0f),
                          juce::Justification::left, 1);
    }

    g.setColour (colour (kelvo::palette::secondaryText));
    // Below the dB labels, at 25 px under the plot.
    g.drawFittedText ("Input (dB)", truncated (left, bottom + 25.0f, area.getWidth(), 18.0f),
                      juce::Justification::centred, 1);
    g.drawFittedText ("Drive", truncated (right + 4.0f, top - 18.0f, 66.0f, 16.0f),
                      juce::Justification::left, 1);
}

void TransferCurveEditor::paintCurve (juce::Graphics& g, juce::Rectangle<float> area) const
{
    juce::Path path;
    // Reserves room for one start point and the line segments, so building the path allocates
    // memory only once.
    path.preallocateSpace (3 * kelvo::curveTableSize + 3);

    for (int i = 0; i < kelvo::curveTableSize; ++i)
    {
        // The table index runs over 0..1, so entry 0 is drawn at the right edge and the last entry
        // at the left.
        const auto nx = (float) i / (float) (kelvo::curveTableSize - 1);
        // Table values are clamped so a curve that overshoots stays inside the plot.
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
        // Active means grabbed by the mouse; it is separate from the keyboard selection, and both
        // rings can show at once.
        const auto active = dragTarget != DragTarget::none && dragIndex == k;
        const auto centre = toPixel (area, node.x, node.y);
        const auto in = toPixel (area, node.inX, node.inY);
        const auto out = toPixel (area, node.outX, node.outY);
        // Matches the hit test in `mouseDown`: the first node's in handle and the last node's out
        // handle are hidden.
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

        if (k == getSelectedNode())
        {
            g.setColour (colour (selectionColour));
            g.drawEllipse (juce::Rectangle<float> (22.0f, 22.0f).withCentre (centre), 2.0f);
        }
    }
}

juce::String TransferCurveEditor::getTooltipText() const
{
    // Gives the readout under the pointer, or an empty string when the pointer is away or outside
    // the plot.
    const auto area = getPlotArea();
    const auto mx = lastMousePosition.x, my = lastMousePosition.y;

    if (! mouseInside || area.isEmpty() || mx < area.getX() || mx >= area.getRight() || my < area.getY()
        || my >= area.getBottom())
        return {};

    // After a refused insert, the reason is shown while the curve is still full and the pointer
    // stays within `deleteRadius` of that spot.
    if (fullCurvePosition.has_value() && nodes.size() >= (size_t) kelvo::maxCurveNodes
        && lastMousePosition.getDistanceFrom (*fullCurvePosition) <= deleteRadius)
        return juce::String (kelvo::maxCurveNodes) + " nodes at most: delete one first";

    // The same mapping as `fromPixel`. With inputs from -60 to 0 dB, a pointer at the middle of
    // the plot reads "-30.0 dB".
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

    // A plot narrower than 5 px has no room for the hint.
    if (w > 5.0f)
    {
        g.setColour (colour (kelvo::palette::hint));
        g.drawFittedText ("DblClick: Add/Edit   RightClick: Del   Drag: Move (Ctrl: Snap)", truncated (left, top + 4.0f, w - 5.0f, 16.0f),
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
    // The box is at least 150 px wide and grows with the text.
    const auto boxWidth = std::max (150.0f, labelFont (*this).getStringWidthFloat (text) + 16.0f);
    constexpr float boxHeight = 22.0f;
    auto bx = mx + 12.0f;
    auto by = my - 28.0f;

    // The box flips to the left of the pointer when it would pass the plot's right edge. With mx
    // 300, right 330 and width 150, 462 > 330 and bx becomes 138.
    if (mx + 12.0f + boxWidth > right)
        bx = mx - boxWidth - 12.0f;

    // It drops below the pointer when it would rise above the plot top.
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

//==============================================================================
int TransferCurveEditor::nodeAt (juce::Point<float> position) const
{
    // Uses the current plot area rather than `dragArea`, since this is called outside a drag.
    const auto area = getPlotArea();

    // Returns the first node in index order whose point lies within `hitRadius`, or -1 if none
    // does.
    for (int i = 0; i < (int) nodes.size(); ++i)
        if (position.getDistanceFrom (toPixel (area, nodes[(size_t) i].x, nodes[(size_t) i].y)) <= hitRadius)
            return i;

    return -1;
}

void TransferCurveEditor::selectNode (int index)
{
    // Any invalid index means "no selection".
    index = isValidNode (index) ? index : -1;

    // Re-selecting the same node does nothing, so no layer redraw or accessibility event follows.
    if (index == getSelectedNode())
        return;

    // Moving a different node starts a new key burst and so a new gesture.
    endKeyBurst();
    selectedNode = index;
    selectionNodeCount = nodes.size();
    selectionChanged();
}

void TransferCurveEditor::selectionChanged()
{
    // The selection ring is part of the cached layer.
    staticLayer.invalidate();
    repaint();

    if (auto* handler = getAccessibilityHandler())
    {
        // Screen readers hear both the changed title (node k of n) and the changed value.
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }
}

bool TransferCurveEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto n = (int) nodes.size();
    const auto selected = getSelectedNode();

    // Ctrl, Alt and Cmd combinations (undo, redo) belong to the window.
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        // Past the last node (or before the first) the window's next control takes the focus.
        const auto next = mods.isShiftDown() ? (selected < 0 ? n - 1 : selected - 1) : selected + 1;
        selectNode (next);
        return isValidNode (next);
    }

    // With no node selected, the remaining keys are left to the window.
    if (selected < 0)
        return false;

    // The step sizes come from the current dB and drive scales; Shift asks `arrowKeyStep` for the
    // fine step.
    const auto step = kelvo::arrowKeyStep (getScales(), mods.isShiftDown());

    // The input axis runs from right to left, so Left raises the level. A node held at a limit takes
    // the key all the same: it must not move the focus.
    const struct
    {
        int code;
        float dx, dy;
    } arrows[] = { { juce::KeyPress::leftKey, step.x, 0.0f },
                   { juce::KeyPress::rightKey, -step.x, 0.0f },
                   { juce::KeyPress::upKey, 0.0f, step.y },
                   { juce::KeyPress::downKey, 0.0f, -step.y } };

    for (const auto& arrow : arrows)
    {
        if (key.isKeyCode (arrow.code))
        {
            moveSelectedNodeBy (arrow.dx, arrow.dy);
            return true;
        }
    }

    // A refused delete, such as on an end node, still takes the key.
    if (key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey))
    {
        deleteSelectedNode();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        openNodeEntry (selected);
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        selectNode (-1);
        return true;
    }

    return false;
}

// Precondition: a valid node is selected, as `keyPressed` ensures. The move is tried on a copy, so
// a refused move changes nothing and opens no gesture.
bool TransferCurveEditor::moveSelectedNodeBy (float dx, float dy)
{
    const auto index = getSelectedNode();
    auto moved = nodes;

    if (! kelvo::moveCurveNode (moved, (size_t) index, { nodes[(size_t) index].x + dx, nodes[(size_t) index].y + dy }))
        return false;

    // Presses of one burst (a held key, or taps in quick succession) make one gesture, and so one undo step.
    const auto now = juce::Time::getMillisecondCounterHiRes();

    // A press more than `keyBurstGapMs` after the last one, or after the burst was closed, starts
    // a new gesture.
    if (! keyBurstOpen || now - lastKeyMoveMs > keyBurstGapMs)
        ++editGestureNumber;

    keyBurstOpen = true;
    lastKeyMoveMs = now;

    {
        // `movingByKey` is true only while listeners run inside `notifyCurveChanged`, and is
        // restored when this block ends.
        const juce::ScopedValueSetter<bool> inGesture (movingByKey, true);
        nodes = std::move (moved);
        notifyCurveChanged();
    }

    repaint();

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);

    return true;
}

bool TransferCurveEditor::deleteSelectedNode()
{
    const auto index = getSelectedNode();

    // The end nodes belong to every curve.
    if (index <= 0 || index >= (int) nodes.size() - 1)
        return false;

    endKeyBurst();
    nodes.erase (nodes.begin() + index);
    normaliseNodes();
    notifyCurveChanged();
    // Deleting node 2 selects node 1, so repeated presses delete leftward until the first end node
    // is reached.
    selectedNode = index - 1; // the neighbour on the left, so Delete can go on
    selectionNodeCount = nodes.size();
    selectionChanged();
    return true;
}

void TransferCurveEditor::focusGained (FocusChangeType cause)
{
    // Arriving by Tab selects the first node (the last by Shift+Tab), so the arrows act at once.
    if (cause == focusChangedByTabKey && getSelectedNode() < 0 && ! nodes.empty())
        selectNode (juce::ModifierKeys::currentModifiers.isShiftDown() ? (int) nodes.size() - 1 : 0);
}

void TransferCurveEditor::focusLost (FocusChangeType)
{
    // Coming back later starts a new gesture even if the pause was short.
    endKeyBurst();
}

//==============================================================================
juce::String TransferCurveEditor::getAccessibleTitle() const
{
    const auto selected = getSelectedNode();

    if (selected < 0)
        return "Transfer curve, " + juce::String ((int) nodes.size()) + " nodes";

    // Node numbers are 1-based for listeners: index 0 reads as "node 1 of n".
    return "Transfer curve, node " + juce::String (selected + 1) + " of " + juce::String ((int) nodes.size());
}

juce::String TransferCurveEditor::getAccessibleValue() const
{
    const auto selected = getSelectedNode();

    if (selected < 0)
        return "No node selected";

    const auto scales = getScales();
    const auto& node = nodes[(size_t) selected];
    // Converts the normalised point through the current scales, for example "-30.0 dB" followed by
    // the formatted drive.
    return juce::String (scales.dbAt (node.x), 1) + " dB, " + kelvo::formatDrive (scales.driveAt (node.y));
}

namespace
{
    class CurveAccessibilityHandler : public juce::AccessibilityHandler
    {
    public:
        explicit CurveAccessibilityHandler (TransferCurveEditor& e)
            : juce::AccessibilityHandler (e, juce::AccessibilityRole::group, {}, { std::make_unique<Value> (e) })
            , editor (e)
        {
        }

        juce::String getTitle() const override { return editor.getAccessibleTitle(); }

        juce::String getHelp() const override
        {
            return "Tab selects the next node, the arrow keys move it (Shift: fine), Delete removes it, Return types its values";
        }

    private:
        struct Value : juce::AccessibilityTextValueInterface
        {
            explicit Value (TransferCurveEditor& e)
                : editor (e) {}
            bool isReadOnly() const override { return true; }
            juce::String getCurrentValueAsString() const override { return editor.getAccessibleValue(); }
            // Does nothing, in line with `isReadOnly`.
            void setValueAsString (const juce::String&) override {}

            TransferCurveEditor& editor;
        };

        TransferCurveEditor& editor;
    };
} // namespace

std::unique_ptr<juce::AccessibilityHandler> TransferCurveEditor::createAccessibilityHandler()
{
    return std::make_unique<CurveAccessibilityHandler> (*this);
}

//==============================================================================
void TransferCurveEditor::openNodeEntry (int index)
{
    if (! isValidNode (index))
        return;

    // Only one entry box is open at a time, and the node being edited becomes the selection.
    closeNodeEntry();
    selectNode (index);

    const auto area = getPlotArea();
    const auto centre = toPixel (area, nodes[(size_t) index].x, nodes[(size_t) index].y);
    auto target = juce::Rectangle<float> (12.0f, 12.0f).withCentre (centre).getSmallestIntegerContainer();
    // Inside the window, never a window of its own: a plug-in's host owns the desktop around it.
    auto* parent = getParentComponent();

    // Without a parent there is nowhere inside the window to place the box, so none opens.
    if (parent == nullptr)
        return;

    // The call-out points at the node, so the 12 px target around it is converted into the
    // parent's coordinates.
    target = parent->getLocalArea (this, target);
    // The box is kept so `closeNodeEntry` and `getNodeEntry` can reach it later; they check it
    // through `getComponent()`.
    nodeEntryBox = &juce::CallOutBox::launchAsynchronously (std::make_unique<NodeEntry> (*this, index), target, parent);
}

void TransferCurveEditor::closeNodeEntry()
{
    // The box belongs to the modal manager, which deletes it once it has left the modal state.
    if (auto* box = nodeEntryBox.getComponent())
    {
        // Hiding the box first takes it off screen at once, before the modal manager removes it.
        box->setVisible (false);
        box->exitModalState (0);
    }

    nodeEntryBox = nullptr;
}

TransferCurveEditor::NodeEntry* TransferCurveEditor::getNodeEntry() const noexcept
{
    // The `NodeEntry` is a child of the box, so the box's children are searched for it.
    if (auto* box = nodeEntryBox.getComponent())
        for (auto* child : box->getChildren())
            if (auto* entry = dynamic_cast<NodeEntry*> (child))
                return entry;

    return nullptr;
}

TransferCurveEditor::NodeEntry::NodeEntry (TransferCurveEditor& e, int index)
    : owner (&e)
    , nodeIndex (index)
{
    const auto text = colour (kelvo::palette::tooltipText);

    using Row = std::tuple<juce::Label*, const char*, juce::TextEditor*>;

    // Both rows get the same label, colours and key handling; only the text and the field differ.
    for (auto [label, name, field] : { Row { &dbLabel, "Input (dB)", &dbField }, Row { &driveLabel, "Drive (x)", &driveField } })
    {
        label->setText (name, juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, colour (kelvo::palette::secondaryText));
        // Attaching on the left places each label in the 80 px that `resized` trims from its
        // field.
        label->attachToComponent (field, true);
        addAndMakeVisible (label);

        field->setTitle (name);
        field->setSelectAllWhenFocused (true);
        field->setColour (juce::TextEditor::backgroundColourId, colour (kelvo::palette::boxBackground));
        field->setColour (juce::TextEditor::textColourId, text);
        field->setColour (juce::TextEditor::focusedOutlineColourId, colour (selectionColour));
        // The box closes only when the values were taken. A parse error or a clamped value keeps
        // it open with the message showing.
        field->onReturnKey = [this] {
            if (apply())
                close();
        };
        field->onEscapeKey = [this] { close(); };
        addAndMakeVisible (field);
    }

    // The dB field comes first in Tab order, then the drive field.
    dbField.setExplicitFocusOrder (1);
    driveField.setExplicitFocusOrder (2);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer); // Tab stays between the two fields

    message.setColour (juce::Label::textColourId, colour (selectionColour));
    message.setFont (juce::Font (12.0f));
    message.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (message);

    // The fields show the node's current values before the box opens.
    showNodeValues();
    setSize (230, 96);
}

void TransferCurveEditor::NodeEntry::paint (juce::Graphics&) {}

void TransferCurveEditor::NodeEntry::resized()
{
    // With the 230 x 96 size, 218 x 84 remains inside the margin: two 24 px rows with a 4 px gap,
    // and 32 px for the message.
    auto r = getLocalBounds().reduced (6);
    const auto rowHeight = 24;
    dbField.setBounds (r.removeFromTop (rowHeight).withTrimmedLeft (80));
    r.removeFromTop (4);
    driveField.setBounds (r.removeFromTop (rowHeight).withTrimmedLeft (80));
    message.setBounds (r);
}

void TransferCurveEditor::NodeEntry::parentHierarchyChanged()
{
    // Focus goes to the dB field once the box is actually showing, so typing starts there.
    if (isShowing() && ! dbField.hasKeyboardFocus (false))
        dbField.grabKeyboardFocus();
}

void TransferCurveEditor::NodeEntry::showNodeValues()
{
    // The node may be gone; the fields then keep what they show.
    if (owner == nullptr || ! owner->isValidNode (nodeIndex))
        return;

    const auto scales = owner->getScales();
    const auto& node = owner->nodes[(size_t) nodeIndex];
    // Two decimals, which matches the 0.005 tolerance in `apply`.
    dbField.setText (juce::String (scales.dbAt (node.x), 2), false);
    driveField.setText (juce::String (scales.driveAt (node.y), 2), false);
}

// Returns true when the box may close, and false to keep it open with a message.
bool TransferCurveEditor::NodeEntry::apply()
{
    // The curve may have been replaced since the entry opened (undo, a preset).
    if (owner == nullptr || ! owner->isValidNode (nodeIndex))
        return true;

    const auto db = kelvo::parseTypedValue (dbField.getText(), "dB");
    const auto drive = kelvo::parseTypedValue (driveField.getText(), "x");

    if (! db.has_value() || ! drive.has_value())
    {
        // The dB field is checked first, so when both are invalid the message names the dB text.
        const auto& field = db.has_value() ? driveField : dbField;
        const auto what = field.getText().trim();
        message.setText ((what.isEmpty() ? juce::String ("Empty") : "\"" + what + "\"") + " is not a number: nothing changed",
                         juce::dontSendNotification);
        return false;
    }

    auto& editor = *owner;
    const auto scales = editor.getScales();
    // The move is tried on a copy, so a refused move leaves the curve and the table untouched.
    auto moved = editor.nodes;

    if (kelvo::moveCurveNode (moved, (size_t) nodeIndex, { scales.xAt (*db), scales.yAt (*drive) }))
    {
        // Closes any burst of arrow moves before the typed change is stored.
        editor.endKeyBurst();
        editor.nodes = std::move (moved);
        editor.notifyCurveChanged();
        editor.repaint();
    }

    // A value beyond what the curve allows was held to it: show where the node went.
    const auto& node = editor.nodes[(size_t) nodeIndex];

    // A value clamped by the curve's limits, or a refused move, leaves the node away from the
    // typed value. The fields are then refilled with where the node actually is, and the box stays
    // open.
    if (std::abs (scales.dbAt (node.x) - *db) > 0.005f || std::abs (scales.driveAt (node.y) - *drive) > 0.005f)
    {
        showNodeValues();
        message.setText ("Held to what the curve allows", juce::dontSendNotification);
        return false;
    }

    return true;
}

void TransferCurveEditor::NodeEntry::close()
{
    // The entry lives inside a `CallOutBox`; dismissing that box closes the entry with it.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}
