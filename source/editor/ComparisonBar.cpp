/*
 * Connects three buttons to the processor's two settings slots. Clicks call the processor
 * directly, and the buttons' look is never set from the click itself: update() reads the
 * processor's active index and sets the toggles and the copy button's text from it. A 100 ms timer
 * runs update() as well, so a change made elsewhere (an undo, a restore) reaches the bar within
 * one tick.
 */
#include "editor/ComparisonBar.h"
#include "views/Palette.h"

namespace kelvo
{
    namespace colours = kelvo::palette;

    ComparisonBar::ComparisonBar (KelvoTorvicAudioProcessor& p)
        : processor (p)
    {
        // A and B draw as one split control, each with a flat inner edge.
        buttonA.setConnectedEdges (juce::Button::ConnectedOnRight);
        buttonB.setConnectedEdges (juce::Button::ConnectedOnLeft);

        for (auto* b : { &buttonA, &buttonB, &copyButton })
        {
            // A click never flips a toggle by itself; the lit button comes only from update(), so
            // it cannot disagree with the processor.
            b->setClickingTogglesState (false);
            b->setColour (juce::TextButton::buttonColourId, juce::Colour (colours::tabButton));
            b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (colours::warm));
            b->setColour (juce::TextButton::textColourOffId, juce::Colour (colours::tabTextOff));
            b->setColour (juce::TextButton::textColourOnId, juce::Colour (colours::tabTextOn));
            addAndMakeVisible (b);
        }

        // Only the copy button uses smallText; the destructor detaches it before smallText is
        // destroyed.
        copyButton.setLookAndFeel (&smallText);
        buttonA.setTooltip ("Settings A: every parameter and the curve. Switching is one undo step");
        buttonB.setTooltip ("Settings B: every parameter and the curve. Switching is one undo step");
        // update() runs at once, so the bar changes on the click rather than up to 100 ms later.
        buttonA.onClick = [this] { processor.selectSettings (0); update(); };
        buttonB.onClick = [this] { processor.selectSettings (1); update(); };
        // No update() here: copying leaves the active index as it was, so the labels stay right.
        copyButton.onClick = [this] { processor.copySettingsToOther(); };

        // shown starts at -1, so this first call always sets the toggles and the copy text.
        update();
        startTimer (100);
    }

    void ComparisonBar::update()
    {
        const auto active = processor.getActiveSettings();
        // The early return keeps the 100 ms tick from resetting the text and tooltip when nothing
        // has changed.
        if (active == shown)
            return;

        shown = active;
        buttonA.setToggleState (active == 0, juce::dontSendNotification);
        buttonB.setToggleState (active == 1, juce::dontSendNotification);
        const auto from = active == 0 ? "A" : "B", to = active == 0 ? "B" : "A";
        // With B active (1) this gives "B→A" and the tooltip "Copies settings B over settings A".
        copyButton.setButtonText (juce::String (from) + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")) + to);
        copyButton.setTooltip (juce::String ("Copies settings ") + from + " over settings " + to);
    }

    juce::String ComparisonBar::getCopyButtonLabel()
    {
        // Uses the same font and the same 2-pixel side inset as SmallText::drawButtonText, so the
        // label returned is the one drawn.
        const auto font = smallText.getTextButtonFont (copyButton, copyButton.getHeight());
        return SmallText::fitting (copyButton.getButtonText(), font, copyButton.getLocalBounds().reduced (2, 0).getWidth());
    }

    void ComparisonBar::resized()
    {
        // Two joined halves for the choice, the copy button apart; widths in proportion to the design's 78.
        const auto w = (float) getWidth() / 78.0f;
        const auto h = getHeight();
        // At a width of 156, w is 2: A spans 0–40, B spans 40–80, and copy spans 88–156, leaving a
        // gap of 4 design units.
        buttonA.setBounds (0, 0, juce::roundToInt (20 * w), h);
        buttonB.setBounds (juce::roundToInt (20 * w), 0, juce::roundToInt (20 * w), h);
        copyButton.setBounds (juce::roundToInt (44 * w), 0, getWidth() - juce::roundToInt (44 * w), h);
    }
} // namespace kelvo
