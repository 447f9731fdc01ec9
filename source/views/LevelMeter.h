#pragma once

#include "views/LegibleText.h"
#include "views/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvo
{
    /** A thin horizontal bar for a level in dB over a fixed range, with a short peak hold, and its name
        drawn at the left. The bar falls at a steady rate; the hold mark stays for about a second.

        The owner pushes one reading per timer tick. Message thread only. */
    class LevelMeter : public juce::Component
    {
    public:
        LevelMeter (juce::String nameToShow, float lowestDb, float highestDb, juce::Colour barColour)
            : name (std::move (nameToShow)), low (lowestDb), high (highestDb), bar (barColour)
        {
            setInterceptsMouseClicks (false, false);
            shown = held = low;
        }

        /** One reading in dB (anything below the range shows as empty); `secondsSinceLast` lets the bar fall. */
        void push (float db, float secondsSinceLast)
        {
            const auto value = std::isfinite (db) ? juce::jlimit (low, high, db) : low;
            const auto fallen = std::max (low, shown - fallRateDbPerSecond * secondsSinceLast);
            const auto newShown = std::max (value, fallen);

            if (value >= held)
            {
                held = value;
                holdLeft = holdSeconds;
            }
            else if ((holdLeft -= secondsSinceLast) <= 0.0f)
            {
                held = newShown;
            }

            if (newShown != shown || held != heldShown)
            {
                shown = newShown;
                heldShown = held;
                repaint();
            }
        }

        float getShownDb() const noexcept { return shown; }
        float getHeldDb() const noexcept { return held; }

        void paint (juce::Graphics& g) override
        {
            const auto area = getLocalBounds().toFloat();
            const auto labelWidth = 22.0f;
            const auto track = area.withTrimmedLeft (labelWidth);

            g.setColour (juce::Colour (palette::secondaryText));
            g.setFont (legible (juce::Font (9.0f), *this));
            g.drawText (name, area.withWidth (labelWidth - 2.0f), juce::Justification::centredLeft, false);

            g.setColour (juce::Colour (palette::gridMajor));
            g.fillRoundedRectangle (track, 2.0f);

            auto proportion = [this] (float db) { return (db - low) / (high - low); };
            g.setColour (bar);
            g.fillRoundedRectangle (track.withWidth (track.getWidth() * proportion (shown)), 2.0f);

            if (heldShown > low)
            {
                g.setColour (bar.brighter (0.6f));
                const auto x = track.getX() + track.getWidth() * proportion (heldShown);
                g.fillRect (juce::Rectangle<float> (std::max (track.getX(), x - 1.5f), track.getY(), 1.5f, track.getHeight()));
            }
        }

    private:
        static constexpr float fallRateDbPerSecond = 24.0f, holdSeconds = 1.0f;

        const juce::String name;
        const float low, high;
        const juce::Colour bar;
        float shown, held, heldShown = -1.0e9f, holdLeft = 0.0f;
    };
} // namespace kelvo
