#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace viewtest
{
    inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
    inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

    /** A mouse event at a component position, as the component itself would receive it. */
    inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position,
                                        juce::ModifierKeys mods = leftButton, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &c, &c, now, position, now, clicks, false };
    }

    /** Counts the repaints a component asks for; it needs no window. Install it on a visible component
        with install(), which hands ownership to the component. */
    class RepaintCounter : public juce::CachedComponentImage
    {
    public:
        static RepaintCounter& install (juce::Component& c)
        {
            auto* counter = new RepaintCounter (c);
            c.setVisible (true);
            c.setCachedComponentImage (counter);
            counter->count = 0;
            return *counter;
        }

        void paint (juce::Graphics& g) override { owner.paint (g); }
        bool invalidateAll() override { return ++count > 0; }
        bool invalidate (const juce::Rectangle<int>&) override { return ++count > 0; }
        void releaseResources() override {}

        int count = 0;

    private:
        explicit RepaintCounter (juce::Component& c) : owner (c) {}
        juce::Component& owner;
    };

    /** Renders a component and keeps the picture as <name>.png in the test output folder. */
    inline juce::Image snapshot (juce::Component& c, const juce::String& name)
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);

        const auto* outputPath = std::getenv ("KELVO_TEST_OUTPUT");
        const auto folder = outputPath != nullptr ? juce::File (outputPath)
                                                  : juce::File::getSpecialLocation (juce::File::tempDirectory);
        folder.createDirectory();

        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        if (out.openedOk())
            png.writeImageToStream (image, out);

        return image;
    }

    inline bool isClose (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    /** Whether some pixel within `radius` of (x, y) satisfies the predicate. */
    template <typename Predicate>
    bool hasPixelNear (const juce::Image& image, int x, int y, int radius, Predicate&& predicate)
    {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (image.getBounds().contains (x + dx, y + dy) && predicate (image.getPixelAt (x + dx, y + dy)))
                    return true;

        return false;
    }

    /** Whether some pixel within `radius` of (x, y) has the colour, within a tolerance per channel. */
    inline bool hasColourNear (const juce::Image& image, int x, int y, juce::Colour colour, int radius = 1,
                               int tolerance = 12)
    {
        return hasPixelNear (image, x, y, radius, [&] (juce::Colour c) { return isClose (c, colour, tolerance); });
    }

    inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected,
                                               int tolerance = 12)
    {
        const auto actual = image.getPixelAt (x, y);

        if (isClose (actual, expected, tolerance))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                             << ", expected " << expected.toDisplayString (true);
    }
} // namespace viewtest
