/*
 * Builds the host parameters with their ranges, defaults and text conversions, in an order that
 * becomes the host's parameter order. Every float range is wrapped so that a value that is not a
 * number maps to the parameter's default. The finite* readers clamp stored values to their ranges
 * and fall back to defaults, for the audio and the texts alike. Once the value tree state holds
 * the layout, ParameterRefs resolves each ID to a typed pointer. Its snapshot packs all 21 stored
 * values bit for bit, so two snapshots can be compared to detect a change.
 */
#include "Parameters.h"
#include "ParameterIds.h"

namespace kelvo
{
    // Built once on first call as a function-local static. The order gives the shape index, so its
    // ten names match numShapes, and Custom Curve sits at customCurveShape (9).
    const juce::StringArray& getShapeNames()
    {
        static const juce::StringArray names { "Tanh (Warm)", "Atan (Soft)", "Soft Clip", "Hard Clip", "Square Wave",
                                               "Sine Folder", "Bit Crush", "Asymmetric", "Exponential", "Custom Curve" };
        return names;
    }

    // The layout gives the Quality choice index 0 as its default.
    const juce::StringArray& getQualityNames()
    {
        static const juce::StringArray names { "Standard", "High" };
        return names;
    }

    namespace text
    {
        // juce::String (value, decimals) writes exactly that many decimals, so 10.0f with 1 and "
        // ms" gives "10.0 ms".
        juce::String fixed (float value, int decimals, const juce::String& suffix)
        {
            return juce::String (value, decimals) + suffix;
        }

        juce::String percent (float shape)
        {
            // Truncated, not rounded: 0.29f * 100 shows 28 %, as single-precision products of 0.01 do.
            return juce::String (static_cast<int> (shape * 100.0f)) + " %";
        }

        // Only digits, signs, points and exponent letters are kept before parsing, so "50 %"
        // becomes "50" and yields 0.5. Text with none of those characters parses to 0.
        float fromPercent (const juce::String& t)
        {
            return t.retainCharacters ("0123456789.-+eE").getFloatValue() / 100.0f;
        }

        // True for "on" anywhere in the text in any case, such as "On" or "ON", or for exactly
        // "1". Any other text, such as "Off" or "0", is false.
        bool parseSwitch (const juce::String& t)
        {
            return t.containsIgnoreCase ("on") || t == "1";
        }
    } // namespace text

    namespace
    {
        using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

        // Version 0 unless one is given. The limiter's parameters pass 1, quality passes 2 and
        // autoGain passes 3.
        juce::ParameterID pid (const char* id, int version = 0) { return { id, version }; }

        // The range as given, except that a value that is not a number (a careless host's automation, or
        // text such as "nan") becomes the default: the parameter, its text, the window and the saved state
        // never hold one.
        juce::NormalisableRange<float> defaultWhereNotFinite (juce::NormalisableRange<float> plain, float defaultValue)
        {
            // Called from any thread at once: each call works on its own copy of the plain range.
            auto within = [plain] (float start, float end) {
                // Copies the plain range and sets the start and end that JUCE passes in, so the
                // range's own interval, skew and snapping apply between those bounds.
                auto r = plain;
                r.start = start;
                r.end = end;
                return r;
            };
            // Maps a normalised value to a plain one. A NaN or infinite proportion returns the
            // default directly, so a NaN on Attack gives 10 ms.
            auto from = [within, defaultValue] (float start, float end, float proportion) {
                return std::isfinite (proportion) ? within (start, end).convertFrom0to1 (proportion) : defaultValue;
            };
            // A value that is not finite is replaced by the default before normalising, so the
            // result is the default's position within 0..1.
            auto to = [within, defaultValue] (float start, float end, float v) {
                return within (start, end).convertTo0to1 (std::isfinite (v) ? v : defaultValue);
            };
            // A finite value is snapped to the range's legal grid, while a value that is not
            // finite becomes the default unchanged.
            auto snap = [within, defaultValue] (float start, float end, float v) {
                return std::isfinite (v) ? within (start, end).snapToLegalValue (v) : defaultValue;
            };

            // Built with the custom-function constructor, so JUCE reaches the plain range's
            // conversion and snapping only through the three lambdas above.
            juce::NormalisableRange<float> guarded (plain.start, plain.end, std::move (from), std::move (to), std::move (snap));
            // Kept for the readers of the fields (step counts, sliders).
            guarded.interval = plain.interval;
            guarded.skew = plain.skew;
            guarded.symmetricSkew = plain.symmetricSkew;
            return guarded;
        }

        // Every float parameter passes through here, so each one gets the guard against values
        // that are not finite. A text-to-value function is set only when fromText is non-empty;
        // otherwise the attributes keep JUCE's own parsing.
        void addFloat (Layout& layout, const char* id, const juce::String& name, juce::NormalisableRange<float> range,
                       float defaultValue, std::function<juce::String (float, int)> toText, int version = 0,
                       bool automatable = true, std::function<float (const juce::String&)> fromText = {})
        {
            auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (toText)).withAutomatable (automatable);
            if (fromText)
                attributes = attributes.withValueFromStringFunction (std::move (fromText));
            layout.add (std::make_unique<juce::AudioParameterFloat> (pid (id, version), name, defaultWhereNotFinite (range, defaultValue),
                                                                     defaultValue, attributes));
        }

        void addFloat (Layout& layout, const char* id, const juce::String& name, juce::NormalisableRange<float> range,
                       float defaultValue, int decimals, const juce::String& suffix, int version = 0, bool automatable = true)
        {
            // Shows a fixed number of decimals plus a suffix, and ignores the maximum length that
            // JUCE passes as the int.
            auto toText = [decimals, suffix] (float v, int) { return text::fixed (v, decimals, suffix); };
            addFloat (layout, id, name, range, defaultValue, toText, version, automatable);
        }
    } // namespace

    // Compares against the ID string only, so any other ID, including an unknown one, gives 1.
    float textScale (const juce::String& parameterId) noexcept
    {
        return parameterId == ids::distortionShape ? 100.0f : 1.0f;
    }

    // The order of the add calls fixes the order of getParameters(), which the processor uses to
    // index its A/B and undo value arrays. Reordering the calls would misassign those saved
    // values.
    Layout createParameterLayout()
    {
        using Range = juce::NormalisableRange<float>;
        Layout layout;

        // Index 0 is Peak, and the processor treats any index of 1 or more as RMS.
        layout.add (std::make_unique<juce::AudioParameterChoice> (pid (ids::detectorMode), "Detector Mode",
                                                                  juce::StringArray { "Peak", "RMS" }, 0));
        layout.add (std::make_unique<juce::AudioParameterBool> (
            pid (ids::sidechainEnabled), "Sidechain", false,
            juce::AudioParameterBoolAttributes()
                .withStringFromValueFunction ([] (bool on, int) { return juce::String (on ? "On" : "Off"); })
                .withValueFromStringFunction ([] (const juce::String& t) { return text::parseSwitch (t); })));

        // A skew of 0.35 gives the low end of the 0.1 to 2000 ms range more of the control's
        // travel.
        addFloat (layout, ids::attackMs, "Attack", Range (0.1f, 2000.0f, 0.1f, 0.35f), 10.0f, 1, " ms");
        addFloat (layout, ids::releaseMs, "Release", Range (1.0f, 5000.0f, 0.1f, 0.35f), 300.0f, 1, " ms");
        addFloat (layout, ids::inputMinDb, "Input Min", Range (-120.0f, 0.0f, 0.1f, 1.0f), -60.0f, 1, " dB");
        addFloat (layout, ids::inputMaxDb, "Input Max", Range (-120.0f, 0.0f, 0.1f, 1.0f), 0.0f, 1, " dB");

        layout.add (std::make_unique<juce::AudioParameterChoice> (pid (ids::driveMode), "Drive Mode", getShapeNames(), 0));

        // A skew of 0.5 spreads the low drives over more of the control, and the default of 1x
        // sits at the range start.
        addFloat (layout, ids::driveMin, "Min Drive", Range (1.0f, 50.0f, 0.1f, 0.5f), 1.0f, 1, "x");
        addFloat (layout, ids::driveMax, "Max Drive", Range (1.0f, 50.0f, 0.1f, 0.5f), 20.0f, 1, "x");

        // Typed as it shows: "50" or "50 %" is the middle.
        addFloat (layout, ids::distortionShape, "Shape", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.5f,
                  [] (float v, int) { return text::percent (v); }, 0, true, [] (const juce::String& t) { return text::fromPercent (t); });

        // With an empty suffix, the values -1 to 1 show as plain numbers with two decimals, such
        // as "0.00".
        addFloat (layout, ids::distortionBias, "Bias", Range (-1.0f, 1.0f, 0.01f, 1.0f), 0.0f, 2, {});

        // JUCE turns a whole number's value that is not a number into 0, below the range; the audio
        // reads the lowest value then, and so do the texts.
        layout.add (std::make_unique<juce::AudioParameterInt> (
            pid (ids::bitDepth), "Bit Depth", 1, 16, 8,
            juce::AudioParameterIntAttributes().withStringFromValueFunction ([] (int v, int) { return juce::String (juce::jlimit (1, 16, v)) + " bit"; })));
        // jlimit keeps the shown number within 1..8, even for a stored value outside that span.
        layout.add (std::make_unique<juce::AudioParameterInt> (
            pid (ids::foldAmount), "Fold Amount", 1, 8, 1,
            juce::AudioParameterIntAttributes().withStringFromValueFunction ([] (int v, int) { return juce::String (juce::jlimit (1, 8, v)) + "x"; })));

        addFloat (layout, ids::dryWetPct, "Dry/Wet", Range (0.0f, 100.0f, 0.1f, 1.0f), 100.0f, 1, " %");
        addFloat (layout, ids::outputGainDb, "Output Gain", Range (-24.0f, 24.0f, 0.1f, 1.0f), 0.0f, 1, " dB");
        addFloat (layout, ids::lookaheadMs, "Lookahead", Range (0.0f, 500.0f, 0.1f, 0.5f), 0.0f, 1, " ms");
        addFloat (layout, ids::triggerDelaySec, "Trigger Delay", Range (0.0f, 10.0f, 0.001f, 0.5f), 0.0f, 3, " s");

        // This switch is on by default, uses ID version 1 and is hidden from automation.
        layout.add (std::make_unique<juce::AudioParameterBool> (pid (ids::limiterEnabled, 1), "Limiter", true,
                                                                juce::AudioParameterBoolAttributes().withAutomatable (false)));
        // The range stops at -0.1 dB, so the threshold never reaches 0 dB. The trailing 1 and
        // false are the ID version and the automatable flag.
        addFloat (layout, ids::limiterThresholdDb, "Limiter Threshold", Range (-12.0f, -0.1f, 0.1f, 1.0f), -0.1f, 1, " dB", 1, false);

        // Added after the first release: last in the list, so saved automation keeps its indices.
        layout.add (std::make_unique<juce::AudioParameterChoice> (pid (ids::quality, 2), "Quality", getQualityNames(), 0));
        // Its texts are "On" and "Off", parsed back with the same rule as the Sidechain switch.
        layout.add (std::make_unique<juce::AudioParameterBool> (
            pid (ids::autoGain, 3), "Auto Gain", false,
            juce::AudioParameterBoolAttributes()
                .withStringFromValueFunction ([] (bool on, int) { return juce::String (on ? "On" : "Off"); })
                .withValueFromStringFunction ([] (const juce::String& t) { return text::parseSwitch (t); })));

        return layout;
    }

    // A finite value is clamped to 0..1, and NaN or infinity gives the parameter's default, which
    // is already normalised.
    float finiteNormalisedValue (const juce::RangedAudioParameter& p) noexcept
    {
        const auto v = p.getValue();
        return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : p.getDefaultValue();
    }

    // Works in plain units: it clamps to the range's ends, and for a value that is not finite it
    // converts the normalised default back, so Release gives 300 ms.
    float finiteValue (const juce::AudioParameterFloat& p) noexcept
    {
        const auto v = p.get();
        const auto& range = p.getNormalisableRange();
        const juce::RangedAudioParameter& ranged = p;
        return std::isfinite (v) ? juce::jlimit (range.start, range.end, v) : range.convertFrom0to1 (ranged.getDefaultValue());
    }

    // convertFrom0to1 snaps to a legal value.
    int finiteIndex (const juce::RangedAudioParameter& p) noexcept
    {
        // The cast truncates the snapped plain value. For example, a NaN on Bit Depth falls back
        // to the normalised default, which converts to 8.
        return (int) p.convertFrom0to1 (finiteNormalisedValue (p));
    }

    namespace
    {
        // Casts the parameter found under the ID to the expected type. A missing ID or a wrong
        // type yields null, which only jassert reports, in debug builds.
        template <typename Param>
        Param* find (juce::AudioProcessorValueTreeState& state, const char* id)
        {
            auto* p = dynamic_cast<Param*> (state.getParameter (id));
            jassert (p != nullptr);
            return p;
        }
    } // namespace

    // Each pointer is looked up once here, so the value tree state must already hold the full
    // layout when this runs.
    ParameterRefs::ParameterRefs (juce::AudioProcessorValueTreeState& s)
        : detectorMode (find<juce::AudioParameterChoice> (s, ids::detectorMode))
        , sidechainEnabled (find<juce::AudioParameterBool> (s, ids::sidechainEnabled))
        , attackMs (find<juce::AudioParameterFloat> (s, ids::attackMs))
        , releaseMs (find<juce::AudioParameterFloat> (s, ids::releaseMs))
        , inputMinDb (find<juce::AudioParameterFloat> (s, ids::inputMinDb))
        , inputMaxDb (find<juce::AudioParameterFloat> (s, ids::inputMaxDb))
        , driveMode (find<juce::AudioParameterChoice> (s, ids::driveMode))
        , driveMin (find<juce::AudioParameterFloat> (s, ids::driveMin))
        , driveMax (find<juce::AudioParameterFloat> (s, ids::driveMax))
        , distortionShape (find<juce::AudioParameterFloat> (s, ids::distortionShape))
        , distortionBias (find<juce::AudioParameterFloat> (s, ids::distortionBias))
        , bitDepth (find<juce::AudioParameterInt> (s, ids::bitDepth))
        , foldAmount (find<juce::AudioParameterInt> (s, ids::foldAmount))
        , dryWetPct (find<juce::AudioParameterFloat> (s, ids::dryWetPct))
        , outputGainDb (find<juce::AudioParameterFloat> (s, ids::outputGainDb))
        , lookaheadMs (find<juce::AudioParameterFloat> (s, ids::lookaheadMs))
        , triggerDelaySec (find<juce::AudioParameterFloat> (s, ids::triggerDelaySec))
        , limiterEnabled (find<juce::AudioParameterBool> (s, ids::limiterEnabled))
        , limiterThresholdDb (find<juce::AudioParameterFloat> (s, ids::limiterThresholdDb))
        , quality (find<juce::AudioParameterChoice> (s, ids::quality))
        , autoGain (find<juce::AudioParameterBool> (s, ids::autoGain))
    {
    }

    // Packs each value into 32 bits in the fixed order of ParameterRefs. Floats keep their bit
    // pattern, so -0.0 and 0.0 count as different values, while choices and whole numbers give
    // their index or number.
    ParameterRefs::Snapshot ParameterRefs::snapshot() const noexcept
    {
        // memcpy copies the float's bits into an integer without breaking aliasing rules.
        const auto bits = [] (float v) {
            uint32_t b;
            std::memcpy (&b, &v, sizeof (b));
            return b;
        };
        // For a bool, get() returns only whether the value is at least 0.5, so stored values of
        // 0.3 and 0.4 both read false there. The raw getValue used here tells them apart.
        const auto stored = [] (const juce::AudioProcessorParameter& p) { return p.getValue(); };

        // A bool's getValue is its stored value; a choice's or whole number's is only ever a whole number.
        return { (uint32_t) detectorMode->getIndex(), bits (stored (*sidechainEnabled)), bits (attackMs->get()), bits (releaseMs->get()),
                 bits (inputMinDb->get()), bits (inputMaxDb->get()), (uint32_t) driveMode->getIndex(), bits (driveMin->get()),
                 bits (driveMax->get()), bits (distortionShape->get()), bits (distortionBias->get()), (uint32_t) bitDepth->get(),
                 (uint32_t) foldAmount->get(), bits (dryWetPct->get()), bits (outputGainDb->get()), bits (lookaheadMs->get()),
                 bits (triggerDelaySec->get()), bits (stored (*limiterEnabled)), bits (limiterThresholdDb->get()),
                 (uint32_t) quality->getIndex(), bits (stored (*autoGain)) };
    }
} // namespace kelvo
