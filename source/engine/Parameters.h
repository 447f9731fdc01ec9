#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

namespace kelvo
{
    /** Names of the "Drive Mode" choices; the index is the shape index used everywhere. */
    const juce::StringArray& getShapeNames();

    inline constexpr int numShapes = 10;
    inline constexpr int customCurveShape = 9;

    /** Which of the four shape settings a shape reads; the others do nothing for it. Any thread. */
    struct ShapeSettingsInUse
    {
        bool shape = false, bias = false, bitDepth = false, fold = false;
    };

    constexpr ShapeSettingsInUse shapeSettingsInUse (int shapeIndex) noexcept
    {
        switch (shapeIndex)
        {
            case 4: return { true, false, false, false }; // Square Wave: square to sine
            case 5: return { false, false, false, true }; // Sine Folder
            case 6: return { false, false, true, false }; // Bit Crush
            case 7: return { false, true, false, false }; // Asymmetric
            case 8: return { true, false, false, false }; // Exponential: the curve's steepness
            default: return {};
        }
    }

    /** Names of the "Quality" choices: index 0 is the plain 2x shaping, 1 adds anti-aliasing. */
    const juce::StringArray& getQualityNames();

    /** Value/text conversions of the parameters, usable without a parameter object. */
    namespace text
    {
        juce::String fixed (float value, int decimals, const juce::String& suffix);
        juce::String percent (float shape);
        /** The value `percent` shows as the text: its number read in per cent, with or without the sign
            ("50 %", "50" and "50%" are 0.5); 0 where it holds no number. */
        float fromPercent (const juce::String& text);
        bool parseSwitch (const juce::String& text);
    } // namespace text

    /** How many units of its text one unit of a parameter's value is: 100 for the Shape, whose 0..1 shows in
        per cent, and 1 for every other parameter. Any thread. */
    float textScale (const juce::String& parameterId) noexcept;

    /** A parameter's value as the audio, the texts and the pictures use it: within its range, and its
        default where a careless host left a value that is not a number. Any thread. */
    float finiteNormalisedValue (const juce::RangedAudioParameter& p) noexcept;
    float finiteValue (const juce::AudioParameterFloat& p) noexcept;
    /** The same for choices, whole numbers and switches: the index (or number) of the value. Any thread. */
    int finiteIndex (const juce::RangedAudioParameter& p) noexcept;

    /** Builds the host parameters in their fixed order. Message thread. */
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Typed pointers to every parameter, looked up once so the audio thread never searches by ID. */
    struct ParameterRefs
    {
        explicit ParameterRefs (juce::AudioProcessorValueTreeState& state);

        juce::AudioParameterChoice* detectorMode;
        juce::AudioParameterBool* sidechainEnabled;
        juce::AudioParameterFloat* attackMs;
        juce::AudioParameterFloat* releaseMs;
        juce::AudioParameterFloat* inputMinDb;
        juce::AudioParameterFloat* inputMaxDb;
        juce::AudioParameterChoice* driveMode;
        juce::AudioParameterFloat* driveMin;
        juce::AudioParameterFloat* driveMax;
        juce::AudioParameterFloat* distortionShape;
        juce::AudioParameterFloat* distortionBias;
        juce::AudioParameterInt* bitDepth;
        juce::AudioParameterInt* foldAmount;
        juce::AudioParameterFloat* dryWetPct;
        juce::AudioParameterFloat* outputGainDb;
        juce::AudioParameterFloat* lookaheadMs;
        juce::AudioParameterFloat* triggerDelaySec;
        juce::AudioParameterBool* limiterEnabled;
        juce::AudioParameterFloat* limiterThresholdDb;
        juce::AudioParameterChoice* quality;
        juce::AudioParameterBool* autoGain;

        /** Every parameter's stored value, bit for bit (a choice or whole number by its index, which is
            all JUCE stores of it): equal snapshots mean no value changed. One load each. Any thread. */
        using Snapshot = std::array<uint32_t, 21>;
        Snapshot snapshot() const noexcept;
    };
} // namespace kelvo
