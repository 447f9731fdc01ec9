#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kelvo
{
    /** Where every control and view of the plug-in window goes, at the design size 900 x 820.

        The window never lays itself out again at another size: it scales this design as a whole (fonts, text
        boxes and the player strip with it). A standalone player takes a strip at the bottom; everything on the
        right moves up by its height, the left column stays. */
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
        juce::Rectangle<int> standaloneOptionsButton; // the standalone app's menu, above the version link
        juce::Rectangle<int> comparisonBar;           // A, B and the copy between them, right of the title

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

        // The output section under the button row: lookahead, limiter switch, the output level and the limiter's
        // gain reduction, the limiter's threshold.
        juce::Rectangle<int> lookaheadLabel, lookaheadSlider, limiterToggle, outputMeter, gainReductionMeter;
        juce::Rectangle<int> limiterThresholdLabel, limiterThresholdSlider;
        juce::Rectangle<int> autoGainToggle; // on the section's heading, right of its name

        /** The design layout, with or without the player strip. Any thread. */
        static EditorLayout compute (bool withPlayer);

        /** The factor that fits the design into a window of the given size: the smaller of the two axes' factors,
            so a size a host imposes off the aspect ratio shows the whole design, with background around it. */
        static float scaleFor (int width, int height) noexcept;

        /** Where the scaled design sits in a window of the given size: centred, whole pixels. */
        static juce::Rectangle<int> designAreaIn (int width, int height) noexcept;

        /** The window size, at the design's aspect ratio, for a window that adds `around` to it (a frame, a title
            bar) and must fit in `workArea` (a screen's area without its panels): `wanted` where it fits, else as
            large as fits, never below the smallest size. Any thread. */
        static juce::Rectangle<int> sizeToFit (juce::Rectangle<int> wanted, juce::Point<int> around,
                                               juce::Rectangle<int> workArea) noexcept;
    };
} // namespace kelvo
