/*
 * Editing helpers for the transfer curve in normalised 0..1 units. snapToGrid and arrowKeyStep
 * turn positions into dB and drive through CurveScales and back. moveCurveNode asks
 * allowedNodePosition for a legal place, then carries the handles along and cleans the list.
 * parseTypedValue checks typed text by hand before converting it.
 */
#include "CurveEditing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kelvo
{
    namespace
    {
        // The multiple of `step` nearest v within [lo, hi], or the nearer end if there is none.
        float snapWithin (float v, float step, float lo, float hi) noexcept
        {
            // The 1e-4 slack lets an end that is a multiple only up to rounding still count as
            // one. For example, step 3 over -60..0 gives first -60 and last 0.
            const auto first = std::ceil (lo / step - 1.0e-4f) * step;
            const auto last = std::floor (hi / step + 1.0e-4f) * step;

            // This branch also catches a zero, negative or NaN step. For example, step 1 over
            // 1.2..1.8 gives first 2 and last 1, so the nearer end wins.
            if (! (step > 0.0f) || first > last)
                return v - lo <= hi - v ? lo : hi;

            // For example, v -7 with step 3 gives round(-2.33) = -2, which is -6.
            return std::clamp (std::round (v / step) * step, first, last);
        }

        float clamp01 (float v) noexcept { return std::clamp (v, 0.0f, 1.0f); }
    } // namespace

    float majorDbStep (float rangeDb) noexcept
    {
        return rangeDb > 48.0f ? 12.0f : 6.0f;
    }

    CurvePoint snapToGrid (const CurveScales& s, CurvePoint p) noexcept
    {
        // Only x is snapped in dB, on the minor lines; y snaps to whole drives.
        const auto db = snapWithin (s.dbAt (p.x), minorDbStep (s.maxDb - s.minDb), s.minDb, s.maxDb);
        const auto drive = snapWithin (s.driveAt (p.y), 1.0f, s.lowDrive, s.highDrive);
        return { clamp01 (s.xAt (db)), clamp01 (s.yAt (drive)) };
    }

    CurvePoint arrowKeyStep (const CurveScales& s, bool fine) noexcept
    {
        const auto range = s.maxDb - s.minDb;
        const auto scale = fine ? 0.1f : 1.0f;
        // For example, a range of 60 dB has a major step of 12 and a minor step of 6, so x moves
        // 6/60 = 0.1, or 0.01 when fine. A zero range gives no sideways step.
        return { range > 0.0f ? scale * minorDbStep (range) / range : 0.0f, scale * 0.1f };
    }

    CurvePoint allowedNodePosition (const CurveNodes& nodes, size_t index, CurvePoint wanted) noexcept
    {
        const auto n = nodes.size();

        if (index >= n)
            return wanted;

        // NaN reads as 0, as cleaning reads it.
        const auto y = wanted.y > 0.0f ? std::min (wanted.y, 1.0f) : 0.0f;

        if (index == 0 || index == n - 1)
            return { nodes[index].x, y };

        // If the neighbours are closer than twice the spacing, hi falls below lo and the max below
        // makes lo win.
        const auto lo = nodes[index - 1].x + minCurveNodeSpacing;
        const auto hi = nodes[index + 1].x - minCurveNodeSpacing;
        // Written so that a NaN x also ends at lo.
        const auto x = wanted.x > lo ? wanted.x : lo;
        return { std::max (lo, std::min (hi, x)), y };
    }

    bool moveCurveNode (CurveNodes& nodes, size_t index, CurvePoint wanted)
    {
        if (index >= nodes.size())
            return false;

        const auto to = allowedNodePosition (nodes, index, wanted);
        auto& node = nodes[index];
        const auto dx = to.x - node.x, dy = to.y - node.y;

        if (dx == 0.0f && dy == 0.0f)
            return false;

        node.x = to.x;
        node.y = to.y;

        // The end nodes' outer handles are not part of the curve and stay put.
        if (index > 0)
        {
            // The first node has no in-handle to carry, and the last node has no out-handle.
            node.inX = clamp01 (node.inX + dx);
            node.inY = clamp01 (node.inY + dy);
        }

        if (index + 1 < nodes.size())
        {
            node.outX = clamp01 (node.outX + dx);
            node.outY = clamp01 (node.outY + dy);
        }

        // The node is written before the list is cleaned, so the cleaning sees its new place.
        normaliseCurveNodes (nodes);
        return true;
    }

    std::optional<float> parseTypedValue (const juce::String& text, const juce::String& unit)
    {
        // The Unicode minus becomes '-' before the sign check below.
        auto t = text.replace (juce::String::fromUTF8 ("\xe2\x88\x92"), "-").trim();

        if (unit.isNotEmpty() && t.endsWithIgnoreCase (unit))
            t = t.dropLastCharacters (unit.length()).trimEnd();

        // Only plain decimal notation: no "inf", "nan", hex or thousands separators.
        const auto s = t.toStdString();
        size_t i = 0;

        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;

        // Digits before and after the point are counted together, so "5." and ".5" pass but a lone
        // "." does not.
        size_t digits = 0;

        for (; i < s.size() && std::isdigit ((unsigned char) s[i]); ++i)
            ++digits;

        if (i < s.size() && s[i] == '.')
            for (++i; i < s.size() && std::isdigit ((unsigned char) s[i]); ++i)
                ++digits;

        if (digits == 0)
            return std::nullopt;

        if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
        {
            ++i;

            if (i < s.size() && (s[i] == '-' || s[i] == '+'))
                ++i;

            size_t exponentDigits = 0;

            for (; i < s.size() && std::isdigit ((unsigned char) s[i]); ++i)
                ++exponentDigits;

            // An 'e' with no exponent digits, such as "3e", is rejected.
            if (exponentDigits == 0)
                return std::nullopt;
        }

        if (i != s.size())
            return std::nullopt;

        // The text has been checked to be plain decimal, so strtod reads all of it.
        const auto value = std::strtod (s.c_str(), nullptr);

        // Checked as a double, so "1e39" is rejected here instead of becoming an infinite float.
        if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
            return std::nullopt;

        return (float) value;
    }
} // namespace kelvo
