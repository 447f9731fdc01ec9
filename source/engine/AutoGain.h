#pragma once

#include "ChainDsp.h"

#include <array>
#include <cmath>
#include <vector>

namespace kelvo
{
    /** The level a shape adds at a drive, as a model rather than a measurement: a level follower would
        flatten the very level dependence the plug-in is for. For each shape (and each value of the
        setting that changes its level) a table over the drive holds the gain that brings a signal at the
        nominal level back to that level: nominal RMS over the shape's output RMS, the mean in dB of a
        sine's and of Gaussian noise's (which pink noise is, sample by sample), DC left out. */
    namespace compensation
    {
        /** The nominal level the tables hold for: an RMS of -18 dBFS. */
        inline constexpr float nominalRms = 0.12589254f;

        /** Drives 1 to 50, evenly spaced in their square root (as the drive knobs are). */
        inline constexpr int numDrives = 128;
        inline constexpr float maxDrive = 50.0f;

        /** Where a shape leaves almost nothing of a signal (a crusher with one bit) the gain stops at
            +24 dB rather than raising the noise floor without bound; -40 dB the other way (a curve that
            stays straight beyond full scale is 34 dB louder at drive 50). */
        inline constexpr float maxGain = 15.848932f, minGain = 0.01f;

        /** The drive at table entry i. Any thread. */
        float driveAt (int i) noexcept;

        /** Fills `out` (numDrives values) with the custom curve's table for a curve table of `tableSize`
            values: about a millisecond, so off the audio thread. Any thread; no allocation. */
        void buildForCurve (const float* table, int tableSize, float* out) noexcept;

        /** A shape's tables: `count` tables of numDrives values, one per step of a setting that changes the
            level (count 1 where none does). The setting's value v picks the position (v - offset) * scale
            between them. */
        struct Family
        {
            const float* tables = nullptr;
            int count = 1;
            float offset = 0.0f, scale = 0.0f;
            bool readsBias = false; // the setting is the bias, else the "Shape" amount
        };

        /** The family of a built-in shape (0..9; the custom curve's is `curveTables`, given by the caller)
            for whole-number settings that change its level. The built-in tables are worked out once per
            process, on the first call, which must not be on the audio thread; later calls are lock-free.
            Any thread. */
        Family familyFor (int shapeIndex, int bitDepth, int foldAmount, const float* curveTables) noexcept;
    } // namespace compensation

    /** Divides the wet signal by the level its shape adds at the smoothed drive, sample by sample, delayed
        with the wet path so each gain meets the samples that drive shaped. Switching it on or off
        cross-fades. No latency, no allocation in `process`. */
    struct AutoGain
    {
        /** Message thread, never while `process` runs. `latency` is the wet path's delay in samples. */
        void prepare (double sampleRate, int latency, bool on);

        void reset() noexcept;

        /** Takes the switch for this block; whether `process` changes anything in it (on, or fading either
            way). Audio thread. */
        bool beginBlock (bool on) noexcept
        {
            amount.setTarget (on ? 1.0f : 0.0f);
            const auto active = amount.countdown > 0 || amount.current > 0.0f;
            primed = primed && active;
            return active;
        }

        /** Multiplies `gains` (the wet signal's gain per sample) by the compensation for `drive` and the
            setting per sample. Audio thread: no allocation, no lock. */
        void process (float* gains, const float* drive, const float* shape, const float* bias, int numSamples,
                      const compensation::Family& family) noexcept;

        LinearRamp amount;
        std::vector<float> delayLine;
        int delayPosition = 0;
        bool primed = false;
    };
} // namespace kelvo
