#pragma once

#include <juce_core/juce_core.h>

namespace kelvo::render
{
    /** Strict number parsing: the whole text (surrounding blanks allowed) must be one finite number.
        juce::String::getDoubleValue would read "3x" as 3 and "x" as 0, which hides typos. Any thread. */
    bool parseNumber (const juce::String& text, double& result);

    /** A number as short as it reads unambiguously: 3, -24, 0.5, 2000. Any thread. */
    juce::String formatNumber (double value);
} // namespace kelvo::render
