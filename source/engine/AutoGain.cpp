/*
 * Works out, once per process, a gain per drive for every built-in shape by passing reference
 * signals through `shapeSample` and measuring what comes out, then lets `AutoGain` read those
 * tables per sample. `familyFor` owns the built-in tables and hands out a `Family` that points
 * into them, with the scale that turns a setting into a row. `prepare` calls it first so the
 * tables are built off the audio thread, and allocates the delay line. `beginBlock` then `process`
 * run per block: bilinear lookup over drive and setting, a ring delay matching the wet path, and a
 * cross-fade by the ramp.
 */
#include "AutoGain.h"
#include "Shapes.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdint>

namespace kelvo
{
    namespace compensation
    {
        namespace
        {
            const float sqrtMaxDrive = std::sqrt (maxDrive);
            // Maps the square root of a drive to a table position: about 127 / 6.071 = 20.92, so
            // drive 1 lands on 0 and drive 50 on 127.
            const float drivePositionScale = (float) (numDrives - 1) / (sqrtMaxDrive - 1.0f);

            constexpr int sinePoints = 256, noisePoints = 512;

            // The two reference signals at the nominal level, as sample values with their weights: one
            // period of a sine, and Gaussian noise's values over +-5 sigma weighted by their probability.
            struct ReferenceSignals
            {
                std::array<float, sinePoints + noisePoints> x {};
                std::array<float, sinePoints + noisePoints> weight {};

                // Sine samples sit at the midpoints of a period with equal weights, and the peak
                // is RMS times sqrt 2, so the sine's RMS is the nominal one. Noise values sit at
                // midpoints of [-5, 5) sigma, weighted by the Gaussian density normalised to sum
                // 1, so each half's weights add up to 1.
                ReferenceSignals() noexcept
                {
                    const auto peak = nominalRms * std::sqrt (2.0f);
                    for (int i = 0; i < sinePoints; ++i)
                    {
                        x[(size_t) i] = peak * (float) std::sin (6.283185307179586 * (i + 0.5) / sinePoints);
                        weight[(size_t) i] = 1.0f / (float) sinePoints;
                    }

                    double total = 0.0;
                    for (int i = 0; i < noisePoints; ++i)
                    {
                        const auto u = -5.0 + 10.0 * (i + 0.5) / noisePoints;
                        x[(size_t) (sinePoints + i)] = nominalRms * (float) u;
                        total += std::exp (-0.5 * u * u);
                    }
                    for (int i = 0; i < noisePoints; ++i)
                    {
                        const auto u = -5.0 + 10.0 * (i + 0.5) / noisePoints;
                        weight[(size_t) (sinePoints + i)] = (float) (std::exp (-0.5 * u * u) / total);
                    }
                }
            };

            // The output's RMS without its DC (the chain removes that) over weighted samples.
            float acRms (const float* y, const float* w, int n) noexcept
            {
                // Weighted mean and mean square give the variance E[y^2] - E[y]^2, which is the
                // RMS without DC; the max with zero guards against rounding below zero.
                double mean = 0.0, square = 0.0;
                for (int i = 0; i < n; ++i)
                {
                    mean += (double) w[i] * y[i];
                    square += (double) w[i] * y[i] * y[i];
                }
                return (float) std::sqrt (std::max (0.0, square - mean * mean));
            }

            template <typename Shape>
            void build (Shape&& shape, float* out) noexcept
            {
                // A function-local static, built once on first use by whichever thread gets there
                // first.
                static const ReferenceSignals reference;
                std::array<float, sinePoints + noisePoints> y;

                for (int d = 0; d < numDrives; ++d)
                {
                    const auto drive = driveAt (d);
                    for (size_t i = 0; i < y.size(); ++i)
                        y[i] = shape (reference.x[i], drive);

                    const auto sine = acRms (y.data(), reference.weight.data(), sinePoints);
                    const auto noise = acRms (y.data() + sinePoints, reference.weight.data() + sinePoints, noisePoints);
                    // The geometric mean of the two RMS values is their mean in dB: sine 0.2 and
                    // noise 0.05 give 0.1, so the gain is 0.1259 / 0.1 = 1.259.
                    const auto level = std::sqrt (sine * noise);
                    // A shape whose output has no AC left gets the ceiling rather than a division
                    // by zero.
                    out[d] = level > 0.0f ? std::clamp (nominalRms / level, minGain, maxGain) : maxGain;
                }
            }

            // The square and the folder, driven hard, spread much of their output far above the audio band,
            // where the 2x oversampling's filters take it away. Their tables come from the reference signals
            // as the chain sees them at twice a 48 kHz rate: a 1 kHz sine and Gaussian pink noise, shaped,
            // and only what lies below 24 kHz (aliases included) counted: the half-band filters pass half
            // the power there and cut as much above it as they keep below.
            struct OversampledReference
            {
                // At 96 kHz a 1 kHz period is 96 samples. Harmonics 1 to 23 lie below 24 kHz.
                // Noise bins are 46.875 Hz apart, so bins 1 to 511 lie below 24 kHz. Aliases
                // already fold into these bins because the shaped signal is sampled.
                static constexpr int sineLength = 96, noiseOrder = 11, noiseLength = 1 << noiseOrder;
                static constexpr int sineHarmonics = 23, noiseBins = noiseLength / 4 - 1;
                std::array<float, sineLength + noiseLength> x {};

                OversampledReference() noexcept
                {
                    const auto peak = nominalRms * std::sqrt (2.0f);
                    for (int i = 0; i < sineLength; ++i)
                        x[(size_t) i] = peak * (float) std::sin (6.283185307179586 * i / sineLength);

                    // Pink (Paul Kellet's filter) over Gaussian noise from a fixed seed.
                    uint32_t seed = 12345u;
                    // A linear congruential generator from a fixed seed, so the tables come out
                    // the same on every run. The top 24 bits plus a half step keep the value
                    // strictly inside (0, 1), so the log below never sees zero.
                    auto uniform = [&seed] {
                        seed = seed * 1664525u + 1013904223u;
                        return ((double) (seed >> 8) + 0.5) / 16777216.0;
                    };
                    double b[7] {}, square = 0.0;
                    auto* noise = x.data() + sineLength;
                    // 4096 samples are thrown away first, since the slowest pole (0.99886) needs
                    // close to 900 samples per time constant to settle.
                    for (int i = -4096; i < noiseLength; ++i) // the filter settles first
                    {
                        // Box-Muller: two uniforms give one standard normal sample.
                        const auto w = std::sqrt (-2.0 * std::log (uniform())) * std::cos (6.283185307179586 * uniform());
                        b[0] = 0.99886 * b[0] + w * 0.0555179;
                        b[1] = 0.99332 * b[1] + w * 0.0750759;
                        b[2] = 0.96900 * b[2] + w * 0.1538520;
                        b[3] = 0.86650 * b[3] + w * 0.3104856;
                        b[4] = 0.55000 * b[4] + w * 0.5329522;
                        b[5] = -0.7616 * b[5] - w * 0.0168980;
                        const auto v = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
                        b[6] = w * 0.115926;
                        if (i >= 0)
                            noise[i] = (float) v;
                    }
                    // Rescales the block so its mean square matches the nominal level, whatever
                    // the filter's gain.
                    for (int i = 0; i < noiseLength; ++i)
                        square += (double) noise[i] * noise[i] / noiseLength;
                    for (int i = 0; i < noiseLength; ++i)
                        noise[i] *= nominalRms / (float) std::sqrt (square);
                }
            };

            // The RMS of the sine's harmonics below 24 kHz (one period), from their DFT terms.
            float sineInBand (const float* y) noexcept
            {
                constexpr auto n = OversampledReference::sineLength;
                double power = 0.0;
                for (int k = 1; k <= OversampledReference::sineHarmonics; ++k)
                {
                    double re = 0.0, im = 0.0;
                    for (int i = 0; i < n; ++i)
                    {
                        const auto phase = 6.283185307179586 * k * i / n;
                        re += y[i] * std::cos (phase);
                        im -= y[i] * std::sin (phase);
                    }
                    // The one-sided power of harmonic k: a component of amplitude A gives |X| = A
                    // n / 2, so 2 |X|^2 / n^2 = A^2 / 2, its mean square. DC (k = 0) is skipped.
                    power += 2.0 * (re * re + im * im) / ((double) n * n);
                }
                return (float) std::sqrt (power);
            }

            template <typename Shape>
            void buildOversampled (Shape&& shape, float* out)
            {
                static const OversampledReference reference;
                constexpr auto sines = OversampledReference::sineLength, noises = OversampledReference::noiseLength;
                // JUCE's frequency-only transform works in place on a buffer of twice the FFT
                // size.
                std::vector<float> y ((size_t) sines), spectrum ((size_t) (2 * noises));
                juce::dsp::FFT fft (OversampledReference::noiseOrder);

                for (int d = 0; d < numDrives; ++d)
                {
                    const auto drive = driveAt (d);
                    for (int i = 0; i < sines; ++i)
                        y[(size_t) i] = shape (reference.x[(size_t) i], drive);
                    // Cleared each drive because the transform overwrote the buffer with the last
                    // drive's magnitudes.
                    std::fill (spectrum.begin(), spectrum.end(), 0.0f);
                    for (int i = 0; i < noises; ++i)
                        spectrum[(size_t) i] = shape (reference.x[(size_t) (sines + i)], drive);

                    fft.performFrequencyOnlyForwardTransform (spectrum.data());
                    double power = 0.0; // bin 0, the DC, is left out, as the chain removes it
                    for (int k = 1; k <= OversampledReference::noiseBins; ++k)
                        power += 2.0 * (double) spectrum[(size_t) k] * spectrum[(size_t) k] / ((double) noises * noises);

                    // Same geometric mean as the plain tables, here over the in-band sine and
                    // noise RMS. This function allocates, so it runs only while `BuiltIn` is
                    // constructed.
                    const auto level = std::sqrt (sineInBand (y.data()) * (float) std::sqrt (power));
                    out[d] = level > 0.0f ? std::clamp (nominalRms / level, minGain, maxGain) : maxGain;
                }
            }

            // Every built-in shape's tables, worked out once.
            struct BuiltIn
            {
                static constexpr int settingSteps = 11; // Shape 0..1 in tenths
                static constexpr int biasSteps = 21; // Bias -1..1 in tenths

                std::array<float, numDrives> plain[4]; // tanh, atan, soft clip, hard clip
                // Row k of `square` and `exponential` holds Shape k / 10, at offset k * numDrives;
                // row k of `asymmetric` holds bias (k - 10) / 10.
                std::array<float, numDrives * settingSteps> square, exponential;
                std::array<float, numDrives * biasSteps> asymmetric;
                std::array<float, numDrives> folder[8], crush[16];

                BuiltIn()
                {
                    // Binds a shape index and its level-changing setting. The settings a table
                    // does not vary are held at Shape 0.5, bias 0, 8 bits and fold 1.
                    auto of = [] (int index, float shape, float bias, int bits, int fold) {
                        return [=] (float x, float drive) { return shapeSample (x, index, drive, shape, bias, bits, fold, nullptr, 0); };
                    };

                    for (int s = 0; s < 4; ++s)
                        build (of (s, 0.5f, 0.0f, 8, 1), plain[s].data());
                    for (int k = 0; k < settingSteps; ++k)
                    {
                        buildOversampled (of (4, (float) k / 10.0f, 0.0f, 8, 1), square.data() + k * numDrives);
                        build (of (8, (float) k / 10.0f, 0.0f, 8, 1), exponential.data() + k * numDrives);
                    }
                    for (int k = 0; k < biasSteps; ++k)
                        build (of (7, 0.5f, (float) (k - 10) / 10.0f, 8, 1), asymmetric.data() + k * numDrives);
                    for (int f = 0; f < 8; ++f)
                        buildOversampled (of (5, 0.5f, 0.0f, 8, f + 1), folder[f].data());
                    for (int b = 0; b < 16; ++b)
                        build (of (6, 0.5f, 0.0f, b + 1, 1), crush[b].data());
                }
            };
        } // namespace

        float driveAt (int i) noexcept
        {
            // Spaces drives evenly in their square root: i = 0 gives 1, i = 127 gives 50, and the
            // middle entry is near 16.
            const auto r = 1.0f + (sqrtMaxDrive - 1.0f) * (float) i / (float) (numDrives - 1);
            return r * r;
        }

        void buildForCurve (const float* table, int tableSize, float* out) noexcept
        {
            // The drive scales the input before the curve, and only the plain measurement is used
            // for a custom curve.
            build ([=] (float x, float drive) { return shapes::customCurve (x * drive, table, tableSize); }, out);
        }

        Family familyFor (int shapeIndex, int bitDepth, int foldAmount, const float* curveTables) noexcept
        {
            // The first call builds every table, thousands of shaper passes. `prepare` makes that
            // call so the audio thread only ever reads.
            static const BuiltIn builtIn;

            switch (shapeIndex)
            {
                case 1:
                case 2:
                // Shape 0 shares the default return below with unknown indices.
                case 3: return { builtIn.plain[shapeIndex].data() };
                // Offset 0 and scale 10 put Shape 0.35 at position 3.5, between rows 3 and 4.
                case 4: return { builtIn.square.data(), BuiltIn::settingSteps, 0.0f, 10.0f, false };
                // Out-of-range fold and bit counts are clamped, so 0 reads the first table.
                case 5: return { builtIn.folder[std::clamp (foldAmount, 1, 8) - 1].data() };
                case 6: return { builtIn.crush[std::clamp (bitDepth, 1, 16) - 1].data() };
                // Bias -1 reads row 0, bias 0 row 10 and bias 1 row 20.
                case 7: return { builtIn.asymmetric.data(), BuiltIn::biasSteps, -1.0f, 10.0f, true };
                case 8: return { builtIn.exponential.data(), BuiltIn::settingSteps, 0.0f, 10.0f, false };
                case 9:
                    // A null custom table falls back to shape 0's table.
                    if (curveTables != nullptr)
                        return { curveTables };
                    break;
                default: break;
            }
            return { builtIn.plain[0].data() };
        }
    } // namespace compensation

    void AutoGain::prepare (double sampleRate, int latency, bool on)
    {
        compensation::familyFor (0, 8, 1, nullptr); // the built-in tables, here rather than on the audio thread
        // Ramps over 20 ms in samples (960 at 48 kHz), starting fully on or fully off as `on`
        // says.
        amount.reset ((int) (sampleRate * 0.02), on ? 1.0f : 0.0f);
        // One slot per sample of wet-path latency, clamped at zero and filled with unity gain;
        // this allocation is why `prepare` must not overlap `process`.
        delayLine.assign ((size_t) std::max (0, latency), 1.0f);
        reset();
    }

    void AutoGain::reset() noexcept
    {
        // With `primed` cleared, the next `process` refills the delay line from its first sample's
        // gain.
        delayPosition = 0;
        primed = false;
    }

    void AutoGain::process (float* gains, const float* drive, const float* shape, const float* bias, int numSamples,
                            const compensation::Family& family) noexcept
    {
        using namespace compensation;
        // Picks which per-sample array feeds the setting axis. For single-table families neither
        // is read.
        const auto* setting = family.readsBias ? bias : shape;
        // Kept just under the last index so index + 1 stays in range: 126.999 gives row 126
        // blended toward 127, and 9.999 gives rows 9 and 10 of an 11-row family.
        const auto lastDrive = (float) numDrives - 1.001f;
        const auto lastSetting = (float) family.count - 1.001f;

        auto gainAt = [&] (int n) {
            // Drive 50 gives about 127, clamped to 126.999; drives below 1 give a negative
            // position, clamped to 0.
            const auto dp = std::clamp ((std::sqrt (drive[n]) - 1.0f) * drivePositionScale, 0.0f, lastDrive);
            const auto di = (int) dp;
            const auto df = dp - (float) di;
            const auto* row = family.tables;
            auto along = [di, df] (const float* r) { return r[di] + (r[di + 1] - r[di]) * df; };

            if (family.count <= 1)
                return along (row);

            // Blends the drive lookup from two adjacent setting rows by the setting's fraction,
            // which is bilinear interpolation.
            const auto sp = std::clamp ((setting[n] - family.offset) * family.scale, 0.0f, lastSetting);
            const auto si = (int) sp;
            const auto* low = row + si * numDrives;
            const auto a = along (low), b = along (low + numDrives);
            return a + (b - a) * (sp - (float) si);
        };

        // Returning here leaves `primed` alone, so an empty block does not consume the priming.
        if (numSamples <= 0)
            return;

        // Coming on from off, the samples still in the wet path were shaped at about this drive.
        if (! primed)
        {
            // The whole delay line takes the first sample's gain, not unity.
            std::fill (delayLine.begin(), delayLine.end(), gainAt (0));
            primed = true;
        }

        const auto length = (int) delayLine.size();
        for (int n = 0; n < numSamples; ++n)
        {
            auto g = gainAt (n);
            if (length > 0)
            {
                // Writes this sample's gain and takes out the one stored `length` samples ago:
                // with latency 3, sample n's gain is applied at n + 3.
                std::swap (g, delayLine[(size_t) delayPosition]);
                delayPosition = delayPosition + 1 < length ? delayPosition + 1 : 0;
            }
            // Blends unity toward the gain by the ramp: amount 0.5 with gain 0.5 gives 0.75. The
            // result multiplies whatever gain the buffer already holds.
            gains[n] *= 1.0f + amount.next() * (g - 1.0f);
        }
    }
} // namespace kelvo
