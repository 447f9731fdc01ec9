/*
 * Places every control of the editor as fixed rectangles in design units and gives the scale that
 * maps them to a window. compute() lays out four regions from constant sums. The top bar runs
 * leftward from the right edge. The right area starts below the tab row. An optional 100-unit
 * player strip at the bottom shortens the right area. The left column is stacked downward, each
 * row's y taken from the one above, so resizing one row moves every row below it. scaleFor,
 * designAreaIn and sizeToFit turn a window or screen size into a uniform scale, a centred
 * letterboxed area, or a window size clamped to the min and max limits.
 */
#include "editor/EditorLayout.h"

namespace kelvo
{
    EditorLayout EditorLayout::compute (bool withPlayer)
    {
        // The constants are written as the sums they stand for.
        constexpr auto W = designWidth, H = designHeight;
        using R = juce::Rectangle<int>;

        EditorLayout l;
        // P is the player strip's height. Without a player it is 0, so the curve editor, the
        // preset bar and the shaper reach down to the bottom edge.
        const auto P = withPlayer ? 100 : 0;

        // Top bar, built leftwards from the right edge.
        l.curveResetButton = R (W - 8 - 55, 12, 55, 31);
        // The reset button starts at W-63, and the preset box ends at W-73, leaving a 10-unit gap
        // between them.
        l.curvePresetBox = R (W - 18 - 100 - 55, 12, 100, 31);
        l.versionLink = R (145, 28, 90, 14); // centred on x = 190, room for the text at its smallest-size floor
        l.standaloneOptionsButton = R (160, 5, 60, 20);
        l.comparisonBar = R (74, 15, 78, 25);

        // Each label-and-slider pair is 60+90 wide. The output-gain pair ends at W-195, 22 units
        // left of the preset box at W-173.
        const auto x0 = W - 40 - 60 - 90 - 100 - 55;
        // Each pair further left steps back 162, that is 12 gap + 150.
        const auto x1 = x0 - (12 + 60 + 90);
        const auto x2 = x1 - (12 + 60 + 90);
        l.outputGainLabel = R (x0, 15, 60, 25);
        l.outputGainSlider = R (x0 + 60, 15, 90, 25);
        l.dryWetLabel = R (x1, 15, 60, 25);
        l.dryWetSlider = R (x1 + 60, 15, 90, 25);
        l.triggerDelayLabel = R (x2, 15, 60, 25);
        l.triggerDelaySlider = R (x2 + 60, 15, 90, 25);

        // The tab row sits 60 to 82 down. T = 92 puts the right area 10 units below it.
        l.mainTabButton = R (240 + 10, 55 + 5, 70, 22);
        l.distortionTabButton = R (240 + 10 + 5 + 70, 55 + 5, 70, 22);

        // Right area.
        const auto T = 55 + 22 + 15;
        const auto rightX = 240;
        const auto rightW = W - 240;

        if (withPlayer)
            l.audioPlayer = R (0, H - P, W, P);

        l.curvePresetBar = R (rightX, H - P - 65, rightW, 65);
        // The curve editor ends at H-P-75, 10 units above the 65-unit preset bar at H-P-65.
        l.curveEditor = R (rightX, T, rightW, H - P - 10 - T - 65);

        const auto Hs = H - 100 - P - 15 - T;
        l.distortionShaper = R (rightX, T, rightW, Hs);

        // B = H-P-110, so the label row (18) and the knobs (65) end at H-P-27, above the player
        // strip or the bottom edge.
        const auto B = T + Hs + 5;
        // Centres the 28-unit box on the 65-unit knobs: (65-28)/2 is 18 in integer division.
        l.shapeModeBox = R (240 + 15, B + 18 + (65 - 28) / 2, 140, 28);

        for (int k = 0; k < 4; ++k)
        {
            // The knobs start at x = 415, 495, 575 and 655; each is 65 wide with a 15-unit gap.
            const auto xk = 240 + 15 + 140 + 20 + k * (15 + 65);
            l.shapeLabels[(size_t) k] = R (xk, B, 65, 18);
            l.shapeKnobs[(size_t) k] = R (xk, B + 18, 65, 65);
        }

        // This gives 735, 15 units past the last knob's end at 720. The quality box takes the
        // shape box's y so the two boxes line up.
        const auto xq = 240 + 15 + 140 + 20 + 4 * (15 + 65);
        l.qualityLabel = R (xq, B, 120, 18);
        l.qualityBox = R (xq, l.shapeModeBox.getY(), 120, 28);

        // Left column, built downwards from the first heading.
        const auto L = 240 - 20;
        const auto N = L / 2;
        const auto Q = (N - 75) / 2;
        const auto R0 = 10 + Q;
        const auto O = 10 + N;

        const auto yE = 55 + 8;
        l.envelopeHeadingY = yE;
        l.detectorModeLabel = R (10, yE + 22, 100, 18);

        const auto y1 = yE + 22 + 18;
        l.detectorModeBox = R (10 + 5, y1, 100 - 10, 26);
        l.sidechainToggle = R (100 + 2 * 10, y1, L - 100 - 15, 26);

        const auto y2 = y1 + 26 + 10;
        l.attackLabel = R (10, y2, N, 18);
        l.releaseLabel = R (O, y2, N, 18);

        const auto y3 = y2 + 18;
        l.attackSlider = R (R0, y3, 75, 75);
        l.releaseSlider = R (O + Q, y3, 75, 75);

        // Tracing the rows: yE 63, y1 103, y2 139, y3 157, then yI = 157+75+30 = 262. The later
        // sections repeat the same 75-unit knob plus 30-unit spacing.
        const auto yI = y3 + 10 + 20 + 75;
        l.inputRangeHeadingY = yI;

        const auto y4 = yI + 22;
        l.inputMinLabel = R (10, y4, N, 18);
        l.inputMaxLabel = R (O, y4, N, 18);

        const auto y5 = y4 + 18;
        l.inputMinSlider = R (R0, y5, 75, 75);
        l.inputMaxSlider = R (O + Q, y5, 75, 75);

        const auto yD = y5 + 20 + 10 + 75;
        l.driveHeadingY = yD;

        const auto y6 = yD + 22;
        l.driveModeBox = R (10 + 5, y6, L - 10, 26);

        const auto y7 = y6 + 26 + 10;
        l.driveMinLabel = R (10, y7, N, 18);
        l.driveMaxLabel = R (O, y7, N, 18);

        const auto y8 = y7 + 18;
        l.driveMinSlider = R (R0, y8, 75, 75);
        l.driveMaxSlider = R (O + Q, y8, 75, 75);

        const auto y9 = y8 + 10 + 20 + 75;
        // Wb = 182 is shared by reset and randomize. U = (int) 100.1 = 100, so randomize gets 82
        // at x 115, and the options button at 202 ends at 230, the column's edge.
        const auto Wb = L - 2 * 5 - 28;
        const auto U = (int) ((float) Wb * 0.55f);
        l.resetAllButton = R (10, y9, U, 26);
        l.randomizeButton = R (10 + U + 5, y9, Wb - U, 26);
        l.randomOptionsButton = R (10 + Wb + 2 * 5, y9, 28, 26);

        // Output section: between the button row and the player strip.
        const auto yO = y9 + 26 + 6;
        l.outputHeadingY = yO;
        l.autoGainToggle = R (10 + L - 95, yO, 95, 17);

        const auto yA = yO + 22;
        l.lookaheadLabel = R (10, yA, 70, 20);
        l.lookaheadSlider = R (10 + 70, yA, L - 70, 20);

        const auto yB = yA + 20 + 2;
        l.limiterToggle = R (10, yB, 80, 20);
        // Two 8-unit meters are stacked in the 20-unit limiter row, at +1 and +11, with 2 units
        // between them.
        l.outputMeter = R (10 + 85, yB + 1, L - 85, 8);
        l.gainReductionMeter = R (10 + 85, yB + 11, L - 85, 8);

        const auto yC = yB + 20 + 2;
        l.limiterThresholdLabel = R (10, yC, 70, 20);
        l.limiterThresholdSlider = R (10 + 70, yC, L - 70, 20);

        return l;
    }

    float EditorLayout::scaleFor (int width, int height) noexcept
    {
        // The smaller ratio wins, so the whole design fits. A window twice the design's width but
        // of equal height gives a scale of 1.
        return std::min ((float) width / (float) designWidth, (float) height / (float) designHeight);
    }

    juce::Rectangle<int> EditorLayout::designAreaIn (int width, int height) noexcept
    {
        const auto s = scaleFor (width, height);
        const auto w = juce::roundToInt ((float) designWidth * s), h = juce::roundToInt ((float) designHeight * s);
        // The leftover space is split evenly on both sides. Integer division puts an odd pixel on
        // the right or bottom.
        return { (width - w) / 2, (height - h) / 2, w, h };
    }

    juce::Rectangle<int> EditorLayout::sizeToFit (juce::Rectangle<int> wanted, juce::Point<int> around,
                                                  juce::Rectangle<int> workArea) noexcept
    {
        // The scale is the smaller of two: what the wanted size allows, and what the work area's
        // size less around's coordinates allows. That scale is then clamped to the min and max
        // widths over the design width. The 1e-3 keeps a product that should be exact, such as
        // 799.9999, from truncating to 799, and the max() calls keep the minimum size.
        const auto s = juce::jlimit ((float) minWidth / (float) designWidth, (float) maxWidth / (float) designWidth,
                                     std::min (scaleFor (wanted.getWidth(), wanted.getHeight()),
                                               scaleFor (workArea.getWidth() - around.x, workArea.getHeight() - around.y)));
        // Rounded down, so that the window never comes out a pixel larger than the room it was fitted to.
        return { std::max (minWidth, (int) ((float) designWidth * s + 1.0e-3f)),
                 std::max (minHeight, (int) ((float) designHeight * s + 1.0e-3f)) };
    }
} // namespace kelvo
