/*
 * Drives a CurvePresetBar with hand-built mouse events and direct gear-menu results, and checks
 * the outcome through its getters, the curves it hands out and a CurvePresetStore re-read from the
 * same documents folder. The fixture fills a few slots in the preset file before the bar is built,
 * and records every curve passed to onPresetSelected in received. The geometry helpers repeat the
 * slot layout the bar is expected to use, so hit points can be computed from a slot index and a
 * width. Menus are checked through createGearMenu and handleGearMenuResult instead of opening a
 * real popup, and one test reads pixels from a snapshot taken at scale 2.
 */
#include "PresetTestFolder.h"

#include "presets/CurvePresetBar.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelvo;
using kelvo::test::PresetTestFolder;
using kelvo::test::recognisableCurve;

namespace
{
    // The bar's size in the editor at its default window size.
    constexpr int barWidth = 660, barHeight = 65;
    // Slots sit 5 pixels above the bar's middle: 65 * 0.5 - 5 = 27.5.
    constexpr float cy = barHeight * 0.5f - 5.0f;

    float centreX (int localIndex, int width = barWidth)
    {
        // The width less 132 is split into ten equal cells, starting at x 36, and each slot is
        // centred in its cell; at width 660 a cell is (660 - 132) / 10 = 52.8, so slot 0 is at 36
        // + 26.4 = 62.4 and slot 9 at 36 + 52.8 * 9.5 = 537.6.
        return 36.0f + ((float) width - 132.0f) / 10.0f * ((float) localIndex + 0.5f);
    }

    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
    {
        const auto now = juce::Time::getCurrentTime();
        // The event and its original component are both c, with no modifiers, a click count of 1
        // and the current time as both event and mouse-down time.
        return { juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &c, &c, now, p, now, 1, false };
    }

    // Only a move, so hover state changes without a press.
    void move (juce::Component& c, juce::Point<float> p) { c.mouseMove (mouseAt (c, p)); }

    // Sends move, down and up at one point, in that order, as a real pointer would.
    void click (juce::Component& c, juce::Point<float> p)
    {
        c.mouseMove (mouseAt (c, p));
        c.mouseDown (mouseAt (c, p));
        c.mouseUp (mouseAt (c, p));
    }

    /** A documents folder whose preset file holds a few curves, and a bar over it that records what it
        hands out. */
    struct CurvePresetBarTest : public ::testing::Test
    {
        CurvePresetBarTest()
        {
            // The slots are written before the bar exists, so a bar built over the same folder
            // reads them; slot 2 has a single node and a name, the others have no name.
            CurvePresetStore store ("torvic", folder.documents);
            store.saveSlot (0, defaultCurve(), {});
            store.saveSlot (2, { { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } }, "Single node");
            store.saveSlot (3, recognisableCurve (0.6f), {});
            store.saveSlot (15, recognisableCurve (0.3f), {});

            bar = std::make_unique<CurvePresetBar> ("torvic", folder.documents);
            bar->setSize (barWidth, barHeight);
            // received grows only when the bar hands out a curve, so tests can check that a click
            // loaded nothing.
            bar->onPresetSelected = [this] (const CurveNodes& nodes) { received.push_back (nodes); };
        }

        // Uses the bar's current width, so the point stays right after a setSize.
        juce::Point<float> slotCentre (int localIndex) const { return { centreX (localIndex, bar->getWidth()), cy }; }
        // The (10, 10) offset lands inside the gear area, which the hover test pins from 4 up to
        // 22 right of the centre.
        juce::Point<float> gearOf (int localIndex) const { return slotCentre (localIndex) + juce::Point<float> (10.0f, 10.0f); }

        void goToPage (int page)
        {
            // Clicks the right arrow (at x 582 for width 660) until the page is reached; it only
            // moves forward, and a page at or below the current one returns at once.
            while (bar->getPage() < page)
                click (*bar, { (float) bar->getWidth() - 78.0f, cy });
        }

        PresetTestFolder folder;
        std::unique_ptr<CurvePresetBar> bar;
        std::vector<CurveNodes> received;
    };

    // One popup item, flattened, with whether a separator came just before it.
    struct MenuItemInfo
    {
        int id;
        juce::String text;
        bool enabled;
        bool separatorBefore;
    };

    std::vector<MenuItemInfo> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuItemInfo> items;
        bool separator = false;

        // std::exchange hands the pending separator to the next real item and resets it, so [Save,
        // separator, Delete] gives Save false and Delete true; a separator at the end is dropped.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                separator = true;
            else
                items.push_back ({ item.itemID, item.text, item.isEnabled, std::exchange (separator, false) });
        }

        return items;
    }
} // namespace

//==============================================================================
TEST (CurvePresetBarGeometry, SlotHitTest)
{
    PresetTestFolder folder;
    // One bar is reused for every case; setSize before each case lays it out again.
    CurvePresetBar bar ("torvic", folder.documents);

    struct Case
    {
        int width;
        juce::Point<float> point;
        int expected;
    };

    // At width 332 a cell is 20, so slot 4 is centred at 126 and slot 5 at 146; the point 136 is
    // 10 from both, and the lower index wins.
    const std::vector<Case> cases {
        { 660, { centreX (0), cy }, 0 },
        { 660, { centreX (9), cy }, 9 },
        { 660, { centreX (4) + 24.4f, cy }, 4 },     // just inside the radius of about 24.5
        { 660, { centreX (4) + 24.6f, cy }, -1 },    // just outside, in the gap before slot 5
        { 660, { centreX (6), cy - 24.4f }, 6 },
        { 660, { centreX (6), cy + 24.6f }, -1 },
        { 660, { 18.0f, cy }, -1 },                  // the arrows are not slots
        { 660, { 582.0f, cy }, -1 },
        { 332, { 56.0f, cy }, 0 },                   // narrow: circles overlap and the lower index wins
        { 332, { centreX (5, 332) - 10.0f, cy }, 4 },
    };

    for (const auto& c : cases)
    {
        bar.setSize (c.width, barHeight);
        EXPECT_EQ (bar.slotIndexAt (c.point), c.expected) << "width " << c.width << " at " << c.point.toString();
    }
}

TEST_F (CurvePresetBarTest, HoverFindsSlotGearAndArrows)
{
    struct Case
    {
        const char* what;
        juce::Point<float> point;
        int slot;
        bool gear, left, right;
    };

    // The edge cases pin the gear area to x offsets from 4 inclusive to 22 exclusive, and the left
    // arrow's hit area to less than 15 from its centre at x 18.
    const auto c3 = slotCentre (3);
    const std::vector<Case> cases {
        { "slot centre", c3, 3, false, false, false },
        { "gear corner is inside", c3 + juce::Point<float> (4.0f, 4.0f), 3, true, false, false },
        { "left of the gear", c3 + juce::Point<float> (3.9f, 4.0f), 3, false, false, false },
        { "right edge of the gear", c3 + juce::Point<float> (21.9f, 4.0f), 3, true, false, false },
        { "past the gear", c3 + juce::Point<float> (22.0f, 4.0f), 3, false, false, false },
        { "gear of an empty slot", gearOf (7), 7, true, false, false },
        { "left arrow", { 18.0f + 14.9f, cy - 14.9f }, -1, false, true, false },
        { "beside the left arrow", { 18.0f + 15.0f, cy }, -1, false, false, false },
        { "right arrow", { 582.0f, cy + 14.0f }, -1, false, false, true },
        { "nowhere", { 630.0f, 60.0f }, -1, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        move (*bar, c.point);
        EXPECT_EQ (bar->getHoveredSlot(), c.slot);
        EXPECT_EQ (bar->isGearHovered(), c.gear);
        EXPECT_EQ (bar->isLeftArrowHovered(), c.left);
        EXPECT_EQ (bar->isRightArrowHovered(), c.right);
    }

    // Leaving the bar clears both the hovered slot and the gear, even when the gear was hovered.
    move (*bar, gearOf (3));
    bar->mouseExit (mouseAt (*bar, { -5.0f, -5.0f }));
    EXPECT_EQ (bar->getHoveredSlot(), -1);
    EXPECT_FALSE (bar->isGearHovered());
}

//==============================================================================
TEST_F (CurvePresetBarTest, ArrowsTurnThePagesWithinOneToTen)
{
    // The arrows' centres at width 660.
    const juce::Point<float> left { 18.0f, cy }, right { 582.0f, cy };

    // On page 0 the left arrow does nothing; pages stop at 0 and at 9.
    click (*bar, left);
    EXPECT_EQ (bar->getPage(), 0);

    for (int expected = 1; expected <= 9; ++expected)
    {
        click (*bar, right);
        EXPECT_EQ (bar->getPage(), expected);
    }

    click (*bar, right);
    EXPECT_EQ (bar->getPage(), 9);

    click (*bar, left);
    EXPECT_EQ (bar->getPage(), 8);
    // Turning pages never hands out a curve.
    EXPECT_TRUE (received.empty());
}

TEST_F (CurvePresetBarTest, ArrowClicksNeverFallThroughToASlot)
{
    // At this width the arrows lie inside the hit circles of the first slot.
    bar->setSize (200, barHeight);
    // At width 200 a cell is 6.8, so slot 0 is centred at 39.4 and slot 9 at 100.6; both arrow
    // points are 21.4 from a centre, inside the radius of about 24.5.
    ASSERT_EQ (bar->slotIndexAt ({ 18.0f, cy }), 0);
    ASSERT_EQ (bar->slotIndexAt ({ 122.0f, cy }), 9);

    // A filled last slot, so that a click falling through would select it.
    bar->getCurrentCurve = [] { return defaultCurve(); };
    // Slot 99 is local slot 9 on page 9, under the right arrow at this width.
    bar->handleGearMenuResult (99, CurvePresetBar::saveCurrentCurveItem);

    // Slot 0 is filled by the fixture, so this left-arrow click would load it if it fell through.
    click (*bar, { 18.0f, cy });
    goToPage (9);
    click (*bar, { 122.0f, cy });

    EXPECT_EQ (bar->getPage(), 9);
    EXPECT_EQ (bar->getSelectedSlot(), -1);
    EXPECT_TRUE (received.empty());
}

TEST_F (CurvePresetBarTest, ClickingAFilledSlotHandsOverItsCurve)
{
    // Slots are numbered page * 10 + local index, so local slot 5 on page 1 below is slot 15.
    click (*bar, slotCentre (0));
    EXPECT_EQ (bar->getSelectedSlot(), 0);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0], defaultCurve());

    click (*bar, slotCentre (0));
    EXPECT_EQ (received.size(), 2u) << "the selected slot loads again";

    click (*bar, slotCentre (2));
    EXPECT_EQ (bar->getSelectedSlot(), 2) << "one node counts as filled";
    EXPECT_EQ (received.back().size(), 1u);

    click (*bar, slotCentre (1));
    // 26.4 is half a cell at width 660, the midpoint between slots 1 and 2, outside both hit
    // circles.
    click (*bar, { centreX (1) + 26.4f, cy });
    EXPECT_EQ (bar->getSelectedSlot(), 2) << "with no curve to save, empty slots and gaps do nothing";
    EXPECT_EQ (received.size(), 3u);

    goToPage (1);
    click (*bar, slotCentre (5));
    EXPECT_EQ (bar->getSelectedSlot(), 15);
    EXPECT_EQ (received.back(), recognisableCurve (0.3f));
}

TEST_F (CurvePresetBarTest, GearClickDoesNotLoadTheSlot)
{
    // With a screen a real menu would open (and JUCE's menu windows need a window manager); the menu's
    // contents and results are covered through createGearMenu and handleGearMenuResult.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        GTEST_SKIP() << "needs a headless session";

    // A curve supplier is set, so a click that fell through would have something to save.
    bar->getCurrentCurve = [] { return recognisableCurve (0.9f); };
    click (*bar, gearOf (0));

    EXPECT_EQ (bar->getSelectedSlot(), -1);
    EXPECT_TRUE (received.empty());
    EXPECT_EQ (bar->getStore().getSlotNodes (0), defaultCurve());
}

//==============================================================================
TEST_F (CurvePresetBarTest, GearMenuOffersDeleteOnlyForFilledSlots)
{
    // Slot 0 is filled and no supplier is set: Save is listed but disabled, and Delete follows a
    // separator.
    auto items = itemsOf (bar->createGearMenu (0));
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].id, CurvePresetBar::saveCurrentCurveItem);
    EXPECT_EQ (items[0].text, "Save Current Curve");
    EXPECT_FALSE (items[0].enabled) << "nothing supplies a curve yet";
    EXPECT_EQ (items[1].id, CurvePresetBar::deletePresetItem);
    EXPECT_EQ (items[1].text, "Delete Preset");
    EXPECT_TRUE (items[1].separatorBefore);

    EXPECT_EQ (itemsOf (bar->createGearMenu (2)).size(), 2u) << "one node counts as filled";

    // An empty slot with a supplier offers only Save, now enabled.
    bar->getCurrentCurve = [] { return defaultCurve(); };
    items = itemsOf (bar->createGearMenu (1));
    ASSERT_EQ (items.size(), 1u);
    EXPECT_TRUE (items[0].enabled);
}

TEST_F (CurvePresetBarTest, SaveCurrentCurveStoresIntoTheSlotAndTheFile)
{
    // Selects slot 0 first, to show that saving elsewhere leaves the selection alone.
    click (*bar, slotCentre (0));
    bar->getCurrentCurve = [] { return recognisableCurve (0.9f); };

    bar->handleGearMenuResult (3, CurvePresetBar::saveCurrentCurveItem);
    bar->handleGearMenuResult (41, CurvePresetBar::saveCurrentCurveItem);

    CurvePresetStore reread ("torvic", folder.documents);
    for (int g : { 3, 41 })
    {
        EXPECT_EQ (reread.getSlotNodes (g), recognisableCurve (0.9f)) << g;
        // An unnamed save takes "Preset " and the index plus one, so slot 41 becomes "Preset 42".
        EXPECT_EQ (reread.getSlotName (g), "Preset " + juce::String (g + 1)) << g;
    }
    EXPECT_EQ (reread.getSlotName (2), "Single node") << "other slots keep their names";
    EXPECT_EQ (bar->getSelectedSlot(), 0);
}

TEST_F (CurvePresetBarTest, DeletingClearsTheSelectionOnlyForTheSelectedSlot)
{
    click (*bar, slotCentre (3));

    // Deleting slot 0, which is filled but not selected, keeps the selection on slot 3.
    bar->handleGearMenuResult (0, CurvePresetBar::deletePresetItem);
    EXPECT_EQ (bar->getSelectedSlot(), 3);

    bar->handleGearMenuResult (3, CurvePresetBar::deletePresetItem);
    EXPECT_EQ (bar->getSelectedSlot(), -1);

    CurvePresetStore reread ("torvic", folder.documents);
    for (int g : { 0, 3 })
    {
        EXPECT_TRUE (reread.getSlotNodes (g).empty()) << g;
        // A deleted slot reads back with no nodes and an empty name.
        EXPECT_EQ (reread.getSlotName (g), "") << g;
    }
    EXPECT_EQ (reread.getSlotNodes (15), recognisableCurve (0.3f));
}

TEST_F (CurvePresetBarTest, MenuResultsThatMustChangeNothing)
{
    // The file's bytes are compared, so any rewrite, even of the same content, would fail.
    const auto before = folder.readPresetFile();

    bar->handleGearMenuResult (5, 0);                                      // dismissed
    bar->handleGearMenuResult (5, 99);                                     // unknown item
    bar->handleGearMenuResult (0, CurvePresetBar::saveCurrentCurveItem);   // no curve supplier
    bar->getCurrentCurve = [] { return CurveNodes {}; };
    bar->handleGearMenuResult (0, CurvePresetBar::saveCurrentCurveItem);   // nothing to store
    // Slot 100 lies past the last page (pages 0 to 9 of ten slots each).
    bar->handleGearMenuResult (100, CurvePresetBar::deletePresetItem);

    EXPECT_EQ (folder.readPresetFile(), before);
    EXPECT_EQ (bar->getStore().getSlotNodes (0), defaultCurve());
}

TEST_F (CurvePresetBarTest, SavesMergeWithWhatAnotherInstanceStoredMeanwhile)
{
    CurvePresetBar other ("torvic", folder.documents);
    other.getCurrentCurve = [] { return recognisableCurve (0.7f); };
    bar->getCurrentCurve = [] { return recognisableCurve (0.8f); };

    // The other bar saves first; the bar's later save must keep slot 50 rather than write back its
    // own older copy of the file.
    other.handleGearMenuResult (50, CurvePresetBar::saveCurrentCurveItem);
    bar->handleGearMenuResult (51, CurvePresetBar::saveCurrentCurveItem);

    EXPECT_EQ (bar->getStore().getSlotNodes (50), recognisableCurve (0.7f)) << "the bar shows the merged file";
    CurvePresetStore reread ("torvic", folder.documents);
    EXPECT_EQ (reread.getSlotNodes (50), recognisableCurve (0.7f));
    EXPECT_EQ (reread.getSlotNodes (51), recognisableCurve (0.8f));
}

//==============================================================================
TEST_F (CurvePresetBarTest, SnapshotShowsSelectionHoverAndPreviews)
{
    click (*bar, slotCentre (3));
    // Slot 3 is selected and slot 0 hovered (through its gear), so one snapshot shows both states.
    move (*bar, gearOf (0));

    // Scale 2, so each bar coordinate is doubled to find its pixel.
    const auto image = bar->createComponentSnapshot (bar->getLocalBounds(), true, 2.0f);

    // The image is written only when KELVO_TEST_OUTPUT is set; the checks below run either way.
    if (const auto* dir = std::getenv ("KELVO_TEST_OUTPUT"))
    {
        const juce::File out = juce::File (dir).getChildFile ("curve_preset_bar.png");
        out.getParentDirectory().createDirectory();
        out.deleteFile();
        juce::FileOutputStream stream (out);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }

    // A point inside each disc but outside its ring and preview shows the disc's colour.
    auto discColour = [&image] (int localIndex)
    {
        // 17 left of the centre is inside the disc (radius about 24.5) but outside the 14-pixel
        // preview box.
        return image.getPixelAt ((int) ((centreX (localIndex) - 17.0f) * 2.0f), (int) (cy * 2.0f)).getARGB();
    };

    EXPECT_EQ (discColour (3), 0xff3a4a5au) << "selected";
    EXPECT_EQ (discColour (0), 0xff2a3a4au) << "hovered";
    EXPECT_EQ (discColour (1), 0xff1a2530u) << "plain";
    // The bottom-right corner, away from every slot, shows the background.
    EXPECT_EQ (image.getPixelAt (2 * barWidth - 4, 2 * barHeight - 4).getARGB(), 0xff0f1318u);

    // The preview of a filled slot draws its curve; the empty one shows only the plus sign.
    auto brightPixelsAround = [&image] (int localIndex)
    {
        int count = 0;
        // Scans a 28 by 28 box around the slot's centre (56 by 56 image pixels) for pixels
        // brighter than 0.75.
        for (int y = (int) ((cy - 14.0f) * 2.0f); y < (int) ((cy + 14.0f) * 2.0f); ++y)
            for (int x = (int) ((centreX (localIndex) - 14.0f) * 2.0f); x < (int) ((centreX (localIndex) + 14.0f) * 2.0f); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.75f)
                    ++count;
        return count;
    };

    EXPECT_GT (brightPixelsAround (3), 40);
    // The empty slot's plus sign stays below that brightness, so it counts zero.
    EXPECT_EQ (brightPixelsAround (1), 0);
}
