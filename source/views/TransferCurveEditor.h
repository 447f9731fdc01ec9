#pragma once

#include "engine/CurveEditing.h"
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

    /** What the axes stand for: the input range across and the drive range up. Message thread. */
    kelvo::CurveScales getScales() const noexcept { return { inputMinDb, inputMaxDb, verticalLow, verticalHigh }; }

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

    /** With the keyboard: Tab and Shift+Tab step through the nodes (past the last one the window's next
        control takes the focus), the arrow keys move the selected node (see kelvo::arrowKeyStep; Shift for
        fine steps), Delete or Backspace removes it, Return opens its numeric entry, Escape drops the
        selection. */
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The selected node's index, or -1. A click on a node or a handle selects it, a click on empty space
        drops the selection, and so does a change of the curve from outside (undo, a preset) that changes
        its number of nodes. Message thread. */
    int getSelectedNode() const noexcept
    {
        return isValidNode (selectedNode) && nodes.size() == selectionNodeCount ? selectedNode : -1;
    }
    void selectNode (int index);

    /** What the accessibility handler reads: "Transfer curve, node 2 of 3" or "Transfer curve, 3 nodes",
        and the selected node's place ("-30.0 dB, 10.5x") or "No node selected". Message thread. */
    juce::String getAccessibleTitle() const;
    juce::String getAccessibleValue() const;

    /** The small editor of a node's input level and drive that a double-click on the node (or Return)
        opens in a call-out box. Return in either field applies both; a value out of range is held to what
        the curve allows and shown so; text that is not a number changes nothing and the entry says why.
        Escape closes it. */
    class NodeEntry;

    /** Opens the numeric entry of node `index` beside it, inside this view's parent (so a plug-in window
        keeps it; without a parent nothing opens), and gives it the keyboard focus. Message thread. */
    void openNodeEntry (int index);

    /** Closes the numeric entry, if open, without applying it. Message thread. */
    void closeNodeEntry();

    /** The open numeric entry, or nullptr. Message thread. */
    NodeEntry* getNodeEntry() const noexcept;

    /** Arrow-key moves this close together (and of the same node) make one undo step. */
    static constexpr double keyBurstGapMs = 800.0;

    /** The node list being edited. The owner may read it, or assign it and then call notifyCurveChanged. */
    std::vector<kelvo::TransferCurveNode> nodes;

    /** Called with the rebuilt table and its size after every change of the curve. */
    std::function<void (const float* table, int size)> onCurveChanged;

    /** Called on a right click that deletes no node (the owner may offer a menu there). */
    std::function<void()> onRightClickWithoutNode;

    /** True from a press that grabbed a node or handle until its release. Message thread. */
    bool isDragging() const noexcept { return dragTarget != DragTarget::none; }

    /** True while a drag or an arrow-key move changes the curve: the changes of one gesture (one drag, one
        burst of arrow keys) make one undo step. Message thread. */
    bool isInEditGesture() const noexcept { return isDragging() || movingByKey; }

    /** Counts the gestures (presses that grabbed something, bursts of arrow keys), so an owner can tell one
        from the next. Message thread. */
    int getEditGestureNumber() const noexcept { return editGestureNumber; }

private:
    enum class DragTarget
    {
        none,
        node,
        inHandle,
        outHandle
    };

    bool deleteNodeNear (juce::Point<float> position);
    bool isValidNode (int index) const noexcept { return index >= 0 && index < (int) nodes.size(); }
    int nodeAt (juce::Point<float> position) const;
    bool moveSelectedNodeBy (float dx, float dy);
    bool deleteSelectedNode();
    void endKeyBurst() noexcept { keyBurstOpen = false; }
    void selectionChanged();
    friend class NodeEntry;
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
    int editGestureNumber = 0;
    int selectedNode = -1;
    size_t selectionNodeCount = 0; // the curve's number of nodes when the selection was made
    bool movingByKey = false, keyBurstOpen = false;
    double lastKeyMoveMs = 0.0;
    juce::Component::SafePointer<juce::CallOutBox> nodeEntryBox;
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

class TransferCurveEditor::NodeEntry : public juce::Component
{
public:
    NodeEntry (TransferCurveEditor& owner, int nodeIndex);

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    /** Reads both fields and moves the node there (one undo step). True when the entry is done: the
        values were applied as typed, or the node is gone. Otherwise the message says why. */
    bool apply();

    int getNodeIndex() const noexcept { return nodeIndex; }

    juce::Label dbLabel, driveLabel;
    juce::TextEditor dbField, driveField;
    juce::Label message;

private:
    void showNodeValues();
    void close();

    juce::Component::SafePointer<TransferCurveEditor> owner;
    const int nodeIndex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeEntry)
};
