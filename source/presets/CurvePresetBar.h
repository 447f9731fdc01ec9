#pragma once

#include "CurvePresetStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelvo
{
    /** A strip of ten round curve slots per page, ten pages, over the shared preset file.

        Clicking a filled slot hands its curve to `onPresetSelected`; clicking an empty ("+") slot stores the
        current curve there; the gear on the hovered slot opens a menu to store the current curve there or to
        delete the slot's curve. A slot's name is its tooltip. Positions derive from the
        component's size when it paints; the owner sets the bounds.

        Message thread only, like every component. */
    class CurvePresetBar : public juce::Component,
                           public juce::TooltipClient
    {
    public:
        static constexpr int slotsPerPage = 10;
        static constexpr int numPages = numCurvePresetSlots / slotsPerPage;

        enum GearMenuItem
        {
            saveCurrentCurveItem = 1,
            deletePresetItem = 2
        };

        /** Reads the preset file `prefix` + "_presets.json" under `documentsFolder`. */
        explicit CurvePresetBar (const juce::String& prefix = "torvic",
                                 const juce::File& documentsFolder = CurvePresetStore::getDefaultDocumentsFolder());

        /** Called with a filled slot's nodes when the slot is clicked. */
        std::function<void (const CurveNodes&)> onPresetSelected;

        /** Supplies the curve that "Save Current Curve" stores; the item is disabled while unset. */
        std::function<CurveNodes()> getCurrentCurve;

        /** The page-local slot (0..9) whose hit circle contains the point, the lowest index where circles
            overlap, or -1. */
        int slotIndexAt (juce::Point<float> position) const;

        /** The gear menu for a slot (global index 0..99). */
        juce::PopupMenu createGearMenu (int globalIndex) const;

        /** Acts on the item chosen from the gear menu of a slot; 0 (dismissed) and unknown ids do nothing. */
        void handleGearMenuResult (int globalIndex, int itemId);

        int getPage() const noexcept { return page; }
        int getSelectedSlot() const noexcept { return selectedSlot; }
        int getHoveredSlot() const noexcept { return hoveredSlot; }
        bool isGearHovered() const noexcept { return gearHovered; }
        bool isLeftArrowHovered() const noexcept { return leftArrowHovered; }
        bool isRightArrowHovered() const noexcept { return rightArrowHovered; }
        const CurvePresetStore& getStore() const noexcept { return store; }

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        /** What is under the pointer: a slot's name, what a click on an empty slot does, the arrows, the gear. */
        juce::String getTooltip() override;

    private:
        float rowCentreY() const;
        float slotCentreX (int localIndex) const;
        float rightArrowX() const;
        juce::Rectangle<float> gearArea (int localIndex) const;

        void updateHover (juce::Point<float> position);
        void showGearMenu (int globalIndex);

        static void drawCurvePreview (juce::Graphics&, juce::Rectangle<float> area, const CurveNodes&);
        static void drawGearIcon (juce::Graphics&, juce::Point<float> centre, float radius);

        CurvePresetStore store;
        int hoveredSlot = -1;
        int selectedSlot = -1;
        bool gearHovered = false;
        int page = 0;
        bool leftArrowHovered = false;
        bool rightArrowHovered = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurvePresetBar)
    };
} // namespace kelvo
