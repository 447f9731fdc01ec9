/*
 * Holds the string ID of each host parameter, one constant per parameter. Parameters.cpp uses them
 * to build the layout, to look up typed pointers once, and to choose the Shape's text scale.
 */
#pragma once

// Host automation IDs. They are stored in projects and automation data: never rename or reorder.
namespace kelvo::ids
{
    inline constexpr const char* detectorMode = "detectorMode";
    inline constexpr const char* sidechainEnabled = "sidechainEnabled";
    inline constexpr const char* attackMs = "attackMs";
    inline constexpr const char* releaseMs = "releaseMs";
    inline constexpr const char* inputMinDb = "inputMinDb";
    inline constexpr const char* inputMaxDb = "inputMaxDb";
    inline constexpr const char* driveMode = "driveMode";
    inline constexpr const char* driveMin = "driveMin";
    inline constexpr const char* driveMax = "driveMax";
    inline constexpr const char* distortionShape = "distortionShape";
    inline constexpr const char* distortionBias = "distortionBias";
    inline constexpr const char* bitDepth = "bitDepth";
    inline constexpr const char* foldAmount = "foldAmount";
    inline constexpr const char* dryWetPct = "dryWetPct";
    inline constexpr const char* outputGainDb = "outputGainDb";
    inline constexpr const char* lookaheadMs = "lookaheadMs";
    inline constexpr const char* triggerDelaySec = "triggerDelaySec";
    // The limiter's switch and threshold are created with ID version 1 and are not automatable,
    // unlike the parameters above them.
    inline constexpr const char* limiterEnabled = "limiterEnabled";
    inline constexpr const char* limiterThresholdDb = "limiterThresholdDb";
    // Quality and autoGain carry ID versions 2 and 3 in the layout and are added after every other
    // parameter.
    inline constexpr const char* quality = "quality";
    inline constexpr const char* autoGain = "autoGain";
} // namespace kelvo::ids
