#pragma once

#include "engine/PluginProcessor.h"
#include "views/LegibleText.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvo
{
    /** The header's A/B: two buttons that choose which of the processor's two settings plays, and one that
        copies the active settings over the other ("A→B", or "B→A" while B is active). It follows the
        processor (an undo, a host's restore) on a timer. Message thread. */
    class ComparisonBar : public juce::Component,
                          private juce::Timer
    {
    public:
        explicit ComparisonBar (KelvoTorvicAudioProcessor& processor);
        ~ComparisonBar() override { copyButton.setLookAndFeel (nullptr); }

        void resized() override;

        juce::TextButton& getButtonA() noexcept { return buttonA; }
        juce::TextButton& getButtonB() noexcept { return buttonB; }
        juce::TextButton& getCopyButton() noexcept { return copyButton; }

        /** Shows the processor's active settings now rather than at the next tick. */
        void update();

        /** What the copy button shows at its present size: "A→B" (or "B→A"), or the arrow alone where the
            whole text does not fit its width (the window near its smallest size). Message thread. */
        juce::String getCopyButtonLabel();

    private:
        void timerCallback() override { update(); }

        // The copy button's three characters fit its width only in a smaller font than a button's own, and
        // near the smallest window size (where the font stops shrinking) not at all: there the arrow stands
        // alone rather than be cut to "A...".
        struct SmallText : juce::LookAndFeel_V4
        {
            juce::Font getTextButtonFont (juce::TextButton& button, int height) override
            {
                return legible (juce::Font ((float) height * 0.48f), button);
            }

            static juce::String fitting (const juce::String& text, const juce::Font& font, int width)
            {
                return font.getStringWidthFloat (text) <= (float) width || text.length() < 3 ? text : text.substring (1, 2);
            }

            void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool) override
            {
                const auto font = getTextButtonFont (button, button.getHeight());
                const auto area = button.getLocalBounds().reduced (2, 0);
                const auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                                : juce::TextButton::textColourOffId);
                g.setFont (font);
                g.setColour (colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
                g.drawText (fitting (button.getButtonText(), font, area.getWidth()), area, juce::Justification::centred, false);
            }
        } smallText;

        KelvoTorvicAudioProcessor& processor;
        juce::TextButton buttonA { "A" }, buttonB { "B" }, copyButton;
        int shown = -1;
    };
} // namespace kelvo
