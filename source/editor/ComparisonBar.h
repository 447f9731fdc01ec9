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

    private:
        void timerCallback() override { update(); }

        // The copy button's three characters fit its width only in a smaller font than a button's own.
        struct SmallText : juce::LookAndFeel_V4
        {
            juce::Font getTextButtonFont (juce::TextButton& button, int height) override
            {
                return legible (juce::Font ((float) height * 0.48f), button);
            }
        } smallText;

        KelvoTorvicAudioProcessor& processor;
        juce::TextButton buttonA { "A" }, buttonB { "B" }, copyButton;
        int shown = -1;
    };
} // namespace kelvo
