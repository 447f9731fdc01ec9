#pragma once

#include "engine/TransferCurve.h"
#include "views/CachedLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kelvo
{
    inline constexpr int numBuiltInCurves = 5;

    /** Built-in curve 0 "Linear", 1 "S-Curve", 2 "Inverted", 3 "Step" or 4 "Flat"; an empty list for any
        other index. Any thread. */
    CurveNodes builtInCurve (int index);

    /** A drive value as the curve editor labels it, the way "Min Drive" and "Max Drive" write theirs
        ("10.5x"). Any thread. */
    juce::String formatDrive (float drive);

    /** The drive values the vertical axis labels for a drive range: both ends and at most four round values
        between them (steps of 1, 2 or 5 times a power of ten, at least 0.1), none closer than half a step
        to an end. Empty for a range that is not finite and increasing. Any thread. */
    std::vector<float> driveAxisValues (float low, float high);
} // namespace kelvo

/**
    The interactive editor of the transfer curve: Bezier nodes and handles over a decibel grid whose input
    axis runs from right (range minimum) to left (range maximum), plus the live position of the detector.

    Every change of the curve rebuilds the view's own 1024-value table and passes it to onCurveChanged.
    Message thread only.
*/
class TransferCurveEditor : public juce::Component
{
public:
    TransferCurveEditor();
    ~TransferCurveEditor() override;

    /** Replaces the node list, cleans it, rebuilds the table and notifies. Message thread. */
    void setNodes (std::vector<kelvo::TransferCurveNode> newNodes);

    /** Installs built-in curve 0..4 (see kelvo::builtInCurve); other indices are ignored. Message thread. */
    void loadBuiltInCurve (int index);

    /** Cleans the node list, rebuilds the table from it and calls onCurveChanged. Message thread. */
    void notifyCurveChanged();

    /** Enforces the node-list invariants on `nodes` (see kelvo::normaliseCurveNodes). Message thread. */
    void normaliseNodes();

    /** Moves the live dot: detector position on the input axis and the curve's output there, both 0..1.
        Message thread. */
    void setLivePosition (float x, float y);

    /** The decibel range labelling the horizontal axis. Message thread. */
    void setInputRange (float minDb, float maxDb);

    /** The drive range of the vertical axis (the curve's 0 and 1); callers keep high > low. Message thread. */
    void setVerticalRange (float low, float high);

    juce::Point<float> getLivePosition() const noexcept { return { liveX, liveY }; }
    std::pair<float, float> getInputRange() const noexcept { return { inputMinDb, inputMaxDb }; }
    std::pair<float, float> getVerticalRange() const noexcept { return { verticalLow, verticalHigh }; }

    /** The tooltip's text for the last pointer position ("-30.0 dB  ->  10.5x": the input level there and
        the drive the processor applies for a curve value there), or empty when no tooltip shows. Near a
        double-click that added nothing because the curve holds kelvo::maxCurveNodes nodes, it says so.
        Message thread. */
    juce::String getTooltipText() const;

    /** The table built from `nodes` by the last notifyCurveChanged (kelvo::curveTableSize values).
        Message thread. */
    const float* getCurveTable() const noexcept { return curveTable.data(); }

    /** The plot area for a component of the given size: 20 px margins top and left, 70 px on the right
        for the vertical labels and 45 px below for the decibel labels. Any thread. */
    static juce::Rectangle<float> getPlotAreaFor (int width, int height) noexcept;
    juce::Rectangle<float> getPlotArea() const noexcept { return getPlotAreaFor (getWidth(), getHeight()); }

    /** Pixel position of a normalised curve point within a plot area (x = 0 at the right edge). Any thread. */
    static juce::Point<float> toPixel (juce::Rectangle<float> plotArea, float nx, float ny) noexcept;

    /** Normalised curve point under a pixel, clamped to 0..1; (0, 0) for an empty plot area. Any thread. */
    static juce::Point<float> fromPixel (juce::Rectangle<float> plotArea, juce::Point<float> pixel) noexcept;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The node list being edited. The owner may read it, or assign it and then call notifyCurveChanged. */
    std::vector<kelvo::TransferCurveNode> nodes;

    /** Called with the rebuilt table and its size after every change of the curve. */
    std::function<void (const float* table, int size)> onCurveChanged;

    /** Called on a right click that deletes no node (the owner may offer a menu there). */
    std::function<void()> onRightClickWithoutNode;

    /** True from a press that grabbed a node or handle until its release. Message thread. */
    bool isDragging() const noexcept { return dragTarget != DragTarget::none; }

    /** Counts the presses that grabbed something, so an owner can tell one drag from the next.
        Message thread. */
    int getDragGestureNumber() const noexcept { return dragGestureNumber; }

private:
    enum class DragTarget
    {
        none,
        node,
        inHandle,
        outHandle
    };

    bool deleteNodeNear (juce::Point<float> position);
    void paintGrid (juce::Graphics&, juce::Rectangle<float> area) const;
    void paintCurve (juce::Graphics&, juce::Rectangle<float> area) const;
    void paintNodes (juce::Graphics&, juce::Rectangle<float> area) const;
    void paintStaticLayer (juce::Graphics&, juce::Rectangle<float> area) const;
    void paintHint (juce::Graphics&, juce::Rectangle<float> area) const;
    void paintTooltip (juce::Graphics&, juce::Rectangle<float> area) const;

    std::array<float, kelvo::curveTableSize> curveTable {};
    float liveX = 0.0f, liveY = 0.0f;
    float inputMinDb = -60.0f, inputMaxDb = 0.0f;
    float verticalLow = 1.0f, verticalHigh = 20.0f;
    DragTarget dragTarget = DragTarget::none;
    int dragIndex = -1;
    // Where a grabbed node's handles sit relative to it at the press; a dragged node carries them along.
    juce::Point<float> grabbedInOffset, grabbedOutOffset;
    int dragGestureNumber = 0;
    juce::Rectangle<float> dragArea;
    juce::Point<float> lastMousePosition;
    bool mouseInside = false;
    std::optional<juce::Point<float>> fullCurvePosition; // the last double-click refused for the node cap

    // Everything but the live dot and the tooltip, redrawn only when the curve, a range or the grabbed
    // node changes: the meter timer repaints the view thirty times a second.
    kelvo::CachedLayer staticLayer;
    std::vector<kelvo::TransferCurveNode> staticLayerNodes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferCurveEditor)
};
