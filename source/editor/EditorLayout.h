#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kelvo
{
    /** Where every control and view of the plug-in window goes at one window size.

        The design size is 900 x 820. At another width every layout constant k becomes (int) (k * width / 900),
        each truncated on its own before any sum, so the window scales without drifting. A standalone player
        takes a strip at the bottom; everything on the right moves up by its height, the left column stays. */
    struct EditorLayout
    {
        static constexpr int designWidth = 900;
        static constexpr int designHeight = 820;
        static constexpr int minWidth = 450, minHeight = 410;
        static constexpr int maxWidth = 1800, maxHeight = 1640;

        // Top bar.
        juce::Rectangle<int> curveResetButton, curvePresetBox, versionLink;
        juce::Rectangle<int> outputGainLabel, outputGainSlider, dryWetLabel, dryWetSlider;
        juce::Rectangle<int> triggerDelayLabel, triggerDelaySlider, mainTabButton, distortionTabButton;

        // Right area.
        juce::Rectangle<int> audioPlayer, curvePresetBar, curveEditor, distortionShaper, shapeModeBox;
        std::array<juce::Rectangle<int>, 4> shapeLabels, shapeKnobs; // shape, bias, bit depth, fold
        juce::Rectangle<int> qualityLabel, qualityBox; // right of the knobs, on the Distortion page

        // Left column.
        int envelopeHeadingY = 0, inputRangeHeadingY = 0, driveHeadingY = 0, outputHeadingY = 0;
        juce::Rectangle<int> detectorModeLabel, detectorModeBox, sidechainToggle;
        juce::Rectangle<int> attackLabel, releaseLabel, attackSlider, releaseSlider;
        juce::Rectangle<int> inputMinLabel, inputMaxLabel, inputMinSlider, inputMaxSlider;
        juce::Rectangle<int> driveModeBox, driveMinLabel, driveMaxLabel, driveMinSlider, driveMaxSlider;
        juce::Rectangle<int> resetAllButton, randomizeButton, randomOptionsButton;

        // The output section under the button row: lookahead, limiter switch and threshold.
        juce::Rectangle<int> lookaheadLabel, lookaheadSlider, limiterToggle, limiterThresholdSlider;

        /** The layout of a window of the given size, with or without the player strip. Any thread. */
        static EditorLayout compute (int width, int height, bool withPlayer);
    };

    /** One layout constant at a window width: (int) (k * width / 900), truncated toward zero. Any thread. */
    int scaledLayoutConstant (float k, int width) noexcept;
} // namespace kelvo
