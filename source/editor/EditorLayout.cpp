#include "editor/EditorLayout.h"

namespace kelvo
{
    int scaledLayoutConstant (float k, int width) noexcept
    {
        const auto s = (float) width / (float) EditorLayout::designWidth;
        return (int) (k * s);
    }

    EditorLayout EditorLayout::compute (int W, int H, bool withPlayer)
    {
        auto S = [W] (float k) { return scaledLayoutConstant (k, W); };
        using R = juce::Rectangle<int>;

        EditorLayout l;
        const auto P = withPlayer ? S (100) : 0;

        // Top bar, built leftwards from the right edge.
        l.curveResetButton = R (W - S (8) - S (55), S (12), S (55), S (31));
        l.curvePresetBox = R (W - S (18) - S (100) - S (55), S (12), S (100), S (31));
        l.versionLink = R (S (155), S (28), S (70), S (14));

        const auto x0 = W - S (40) - S (60) - S (90) - S (100) - S (55);
        const auto x1 = x0 - (S (12) + S (60) + S (90));
        const auto x2 = x1 - (S (12) + S (60) + S (90));
        l.outputGainLabel = R (x0, S (15), S (60), S (25));
        l.outputGainSlider = R (x0 + S (60), S (15), S (90), S (25));
        l.dryWetLabel = R (x1, S (15), S (60), S (25));
        l.dryWetSlider = R (x1 + S (60), S (15), S (90), S (25));
        l.triggerDelayLabel = R (x2, S (15), S (60), S (25));
        l.triggerDelaySlider = R (x2 + S (60), S (15), S (90), S (25));

        l.mainTabButton = R (S (240) + S (10), S (55) + S (5), S (70), S (22));
        l.distortionTabButton = R (S (240) + S (10) + S (5) + S (70), S (55) + S (5), S (70), S (22));

        // Right area.
        const auto T = S (55) + S (22) + S (15);
        const auto rightX = S (240);
        const auto rightW = W - S (240);

        if (withPlayer)
            l.audioPlayer = R (0, H - P, W, P);

        l.curvePresetBar = R (rightX, H - P - S (65), rightW, S (65));
        l.curveEditor = R (rightX, T, rightW, H - P - S (10) - T - S (65));

        const auto Hs = H - S (100) - P - S (15) - T;
        l.distortionShaper = R (rightX, T, rightW, Hs);

        const auto B = T + Hs + S (5);
        l.shapeModeBox = R (S (240) + S (15), B + S (18) + (S (65) - S (28)) / 2, S (140), S (28));

        for (int k = 0; k < 4; ++k)
        {
            const auto xk = S (240) + S (15) + S (140) + S (20) + k * (S (15) + S (65));
            l.shapeLabels[(size_t) k] = R (xk, B, S (65), S (18));
            l.shapeKnobs[(size_t) k] = R (xk, B + S (18), S (65), S (65));
        }

        const auto xq = S (240) + S (15) + S (140) + S (20) + 4 * (S (15) + S (65));
        l.qualityLabel = R (xq, B, S (120), S (18));
        l.qualityBox = R (xq, l.shapeModeBox.getY(), S (120), S (28));

        // Left column, built downwards from the first heading.
        const auto L = S (240) - S (20);
        const auto N = L / 2;
        const auto Q = (N - S (75)) / 2;
        const auto R0 = S (10) + Q;
        const auto O = S (10) + N;

        const auto yE = S (55) + S (8);
        l.envelopeHeadingY = yE;
        l.detectorModeLabel = R (S (10), yE + S (22), S (100), S (18));

        const auto y1 = yE + S (22) + S (18);
        l.detectorModeBox = R (S (10) + S (5), y1, S (100) - S (10), S (26));
        l.sidechainToggle = R (S (100) + 2 * S (10), y1, L - S (100) - S (15), S (26));

        const auto y2 = y1 + S (26) + S (10);
        l.attackLabel = R (S (10), y2, N, S (18));
        l.releaseLabel = R (O, y2, N, S (18));

        const auto y3 = y2 + S (18);
        l.attackSlider = R (R0, y3, S (75), S (75));
        l.releaseSlider = R (O + Q, y3, S (75), S (75));

        const auto yI = y3 + S (10) + S (20) + S (75);
        l.inputRangeHeadingY = yI;

        const auto y4 = yI + S (22);
        l.inputMinLabel = R (S (10), y4, N, S (18));
        l.inputMaxLabel = R (O, y4, N, S (18));

        const auto y5 = y4 + S (18);
        l.inputMinSlider = R (R0, y5, S (75), S (75));
        l.inputMaxSlider = R (O + Q, y5, S (75), S (75));

        const auto yD = y5 + S (20) + S (10) + S (75);
        l.driveHeadingY = yD;

        const auto y6 = yD + S (22);
        l.driveModeBox = R (S (10) + S (5), y6, L - S (10), S (26));

        const auto y7 = y6 + S (26) + S (10);
        l.driveMinLabel = R (S (10), y7, N, S (18));
        l.driveMaxLabel = R (O, y7, N, S (18));

        const auto y8 = y7 + S (18);
        l.driveMinSlider = R (R0, y8, S (75), S (75));
        l.driveMaxSlider = R (O + Q, y8, S (75), S (75));

        const auto y9 = y8 + S (10) + S (20) + S (75);
        const auto Wb = L - 2 * S (5) - S (28);
        const auto U = (int) ((float) Wb * 0.55f);
        l.resetAllButton = R (S (10), y9, U, S (26));
        l.randomizeButton = R (S (10) + U + S (5), y9, Wb - U, S (26));
        l.randomOptionsButton = R (S (10) + Wb + 2 * S (5), y9, S (28), S (26));

        // Output section: fits above the player strip at every size (78 design units below the row).
        const auto yO = y9 + S (26) + S (12);
        l.outputHeadingY = yO;

        const auto yA = yO + S (22);
        l.lookaheadLabel = R (S (10), yA, S (70), S (24));
        l.lookaheadSlider = R (S (10) + S (70), yA, L - S (70), S (24));

        const auto yB = yA + S (24) + S (6);
        l.limiterToggle = R (S (10), yB, S (70), S (24));
        l.limiterThresholdSlider = R (S (10) + S (70), yB, L - S (70), S (24));

        return l;
    }
} // namespace kelvo
