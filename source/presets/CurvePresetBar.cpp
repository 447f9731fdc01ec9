/*
 * A paged strip of round preset slots over a CurvePresetStore, where every position is computed
 * from the current size by the layout helpers at each use. Mouse moves set the hover flags (slot,
 * gear, arrows), and paint, getTooltip and mouseDown all read them. A click pages, opens the gear
 * menu, stores into an empty slot or passes a filled slot's nodes to onPresetSelected. Slots are
 * addressed in the store by global index, page * slotsPerPage + local index. Gear menu choices
 * arrive later through handleGearMenuResult, which the empty-slot click also calls directly.
 */
#include "CurvePresetBar.h"
#include "views/LegibleText.h"

#include "views/Palette.h"

#include <array>
#include <cmath>

namespace kelvo
{
    namespace
    {
        // A hit radius of about 24.5 px, a little wider than the 20 px disc that is drawn.
        constexpr float hitRadiusSquared = 600.0f;
        // Each arrow's hit box is a 30 by 30 square around its centre on the row.
        constexpr float arrowHalfSize = 15.0f;
        // The centre of the left triangle, which spans x 12 to 24 in paint.
        constexpr float leftArrowX = 18.0f;
        // The number of curve samples joined into each slot's preview line.
        constexpr int previewSize = 32;
        constexpr int previewStepsPerSegment = 16;

        namespace colours = palette::presetBar;
    } // namespace

    CurvePresetBar::CurvePresetBar (const juce::String& prefix, const juce::File& documentsFolder)
        : store (prefix, documentsFolder)
    {
    }

    //==============================================================================
    float CurvePresetBar::rowCentreY() const { return (float) getHeight() * 0.5f - 5.0f; }

    float CurvePresetBar::slotCentreX (int localIndex) const
    {
        // The 10 slots share the width left after a 36 px left margin and 96 px on the right for
        // the arrow and page label. For example, width 832 gives spacing 70, so slot 0 sits at 71,
        // slot 9 at 701 and the right arrow at 754.
        const auto spacing = ((float) getWidth() - 132.0f) / (float) slotsPerPage;
        return 36.0f + spacing * ((float) localIndex + 0.5f);
    }

    float CurvePresetBar::rightArrowX() const { return (float) getWidth() - 78.0f; }

    juce::Rectangle<float> CurvePresetBar::gearArea (int localIndex) const
    {
        // An 18 px square below and right of the slot centre, around the gear drawn at +11 with
        // radius 6.
        return { slotCentreX (localIndex) + 4.0f, rowCentreY() + 4.0f, 18.0f, 18.0f };
    }

    int CurvePresetBar::slotIndexAt (juce::Point<float> position) const
    {
        const auto cy = rowCentreY();

        // The first match returns, so where narrow widths make hit circles overlap, the lower
        // index wins.
        for (int i = 0; i < slotsPerPage; ++i)
        {
            const auto dx = position.x - slotCentreX (i);
            const auto dy = position.y - cy;

            if (dx * dx + dy * dy <= hitRadiusSquared)
                return i;
        }

        return -1;
    }

    //==============================================================================
    void CurvePresetBar::updateHover (juce::Point<float> position)
    {
        // The old flags are kept so that a repaint happens only when one of them changes.
        const auto oldHovered = hoveredSlot;
        const auto oldGear = gearHovered;
        const auto oldLeft = leftArrowHovered;
        const auto oldRight = rightArrowHovered;
        const auto cy = rowCentreY();

        hoveredSlot = slotIndexAt (position);
        // The gear counts only inside the slot's hit circle; the gear square's far corner, at (22,
        // 22) from the centre, gives 968 > 600, so it does not count.
        gearHovered = hoveredSlot >= 0 && gearArea (hoveredSlot).contains (position);
        // The arrows are tested apart from the slots, and mouseDown gives them priority.
        leftArrowHovered = std::abs (position.x - leftArrowX) < arrowHalfSize && std::abs (position.y - cy) < arrowHalfSize;
        rightArrowHovered = std::abs (position.x - rightArrowX()) < arrowHalfSize && std::abs (position.y - cy) < arrowHalfSize;

        if (hoveredSlot != oldHovered || gearHovered != oldGear || leftArrowHovered != oldLeft || rightArrowHovered != oldRight)
            repaint();
    }

    void CurvePresetBar::mouseMove (const juce::MouseEvent& e)
    {
        updateHover (e.position);
    }

    void CurvePresetBar::mouseExit (const juce::MouseEvent&)
    {
        // Clearing everything on exit hides the gear icon and the hover disc colour.
        hoveredSlot = -1;
        gearHovered = leftArrowHovered = rightArrowHovered = false;
        repaint();
    }

    void CurvePresetBar::mouseDown (const juce::MouseEvent& e)
    {
        // The arrows and the gear act on what the last hover showed; arrows never fall through to slots.
        if (leftArrowHovered)
        {
            // Paging stops at the first and last page; it never wraps.
            if (page > 0)
            {
                --page;
                repaint();
            }
            return;
        }

        if (rightArrowHovered)
        {
            if (page < numPages - 1)
            {
                ++page;
                repaint();
            }
            return;
        }

        // The slot is found again from the click position, while the gear decision still relies on
        // the last hover.
        const auto i = slotIndexAt (e.position);

        if (i < 0)
            return;

        // For example, page 2, local slot 3 gives global slot 23.
        const auto g = page * slotsPerPage + i;

        // gearHovered was set by the last mouse move, so it counts only when that move hovered the
        // same slot.
        if (gearHovered && hoveredSlot == i)
        {
            showGearMenu (g);
            return;
        }

        // An empty slot shows "+": a click stores the current curve there, named as the gear's save names it.
        if (! store.isFilled (g))
        {
            // If getCurrentCurve is unset or returns an empty curve, the slot stays empty and is
            // not selected.
            handleGearMenuResult (g, saveCurrentCurveItem);

            // saveSlot changes the slot in memory even when the file write fails, so the slot is
            // selected in that case too.
            if (store.isFilled (g))
                selectedSlot = g;

            repaint();
            return;
        }

        // The selection is held as a global index, so its highlight shows only on its own page.
        selectedSlot = g;

        // A copy, so the receiver may do anything, even change the store, while it holds the list.
        const auto nodes = store.getSlotNodes (g);

        if (onPresetSelected)
            onPresetSelected (nodes);

        repaint();
    }

    juce::String CurvePresetBar::getTooltip()
    {
        if (leftArrowHovered)
            return "Previous page of presets";
        if (rightArrowHovered)
            return "Next page of presets";
        if (hoveredSlot < 0)
            return {};

        // The global index is computed before the gear check but is used only for the slot name.
        const auto g = page * slotsPerPage + hoveredSlot;

        if (gearHovered)
            return "Save the current curve here or delete this preset";

        // The name is whatever the file held, or "Preset N" when it was saved with an empty name.
        return store.isFilled (g) ? store.getSlotName (g) : "Click to save the current curve here";
    }

    //==============================================================================
    juce::PopupMenu CurvePresetBar::createGearMenu (int globalIndex) const
    {
        juce::PopupMenu menu;
        // The third argument enables the item only while getCurrentCurve is set.
        menu.addItem (saveCurrentCurveItem, "Save Current Curve", getCurrentCurve != nullptr);

        // Delete is offered only for a filled slot.
        if (store.isFilled (globalIndex))
        {
            menu.addSeparator();
            menu.addItem (deletePresetItem, "Delete Preset");
        }

        return menu;
    }

    void CurvePresetBar::showGearMenu (int globalIndex)
    {
        // JUCE's menu window dereferences the display under the pointer; without any display (a headless
        // session) there is nowhere to show it.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return;

        // The editor may close while the menu is open: the callback must not reach a deleted bar.
        createGearMenu (globalIndex).showMenuAsync (juce::PopupMenu::Options(),
                                                    [safeThis = juce::Component::SafePointer<CurvePresetBar> (this), globalIndex] (int itemId)
                                                    {
                                                        // The SafePointer returns null once the bar is
                                                        // deleted, so a late choice is dropped.
                                                        if (auto* bar = safeThis.getComponent())
                                                            bar->handleGearMenuResult (globalIndex, itemId);
                                                    });
    }

    // Item id 0 (menu dismissed) and unknown ids match neither branch and change nothing.
    void CurvePresetBar::handleGearMenuResult (int globalIndex, int itemId)
    {
        if (itemId == saveCurrentCurveItem)
        {
            if (getCurrentCurve == nullptr)
                return;

            // An empty curve would wipe the slot while naming it as if something had been stored.
            const auto curve = getCurrentCurve();

            // Passing an empty name makes the store name the slot "Preset " followed by its
            // 1-based number.
            if (! curve.empty())
                store.saveSlot (globalIndex, curve, {});

            repaint();
        }
        else if (itemId == deletePresetItem)
        {
            // An out-of-range index returns before touching the selection or repainting.
            if (! juce::isPositiveAndBelow (globalIndex, numCurvePresetSlots))
                return;

            store.deleteSlot (globalIndex);

            // Deleting the selected slot clears the selection, so no empty slot stays highlighted.
            if (selectedSlot == globalIndex)
                selectedSlot = -1;

            repaint();
        }
    }

    //==============================================================================
    void CurvePresetBar::paint (juce::Graphics& g)
    {
        const auto width = (float) getWidth();
        const auto cy = rowCentreY();
        const auto xr = rightArrowX();

        g.fillAll (juce::Colour (colours::background));

        g.setColour (juce::Colour (colours::topLine));
        g.drawLine (0.0f, 0.0f, width, 0.0f, 1.0f);

        auto fillTriangle = [&g] (float x1, float y1, float x2, float y2, float x3, float y3, bool hovered)
        {
            juce::Path triangle;
            triangle.addTriangle (x1, y1, x2, y2, x3, y3);
            g.setColour (juce::Colour (hovered ? colours::arrowHovered : colours::arrow));
            g.fillPath (triangle);
        };

        // The left triangle has its base at x 24 and its tip at x 12; the right one mirrors it
        // around rightArrowX.
        fillTriangle (24.0f, cy - 8.0f, 24.0f, cy + 8.0f, 12.0f, cy, leftArrowHovered);
        fillTriangle (xr - 6.0f, cy - 8.0f, xr - 6.0f, cy + 8.0f, xr + 6.0f, cy, rightArrowHovered);

        g.setColour (juce::Colour (colours::label));
        g.setFont (legible (juce::Font (11.0f, juce::Font::plain), *this));
        // The page label, such as "3/10", is right-aligned in a 50 px box ending 5 px from the
        // right edge.
        g.drawText (juce::String (page + 1) + "/" + juce::String (numPages),
                    juce::Rectangle<int> (getWidth() - 55, (int) cy - 8, 50, 16),
                    juce::Justification::centredRight, false);

        g.setFont (legible (juce::Font (10.0f, juce::Font::plain), *this));

        for (int i = 0; i < slotsPerPage; ++i)
        {
            const auto globalIndex = page * slotsPerPage + i;
            const auto filled = store.isFilled (globalIndex);
            const auto cx = slotCentreX (i);

            // Selection takes precedence over hover for the disc colour.
            const auto disc = globalIndex == selectedSlot ? colours::discSelected
                            : i == hoveredSlot            ? colours::discHovered
                                                          : colours::disc;
            g.setColour (juce::Colour (disc));
            g.fillEllipse (cx - 20.0f, cy - 20.0f, 40.0f, 40.0f);

            g.setColour (juce::Colour (filled ? colours::ringFilled : colours::ringEmpty));
            g.drawEllipse (cx - 19.0f, cy - 19.0f, 38.0f, 38.0f, 1.5f);

            if (filled)
            {
                // The preview fills a 28 px square inside the 40 px disc.
                drawCurvePreview (g, { cx - 14.0f, cy - 14.0f, 28.0f, 28.0f }, store.getSlotNodes (globalIndex));
            }
            else
            {
                g.setColour (juce::Colour (colours::plusSign));
                g.drawLine (cx - 6.0f, cy, cx + 6.0f, cy, 1.5f);
                g.drawLine (cx, cy - 6.0f, cx, cy + 6.0f, 1.5f);
            }

            // The gear appears only on the hovered slot, which matches where gearArea can be hit.
            if (i == hoveredSlot)
            {
                g.setColour (juce::Colour (gearHovered ? colours::gearHovered : colours::gear));
                drawGearIcon (g, { cx + 11.0f, cy + 11.0f }, 6.0f);
            }

            g.setColour (juce::Colour (colours::label));
            // The 1-based global number, so local slot 0 on the second page reads "11".
            g.drawText (juce::String (globalIndex + 1),
                        juce::Rectangle<int> ((int) (cx - 10.0f), (int) (cy + 22.0f), 20, 12),
                        juce::Justification::centred, false);
        }
    }

    void CurvePresetBar::drawCurvePreview (juce::Graphics& g, juce::Rectangle<float> area, const CurveNodes& nodes)
    {
        // Fewer than two nodes draw no preview, leaving the ring alone.
        if (nodes.size() < 2)
            return;

        std::array<float, previewSize> values {};
        // Table value 0 maps to the bottom of the area, and value 1 to the top.
        buildCurveTable (nodes, values.data(), previewSize, previewStepsPerSegment);

        // Input 0 at the right edge, as in the curve editor.
        juce::Path path;

        for (int k = 0; k < previewSize; ++k)
        {
            // Input runs over k / 31, so k = 0 lands at the right edge and k = 31 at the left.
            const auto input = (float) k / (float) (previewSize - 1);
            const juce::Point<float> point { area.getX() + (1.0f - input) * area.getWidth(),
                                             area.getBottom() - area.getHeight() * values[(size_t) k] };

            if (k == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        g.setColour (juce::Colour (colours::preview));
        g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    void CurvePresetBar::drawGearIcon (juce::Graphics& g, juce::Point<float> centre, float radius)
    {
        juce::Path gear;

        for (int k = 0; k < 12; ++k)
        {
            // Twelve vertices 30 degrees apart alternate between full and half radius, which makes
            // a six-pointed star.
            const auto angle = (float) k * juce::MathConstants<float>::pi / 6.0f;
            const auto distance = (k % 2 == 0) ? radius : radius * 0.5f;
            const juce::Point<float> vertex { centre.x + distance * std::cos (angle), centre.y + distance * std::sin (angle) };

            if (k == 0)
                gear.startNewSubPath (vertex);
            else
                gear.lineTo (vertex);
        }

        gear.closeSubPath();
        g.fillPath (gear);

        // The hub diameter is 0.6 of the radius, so radius 6 gives a 3.6 px dot.
        const auto hub = radius * 0.6f;
        g.setColour (juce::Colour (colours::gearHub));
        g.fillEllipse (centre.x - hub * 0.5f, centre.y - hub * 0.5f, hub, hub);
    }
} // namespace kelvo
