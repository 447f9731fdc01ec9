/*
 * Converts between text and doubles for the render tool. parseNumber accepts only one finite plain
 * decimal. formatNumber prints whole values as integers and other values with up to six decimals,
 * with trailing zeros cut.
 */
#include "NumberText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kelvo::render
{
    bool parseNumber (const juce::String& text, double& result)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return false;

        const auto utf8 = trimmed.toStdString();
        char* end = nullptr;
        errno = 0;
        const auto value = std::strtod (utf8.c_str(), &end);

        // The parse must consume the whole trimmed text, so "3x" stops at 'x' and fails. Overflow
        // (ERANGE) also fails, and so does any infinite or NaN result.
        if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
            return false;

        // strtod also reads hexadecimal and "nan"/"inf"; only plain decimal numbers are meant here.
        if (trimmed.containsAnyOf ("xXnN"))
            return false;

        result = value;
        return true;
    }

    juce::String formatNumber (double value)
    {
        // Whole values under a billion in magnitude print without a point, so -24.0 gives "-24"
        // and 2000.0 gives "2000".
        if (value == std::floor (value) && std::abs (value) < 1.0e9)
            return juce::String ((juce::int64) value);

        auto text = juce::String (value, 6);

        // For example, 0.5 formats as "0.500000" and loses its five trailing zeros to become
        // "0.5". The containsChar test keeps zeros that lie before any decimal point.
        while (text.containsChar ('.') && text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);

        return text;
    }
} // namespace kelvo::render
