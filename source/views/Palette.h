/*
 * Gathers the window's colours as named `inline constexpr` ARGB words, so every file that includes
 * this header shares one definition of each, and a view builds a `juce::Colour` from a name when
 * it paints. Many names are aliases of earlier ones rather than values of their own. Changing a
 * base colour such as `gridMajor`, `border`, `secondaryText` or `accent` therefore also changes
 * every role defined from it. An alias must come after the constant it names, because a constexpr
 * initialiser can only use what is already declared. The nested `presetBar` and `player`
 * namespaces reuse short names, and inside them a local name hides the outer name with the same
 * spelling.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** The one palette of the window, as 32-bit ARGB values: the editor, the curve editor and the shape plot, the
    preset bar and the standalone player's theme all take their colours from here. */
namespace kelvo::palette
{
    inline constexpr juce::uint32 background = 0xff14181f;
    inline constexpr juce::uint32 gridMajor = 0xff2b3240;
    inline constexpr juce::uint32 gridMinor = 0xff202632;
    inline constexpr juce::uint32 border = 0xff3a4454;
    inline constexpr juce::uint32 accent = 0xff7cc7ff;
    inline constexpr juce::uint32 secondaryText = 0xff8aa0c5;

    // Curve editor details.
    inline constexpr juce::uint32 handleLine = 0xff54647c;
    inline constexpr juce::uint32 handleDot = 0xff8aa0c5;
    inline constexpr juce::uint32 handleDotActive = 0xffb8d6ff;
    inline constexpr juce::uint32 node = 0xffe7f0ff;
    inline constexpr juce::uint32 nodeActive = 0xffffffff;
    inline constexpr juce::uint32 liveHalo = 0x667cc7ff;
    inline constexpr juce::uint32 hint = 0xff606a7a;
    inline constexpr juce::uint32 tooltipFill = 0xcc0f141c;
    inline constexpr juce::uint32 tooltipText = 0xffffffff;

    // The window around the views: background, panels, controls.
    inline constexpr juce::uint32 backgroundTop = 0xff1a1f26;
    inline constexpr juce::uint32 backgroundBottom = 0xff0f1318;
    // Panels share the plot background and heading lines share the major grid colour, so both
    // roles follow any change to those base values.
    inline constexpr juce::uint32 panel = background;
    inline constexpr juce::uint32 headingLine = gridMajor;
    inline constexpr juce::uint32 labelText = secondaryText;
    inline constexpr juce::uint32 warm = 0xffff9966;
    inline constexpr juce::uint32 warmThumb = 0xffffe7d0;
    inline constexpr juce::uint32 coolThumb = 0xffe7f0ff;
    inline constexpr juce::uint32 delayTrack = 0xff7cffcc;
    inline constexpr juce::uint32 delayThumb = 0xffe7fff0;
    inline constexpr juce::uint32 delayLabel = 0xff8ac5a0;
    inline constexpr juce::uint32 boxBackground = 0xff262c36;
    inline constexpr juce::uint32 boxText = 0xffe7f0ff;
    inline constexpr juce::uint32 tickDisabled = 0xff4a5568;
    inline constexpr juce::uint32 resetButton = border;
    inline constexpr juce::uint32 randomizeButton = 0xff4a5568;
    inline constexpr juce::uint32 randomizeText = 0xffffcc66;
    inline constexpr juce::uint32 optionsButton = 0xff2a3444;
    inline constexpr juce::uint32 optionsText = 0xff8899aa;
    inline constexpr juce::uint32 tabButton = 0xff3a4555;
    inline constexpr juce::uint32 tabTextOff = 0xffaabbcc;
    // Selected tab text reuses `backgroundTop`, declared above, so it follows the top colour of
    // the window gradient.
    inline constexpr juce::uint32 tabTextOn = backgroundTop;

    // The Randomize options panel.
    inline constexpr juce::uint32 panelFill = 0xff1c2230;
    inline constexpr juce::uint32 panelOutline = 0xff4a5565;
    inline constexpr juce::uint32 panelHeader = 0xff252d3a;
    inline constexpr juce::uint32 panelHeading = 0xff6090b0;
    inline constexpr juce::uint32 panelRule = 0xff2a3545;
    inline constexpr juce::uint32 panelText = 0xffd0d8e0;
    inline constexpr juce::uint32 closeButton = 0xff4a3535;
    inline constexpr juce::uint32 closeText = 0xffdddddd;

    // The preset bar.
    namespace presetBar
    {
        // Declaring `background` here hides `palette::background` for the rest of this namespace;
        // within `presetBar` the name now follows `backgroundBottom`.
        inline constexpr juce::uint32 background = backgroundBottom;
        inline constexpr juce::uint32 topLine = gridMajor;
        inline constexpr juce::uint32 arrow = 0xff5a6a7a;
        // `presetBar` declares no `accent`, so this name resolves to `palette::accent`.
        inline constexpr juce::uint32 arrowHovered = accent;
        inline constexpr juce::uint32 label = 0xff6a7a8a;
        inline constexpr juce::uint32 disc = 0xff1a2530;
        inline constexpr juce::uint32 discHovered = 0xff2a3a4a;
        inline constexpr juce::uint32 discSelected = 0xff3a4a5a;
        inline constexpr juce::uint32 ringFilled = 0xff5a7a9a;
        // `presetBar` declares no `border` either, so the empty ring follows `palette::border`.
        inline constexpr juce::uint32 ringEmpty = border;
        inline constexpr juce::uint32 plusSign = 0xff4a5a6a;
        inline constexpr juce::uint32 gear = tabTextOff;
        inline constexpr juce::uint32 gearHovered = 0xffffffff;
        // Here `disc` resolves to `presetBar::disc` above, so the gear hub follows the idle disc
        // colour.
        inline constexpr juce::uint32 gearHub = disc;
        inline constexpr juce::uint32 preview = 0xffaaccee;
    } // namespace presetBar

    // The standalone player strip (handed to its theme by the editor).
    namespace player
    {
        inline constexpr juce::uint32 background = 0xff121518;
        // From this line on, `border` inside `player` means this value, not `palette::border`.
        inline constexpr juce::uint32 border = 0xff2a3038;
        inline constexpr juce::uint32 waveformBackground = 0xff202830;
        inline constexpr juce::uint32 waveformFill = 0xccff9966;
        inline constexpr juce::uint32 waveformFillBottom = 0x99ff6633;
        // `player` does not redeclare `randomizeText`, so the playhead follows the Randomize
        // button's text colour.
        inline constexpr juce::uint32 playhead = randomizeText;
        inline constexpr juce::uint32 playheadGlow = 0x80ffcc66;
        // This hides `palette::accent` for the later lines of `player` and follows `warm`.
        inline constexpr juce::uint32 accent = warm;
        inline constexpr juce::uint32 dragHighlight = 0x4dff9966;
        inline constexpr juce::uint32 playingHighlight = 0x1aff9966;
        inline constexpr juce::uint32 dimText = 0xff808890;
        inline constexpr juce::uint32 errorText = 0xffff3020;
    } // namespace player
} // namespace kelvo::palette
