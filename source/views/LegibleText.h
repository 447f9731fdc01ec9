#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvo
{
    /** The smallest height, in pixels on the screen, that any text of the window is drawn at. The design's
        smallest texts (9 to 12 px) fall below it only when the window is scaled well under its design size. */
    inline constexpr float smallestTextHeight = 7.0f;

    /** `font`, made taller where the component is drawn so small (the window's scale, a host's scale factor)
        that it would come out under the smallest text height; otherwise `font` as it is, so the design size and
        anything larger are unchanged. Message thread. */
    inline juce::Font legible (juce::Font font, const juce::Component& drawnIn)
    {
        const auto scale = juce::Component::getApproximateScaleFactorForComponent (&drawnIn);

        if (scale > 0.0f && font.getHeight() * scale < smallestTextHeight)
            font.setHeight (smallestTextHeight / scale);

        return font;
    }

    /** JUCE's look with the smallest text height as a floor for the texts it draws itself: buttons, switches,
        menus' boxes, labels and the sliders' value boxes. Message thread. */
    class LegibleLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override
        {
            return legible (LookAndFeel_V4::getTextButtonFont (button, buttonHeight), button);
        }

        juce::Font getComboBoxFont (juce::ComboBox& box) override { return legible (LookAndFeel_V4::getComboBoxFont (box), box); }

        juce::Font getLabelFont (juce::Label& label) override { return legible (LookAndFeel_V4::getLabelFont (label), label); }

        void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override
        {
            // As JUCE draws it, with the floor under the text only: the tick box keeps its size.
            const auto fontSize = juce::jmin (15.0f, (float) button.getHeight() * 0.75f);
            const auto tickWidth = fontSize * 1.1f;

            drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                         button.getToggleState(), button.isEnabled(), highlighted, down);

            g.setColour (button.findColour (juce::ToggleButton::textColourId));
            g.setFont (legible (juce::Font (fontSize), button));

            if (! button.isEnabled())
                g.setOpacity (0.5f);

            g.drawFittedText (button.getButtonText(),
                              button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2),
                              juce::Justification::centredLeft, 10);
        }
    };
} // namespace kelvo
