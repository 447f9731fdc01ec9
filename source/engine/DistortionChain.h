#pragma once

#include "AutoGain.h"
#include "ChainDsp.h"
#include "OversamplerResponse.h"
#include "Shapes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

namespace kelvo
{
    /** Everything the chain reads from the parameters, taken once per block. Units as the parameters. */
    struct ChainSettings
    {
        bool rmsDetector = false;
        float attackMs = 10.0f, releaseMs = 300.0f;
        float inputMinDb = -60.0f, inputMaxDb = 0.0f;
        float driveMin = 1.0f, driveMax = 20.0f;
        int shapeIndex = 0;
        float shape = 0.5f, bias = 0.0f;
        int bitDepth = 8, foldAmount = 1;
        float dryWetPct = 100.0f, outputGainDb = 0.0f;
        float lookaheadMs = 0.0f, triggerDelaySec = 0.0f;
        bool limiterEnabled = true;
        float limiterThresholdDb = -0.1f;
        bool highQuality = false;
        bool autoGain = false;
    };

    /** Where the chain publishes its meter values for the editor (relaxed atomics). */
    struct MeterTargets
    {
        std::atomic<float>* level = nullptr;
        std::atomic<float>* curve = nullptr;
        std::atomic<float>* drive = nullptr;
        std::atomic<float>* in = nullptr;
        std::atomic<float>* out = nullptr;
        // The output's peak after the limiter and the limiter's largest gain reduction in dB, each the largest
        // since the reader last took it (a reader exchanges it for 0). Optional.
        std::atomic<float>* outputPeak = nullptr;
        std::atomic<float>* gainReductionDb = nullptr;
    };

    /** The level-dependent distortion: detector, envelope, trigger delay, curve-to-drive mapping,
        lookahead, 2x oversampled shaping with a matched dry path, offset removal, DC blocker, mix,
        output gain, limiter and the click-free shape change. */
    class DistortionChain
    {
    public:
        /** Allocates everything and starts the smoothed values at `initial`, so playback does not begin
            with a ramp from stale values. Never while `process` may run. */
        void prepare (double sampleRate, int maximumBlockSize, int numChannels, const ChainSettings& initial);

        int getMaximumBlockSize() const noexcept { return maxBlockSize; }
        bool isPrepared() const noexcept { return prepared; }

        /** Latency of the oversampling, in whole samples. */
        int getLatencySamples() const noexcept { return latencySamples; }

        /** The lookahead in samples for a time in ms at a sample rate, as the chain applies it. Any thread. */
        static int lookaheadSamplesAt (double sampleRate, float ms) noexcept;

        /** Switches to passing the input through with the processed signal's delay and phase (the dry
            path's), with a short cross-fade either way; the chain keeps running unheard. Audio thread,
            before `process`. */
        void setBypassed (bool shouldBypass) noexcept { bypass.target = shouldBypass ? 1.0f : 0.0f; }

        /** Processes `numSamples` (at most the prepared block size) in place over `main`; `detector` are
            the channels the level detector follows (the main input or the side-chain). `curveTable` is a
            table acquired from a CurveTableExchange, with its running integral after it. Non-finite input
            samples are replaced by silence. Audio thread: no allocation, no lock. */
        void process (float* const* main, int numMain, float* const* detector, int numDetector, int numSamples,
                      const ChainSettings& settings, const float* curveTable, const MeterTargets& meters) noexcept;

    private:
        struct BlockValues
        {
            float levelFloor, levelScale;
            float driveFloor, driveRange;
            int triggerDelay;
        };

        BlockValues beginBlock (const ChainSettings& s) noexcept;
        int lookaheadSamples (float ms) const noexcept { return lookaheadSamplesAt (sampleRate, ms); }
        void primeDryPath (int numMain) noexcept;
        void runDetector (float* const* detector, int numDetector, int numSamples, const BlockValues& v, bool rms,
                          const float* table, const MeterTargets& meters) noexcept;
        void readDelayed (const std::vector<float>& line, const float* input, int delay, float* out, int numSamples) const noexcept;
        void runLookahead (float* const* main, int numMain, int numSamples) noexcept;
        void shapeOversampled (int numMain, int numSamples, const ChainSettings& s, const float* table) noexcept;
        void shapeAntialiased (float* data, int channel, int count, int effective, const ShapeBlockSettings& settings, bool fresh, bool withSine,
                               bool freshSine, const FineMeans::Past& past) noexcept;
        void matchDryPath (int numMain, int numSamples) noexcept;
        bool runOutput (float* const* main, int numMain, int numSamples, const ChainSettings& s,
                        const float* table, const MeterTargets& meters) noexcept;
        void publishBlockEndMeters (const BlockValues& v, bool rms, const float* table, const MeterTargets& meters) noexcept;
        void recoverFromNonFinite (float* const* main, int numMain, int numSamples, bool outputNonFinite) noexcept;

        using Smoother = juce::LinearSmoothedValue<float>;

        double sampleRate = 44100.0;
        float sampleRateF = 44100.0f;
        int maxBlockSize = 0;
        int numChannels = 0;
        int latencySamples = 0;

        EnvelopeFollower envelope;

        // What beginBlock and runOutput work out from a setting (exp, pow), again only when it changes.
        struct Derived
        {
            float attackMs, releaseMs, outputGainDb, thresholdDb, inputMinDb;
            float attack, release, gain, threshold;
            float quietLevel; // a level at or below this is below the input window's floor, whatever the log's rounding
        };
        Derived derived {};
        bool driveConstant = false; // the block's drive is one value throughout
        void invalidateDerived() noexcept;
        LinearRamp driveRamp;
        Smoother mixSmoother { 1.0f }, gainSmoother { 1.0f };
        Smoother shapeSmoother { 0.5f }, biasSmoother { 0.0f }, offsetSmoother { 0.0f };

        std::vector<float> triggerRing;
        int triggerWrite = 0;

        // Long enough for the longest lookahead plus the oversampling latency, plus one block.
        std::vector<std::vector<float>> lookaheadLines;
        int lookaheadLength = 48000;
        int lookaheadWrite = 0;
        DelayCrossfade lookahead;

        bool prepared = false;
        HalfBandOversampler wetOversampler;
        OversamplerResponse dryPath;
        bool dryPathResting = false;
        juce::AudioBuffer<float> wetBuffer, dryBuffer;
        std::vector<float> driveBuffer, levelBuffer, curveBuffer, driveTarget, scratch;
        std::vector<float> outputOffset, outputMix, outputGain, outputFade;
        std::vector<float> inputShape, inputBias, inputConstant; // per input sample
        std::vector<float> oversampledDrive, oversampledShape, oversampledBias, oversampledConstant; // per oversampled sample

        // Quality: 0 plain shaping, 1 anti-aliased; a change cross-fades between the two.
        LinearRamp qualityBlend;
        bool antialiasingPrimed = false;
        std::vector<float> lastUpsampled; // per channel: the previous block's last oversampled input
        float lastDrive = -1.0f, lastBias = 0.0f; // and the drive and bias it had (none yet while negative)
        std::vector<float> antialiasState; // per channel: the correction filter's last inputs
        std::vector<FineMeans::State> fineStates; // per channel, for the shapes FineMeans is for
        std::vector<FineMeans::Past> fineMeansPasts; // per channel: the last inputs, in either quality
        std::vector<JumpResiduals::State> jumpStates; // per channel, for the shapes JumpResiduals is for
        std::vector<CornerResiduals::State> cornerStates; // per channel, for the shapes CornerResiduals is for
        bool sinePartPrimed = false; // the Square Wave's sine part ran in the last block
        int antialiasedShape = -1; // the shape the last anti-aliased block had
        std::vector<float> segmentStarts, plainShaped, oversampledBlend; // per oversampled sample

        DcBlocker dcBlockers[2];

        // The limiter as a gain that follows the peaks ("High"), and the last peak the curve bent
        // sample by sample ("Standard"), for the way from one to the other.
        PeakGain peakGain;
        bool peakGainActive = false;
        float limitedPeak = 0.0f;
        ShapeChangeFade shapeChange;
        AutoGain autoGain;

        // Cross-fade between the processed and the bypassed signal: 0 processed, 1 bypassed.
        struct BypassFade
        {
            float position = 0.0f, target = 0.0f, step = 1.0f;
            bool isSteady() const noexcept { return position == target; }
        } bypass;
        juce::AudioBuffer<float> bypassBuffer;
    };
} // namespace kelvo
