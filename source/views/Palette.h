#pragma once

#include <juce_graphics/juce_graphics.h>

/** The dark palette shared by the curve editor and the shape plot, as 32-bit ARGB values. */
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
} // namespace kelvo::palette
