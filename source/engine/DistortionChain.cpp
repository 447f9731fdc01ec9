#include "DistortionChain.h"
#include "CurveTableExchange.h"
#include "TransferCurve.h"

namespace kelvo
{
    namespace
    {
        void resetSmoother (juce::LinearSmoothedValue<float>& s, double sampleRate, float seconds)
        {
            // The ramp length is the single-precision time widened to double, as the host rate arrives.
            s.reset (sampleRate, (double) seconds);
            s.setCurrentAndTargetValue (s.getTargetValue());
        }

        // The largest magnitude in a block as its bit pattern: an integer maximum, so it vectorises. From
        // nonFiniteBits up a sample is infinite or NaN, so the one pass is also the check for those.
        constexpr uint32_t nonFiniteBits = 0x7f800000u;

        KELVO_VECTOR_CLONES uint32_t largestMagnitudeBits (const float* data, int n) noexcept
        {
            int32_t largest = 0;
            for (int i = 0; i < n; ++i)
                largest = std::max (largest, (int32_t) (fastmath::detail::floatToBits (data[i]) & 0x7fffffffu));
            return (uint32_t) largest;
        }

        bool hasNonFinite (const float* data, int n) noexcept { return largestMagnitudeBits (data, n) >= nonFiniteBits; }

        // A peak for the meters and the limiter, not a number where a sample is none.
        float largestMagnitude (const float* data, int n) noexcept { return fastmath::detail::bitsToFloat (largestMagnitudeBits (data, n)); }

        void replaceNonFinite (float* data, int n) noexcept
        {
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (data[i]))
                    data[i] = 0.0f;
        }

        void fillFromSmoother (juce::LinearSmoothedValue<float>& smoother, float* out, int n) noexcept
        {
            if (! smoother.isSmoothing())
            {
                std::fill (out, out + n, smoother.getTargetValue());
                return;
            }

            for (int i = 0; i < n; ++i)
                out[i] = smoother.getNextValue();
        }

        // Repeats every value `factor` times.
        void expand (const float* in, float* out, int n, int factor) noexcept
        {
            if (factor == 2)
            {
                for (int i = 0; i < n; ++i)
                    out[2 * i] = out[2 * i + 1] = in[i];
                return;
            }

            for (int i = 0; i < n; ++i)
                std::fill (out + i * factor, out + (i + 1) * factor, in[i]);
        }

        // softLimit leaves every sample at or below the threshold exactly as it is, so only the stretches
        // that go above it pay for its tanh, in a loop that vectorises.
        KELVO_VECTOR_CLONES void limitPeaks (float* data, int n, float threshold) noexcept
        {
            constexpr int stretch = 32;

            for (int start = 0; start < n; start += stretch)
            {
                const auto end = std::min (n, start + stretch);
                auto over = 0;
                for (int i = start; i < end; ++i)
                    over |= std::abs (data[i]) > threshold ? 1 : 0;

                if (over != 0)
                    for (int i = start; i < end; ++i)
                        data[i] = softLimit (data[i], threshold);
            }
        }

        // The gain the limiter's curve gives each sample's peak across the one or two channels it limits,
        // 1 at or below the threshold.
        KELVO_VECTOR_CLONES void wantedGains (float* const* data, int numChannels, int n, float threshold, float* wanted) noexcept
        {
            const auto* a = data[0];
            const auto* b = data[numChannels > 1 ? 1 : 0];

            for (int i = 0; i < n; ++i)
            {
                const auto peak = std::max (std::abs (a[i]), std::abs (b[i]));
                wanted[i] = peak > threshold ? softLimit (peak, threshold) / peak : 1.0f;
            }
        }

        // Each level becomes its position in the input window (in place), the curve's value there and the
        // drive that asks for.
        KELVO_VECTOR_CLONES void curveTargets (float* level, float* curve, float* target, int n, float levelFloor, float levelScale,
                                               float driveFloor, float driveRange, const float* table) noexcept
        {
            for (int i = 0; i < n; ++i)
                level[i] = levelPosition (level[i], levelFloor, levelScale);

            // The table test taken out of the loop, so that each loop runs without a branch.
            if (table == nullptr)
                for (int i = 0; i < n; ++i)
                    curve[i] = lookupCurve (nullptr, level[i]);
            else
                for (int i = 0; i < n; ++i)
                    curve[i] = lookupCurve (table, level[i]);

            for (int i = 0; i < n; ++i)
                target[i] = driveFloor + driveRange * curve[i];
        }

        float dbToGain (float db) noexcept { return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f; }

        // Averaging over a segment is (1 + z^-1) / 2 on the linear part of a shape: half an oversampled
        // sample late and 1.2 dB down at 16 kHz. This FIR, a least-squares inverse of it up to 20 kHz
        // with no delay, restores both: within 0.04 dB and 0.02 of a sample's phase error to 20 kHz.
        constexpr float antialiasCorrection[] = { 1.9000194f, -1.5626567f, 1.0f, -0.4373433f, 0.0999806f };
        constexpr int correctionHistory = 4;

        // The correction filter over `count` outputs; `in` starts with the last inputs before them.
        KELVO_VECTOR_CLONES void correctSegmentMeans (const float* in, float* out, int count) noexcept
        {
            const auto* c = antialiasCorrection;
            for (int k = 0; k < count; ++k)
            {
                const auto* x = in + k + correctionHistory;
                out[k] = c[0] * x[0] + c[1] * x[-1] + c[2] * x[-2] + c[3] * x[-3] + c[4] * x[-4];
            }
        }
    } // namespace

    void DistortionChain::prepare (double newSampleRate, int maximumBlockSize, int channels, const ChainSettings& initial)
    {
        sampleRate = newSampleRate;
        sampleRateF = (float) std::max (1.0, newSampleRate);
        maxBlockSize = std::max (1, maximumBlockSize);
        numChannels = std::max (1, channels);

        envelope.attack = EnvelopeFollower::coefficient (10.0f, sampleRateF);
        envelope.release = EnvelopeFollower::coefficient (300.0f, sampleRateF);

        mixSmoother.setCurrentAndTargetValue (std::clamp (initial.dryWetPct / 100.0f, 0.0f, 1.0f));
        gainSmoother.setCurrentAndTargetValue (dbToGain (initial.outputGainDb));
        shapeSmoother.setCurrentAndTargetValue (initial.shape);
        biasSmoother.setCurrentAndTargetValue (initial.bias);

        for (auto* s : { &mixSmoother, &gainSmoother, &shapeSmoother, &biasSmoother })
            resetSmoother (*s, sampleRate, 0.005f);
        driveRamp.reset ((int) std::floor (sampleRate * (double) 0.005f), driveRamp.target);
        resetSmoother (offsetSmoother, sampleRate, 0.01f);

        wetOversampler.prepare (numChannels, maxBlockSize);
        prepared = true;
        latencySamples = (int) wetOversampler.getLatencyInSamples();

        // A block is written into the lines in one piece with at most one wrap, so they hold one whole
        // block beyond the longest delay read from them (the lookahead, or the bypass's lookahead plus
        // latency).
        lookaheadLength = lookaheadSamplesAt (sampleRate, 1.0e9f) + 1 + latencySamples + maxBlockSize;
        lookaheadLines.assign ((size_t) numChannels, std::vector<float> ((size_t) lookaheadLength, 0.0f));
        lookaheadWrite = 0;
        lookahead.prepare ((int) (sampleRate * 0.005), lookaheadSamples (initial.lookaheadMs));
        bypassBuffer.setSize (numChannels, maxBlockSize);
        bypass.step = 1.0f / std::max (1.0f, (float) (sampleRate * 0.005));
        bypass.position = bypass.target;

        triggerRing.assign ((size_t) (16 + (int) (sampleRate * 10.0)), 0.0f);
        triggerWrite = 0;

        for (auto& dc : dcBlockers)
        {
            dc.coefficient = DcBlocker::coefficientFor (sampleRate);
            dc.reset();
        }

        invalidateDerived();
        shapeChange.prepare (sampleRate, initial.shapeIndex);
        peakGain.prepare (sampleRate);
        autoGain.prepare (sampleRate, latencySamples, initial.autoGain);
        peakGainActive = false;
        limitedPeak = 0.0f;
        qualityBlend.reset ((int) (sampleRate * 0.01), initial.highQuality ? 1.0f : 0.0f);
        antialiasingPrimed = false;
        lastDrive = -1.0f;
        lastBias = 0.0f;

        dryPath.prepare (numChannels);
        dryPathResting = false;

        wetBuffer.setSize (numChannels, maxBlockSize);
        dryBuffer.setSize (numChannels, maxBlockSize);
        driveBuffer.assign ((size_t) maxBlockSize, 1.0f);
        for (auto* v : { &levelBuffer, &curveBuffer, &driveTarget, &scratch, &outputOffset, &outputMix, &outputGain, &outputFade, &inputShape, &inputBias, &inputConstant })
            v->assign ((size_t) maxBlockSize, 0.0f);
        for (auto* v : { &oversampledDrive, &oversampledShape, &oversampledBias, &oversampledConstant, &segmentStarts, &plainShaped, &oversampledBlend })
            v->assign ((size_t) maxBlockSize * 2, 0.0f);
        lastUpsampled.assign ((size_t) numChannels, 0.0f);
        antialiasState.assign ((size_t) (numChannels * correctionHistory), 0.0f);
        fineStates.assign ((size_t) numChannels, FineMeans::State {});
        fineMeansPasts.assign ((size_t) numChannels, FineMeans::Past {});
        jumpStates.assign ((size_t) numChannels, JumpResiduals::State {});
        cornerStates.assign ((size_t) numChannels, CornerResiduals::State {});
        segmentStarts.resize ((size_t) (maxBlockSize * 2 + correctionHistory));
    }

    int DistortionChain::lookaheadSamplesAt (double rate, float ms) noexcept
    {
        // Clamped in floating point before the conversion, so no value of ms can leave int range.
        const auto rateF = (float) std::max (1.0, rate);
        const auto samples = rateF * (ms * 0.001f);
        const auto limit = (float) (15 + (int) (rate * 0.5));
        return (int) (samples > 0.0f ? (samples < limit ? samples : limit) : 0.0f);
    }

    void DistortionChain::invalidateDerived() noexcept
    {
        // Not a number: unequal to any setting, so the first block works everything out.
        const auto none = std::numeric_limits<float>::quiet_NaN();
        derived.attackMs = derived.releaseMs = derived.outputGainDb = derived.thresholdDb = derived.inputMinDb = none;
    }

    DistortionChain::BlockValues DistortionChain::beginBlock (const ChainSettings& s) noexcept
    {
        // A block whose settings are the last one's costs no exp or pow.
        if (s.attackMs != derived.attackMs)
        {
            derived.attackMs = s.attackMs;
            derived.attack = EnvelopeFollower::coefficient (std::max (s.attackMs, 0.001f), sampleRateF);
        }
        if (s.releaseMs != derived.releaseMs)
        {
            derived.releaseMs = s.releaseMs;
            derived.release = EnvelopeFollower::coefficient (std::max (s.releaseMs, 0.001f), sampleRateF);
        }
        if (s.outputGainDb != derived.outputGainDb)
        {
            derived.outputGainDb = s.outputGainDb;
            derived.gain = dbToGain (s.outputGainDb);
        }
        if (s.limiterThresholdDb != derived.thresholdDb)
        {
            derived.thresholdDb = s.limiterThresholdDb;
            derived.threshold = dbToGain (s.limiterThresholdDb);
        }
        envelope.attack = derived.attack;
        envelope.release = derived.release;

        // Crossed or equal ranges are pulled 0.01 apart rather than rejected.
        const auto lo = std::min (s.inputMinDb, s.inputMaxDb - 0.01f);
        const auto hi = std::max (s.inputMinDb + 0.01f, s.inputMaxDb);
        const auto driveLo = std::min (s.driveMin, s.driveMax - 0.01f);
        const auto driveHi = std::max (s.driveMin + 0.01f, s.driveMax);

        BlockValues v;
        v.levelFloor = lo;
        if (lo != derived.inputMinDb)
        {
            // 0.01 dB below the floor: far beyond the error of the fast log the positions come from.
            derived.inputMinDb = lo;
            derived.quietLevel = std::pow (10.0f, (lo - 0.01f) * 0.05f);
        }
        v.levelScale = 1.0f / (hi - lo);
        v.driveFloor = driveLo;
        v.driveRange = driveHi - driveLo;
        const auto delay = sampleRateF * s.triggerDelaySec;
        const auto longest = (float) ((int) triggerRing.size() - 1);
        v.triggerDelay = (int) (delay > 0.0f ? (delay < longest ? delay : longest) : 0.0f);
        lookahead.request (lookaheadSamples (s.lookaheadMs));

        shapeSmoother.setTargetValue (s.shape);
        biasSmoother.setTargetValue (s.bias);
        mixSmoother.setTargetValue (std::clamp (s.dryWetPct / 100.0f, 0.0f, 1.0f));
        gainSmoother.setTargetValue (derived.gain);
        shapeChange.beginBlock (s.shapeIndex);
        qualityBlend.setTarget (s.highQuality ? 1.0f : 0.0f);
        return v;
    }

    void DistortionChain::process (float* const* main, int numMain, float* const* detector, int numDetector, int numSamples,
                                   const ChainSettings& settings, const float* table, const MeterTargets& meters) noexcept
    {
        if (! isPrepared())
            return;

        numMain = std::min (numMain, numChannels);
        numSamples = std::min (numSamples, maxBlockSize);

        // The detector's channels are usually the main ones: each is looked at once.
        for (int ch = 0; ch < numMain; ++ch)
            if (hasNonFinite (main[ch], numSamples))
                replaceNonFinite (main[ch], numSamples);
        for (int ch = 0; ch < numDetector; ++ch)
            if ((ch >= numMain || detector[ch] != main[ch]) && hasNonFinite (detector[ch], numSamples))
                replaceNonFinite (detector[ch], numSamples);

        // Bypassed, the chain runs on unheard, so that coming back sounds like a chain that never stopped.
        const auto values = beginBlock (settings);

        if (numSamples <= 0)
            return;

        const auto crossFading = ! bypass.isSteady();
        const auto passing = crossFading || bypass.position == 1.0f;

        runDetector (detector, numDetector, numSamples, values, settings.rmsDetector, table, meters);

        // Fully wet and not bypassed, the dry path is not heard: it rests, and restarts from the input's
        // recent past when the mix moves or the bypass needs it.
        const auto dryNeeded = passing || mixSmoother.isSmoothing() || mixSmoother.getTargetValue() < 1.0f;
        if (numMain > 0 && dryNeeded && dryPathResting)
            primeDryPath (numMain);

        runLookahead (main, numMain, numSamples);

        if (numMain > 0)
        {
            shapeOversampled (numMain, numSamples, settings, table);

            if (dryNeeded)
            {
                dryPathResting = false;
                matchDryPath (numMain, numSamples);
            }
            else
            {
                dryPathResting = true;
            }
        }

        const auto outputNonFinite = runOutput (main, numMain, numSamples, settings, table, meters);
        publishBlockEndMeters (values, settings.rmsDetector, table, meters);
        recoverFromNonFinite (main, numMain, numSamples, outputNonFinite);

        if (passing)
        {
            // The bypassed signal is the dry path's: the input with the processed signal's delay and phase,
            // so the cross-fade between them cancels nothing.
            auto fade = bypass;
            for (int ch = 0; ch < numMain; ++ch)
            {
                fade = bypass;
                const auto* through = dryBuffer.getReadPointer (ch);
                for (int n = 0; n < numSamples; ++n)
                {
                    fade.position = fade.target > fade.position ? std::min (fade.target, fade.position + fade.step)
                                                                : std::max (fade.target, fade.position - fade.step);
                    main[ch][n] += (through[n] - main[ch][n]) * fade.position;
                }
            }
            bypass = fade;

            if (numMain == 0)
                bypass.position = bypass.target;
        }
    }

    void DistortionChain::primeDryPath (int numMain) noexcept
    {
        // The dry path's filters start from the input just before this block's, read from the lookahead
        // lines, rather than from silence.
        dryPath.reset();
        const auto history = std::min (1024, lookaheadLength - maxBlockSize - lookahead.current - 1);
        auto read = lookaheadWrite - lookahead.current - history;
        while (read < 0)
            read += lookaheadLength;

        for (int done = 0; done < history;)
        {
            const auto n = std::min (maxBlockSize, history - done);
            for (int ch = 0; ch < numMain; ++ch)
            {
                const auto& line = lookaheadLines[(size_t) ch];
                auto* out = bypassBuffer.getWritePointer (ch);
                for (int i = 0; i < n; ++i)
                    out[i] = line[(size_t) ((read + done + i) % lookaheadLength)];
            }
            dryPath.process (bypassBuffer.getArrayOfWritePointers(), numMain, n);
            done += n;
        }
    }

    void DistortionChain::runDetector (float* const* detector, int numDetector, int numSamples, const BlockValues& v,
                                       bool rms, const float* table, const MeterTargets& meters) noexcept
    {
        numDetector = std::min (numDetector, 2);
        const auto weight = numDetector > 0 ? 1.0f / (float) numDetector : 0.0f;
        const auto ringLength = (int) triggerRing.size();
        auto* ring = triggerRing.data();

        // The envelope and the trigger delay: one sample after another, the state kept in locals.
        auto follower = envelope;
        auto write = triggerWrite;
        auto* level = levelBuffer.data();
        auto loudest = 0.0f;

        for (int n = 0; n < numSamples; ++n)
        {
            // Channels are summed before the absolute value: opposite polarities cancel.
            float sum = 0.0f;
            for (int ch = 0; ch < numDetector; ++ch)
                sum += detector[ch][n];

            auto x = std::abs (weight * sum);
            if (rms)
                x *= x;

            auto e = follower.step (x);
            if (rms)
                e = std::sqrt (std::max (e, 0.0f));

            ring[write] = e;
            if (v.triggerDelay > 0)
            {
                const auto r = write - v.triggerDelay;
                e = ring[r < 0 ? r + ringLength : r];
            }
            if (++write >= ringLength)
                write = 0;

            level[n] = e;
            loudest = e > loudest ? e : loudest; // off the envelope's recursion, so it costs next to nothing
        }

        envelope = follower;
        triggerWrite = write;

        // Level to position, curve and drive target: independent per sample, so it vectorises.
        auto* curve = curveBuffer.data();
        auto* target = driveTarget.data();
        auto ramp = driveRamp;
        auto* driveOut = driveBuffer.data();
        auto rampLength = numSamples;
        driveConstant = false;

        // Below the input window's floor (silence, a quiet passage) every sample has the floor's target,
        // worked out once; a ramp at rest there has nothing to do.
        if (loudest <= derived.quietLevel)
        {
            curveTargets (level, curve, target, 1, v.levelFloor, v.levelScale, v.driveFloor, v.driveRange, table);
            std::fill (level + 1, level + numSamples, level[0]);
            std::fill (curve + 1, curve + numSamples, curve[0]);

            if (ramp.countdown <= 0 && ramp.target == target[0])
            {
                std::fill (driveOut, driveOut + numSamples, ramp.target);
                rampLength = 0;
                driveConstant = true;
            }
            else
            {
                std::fill (target + 1, target + numSamples, target[0]);
            }
        }
        else
        {
            curveTargets (level, curve, target, numSamples, v.levelFloor, v.levelScale, v.driveFloor, v.driveRange, table);
        }

        // The ramp towards the targets: a recursion again, with little else in its loop.
        for (int n = 0; n < rampLength; ++n)
            driveOut[n] = ramp.nextTowards (target[n]);

        driveRamp = ramp;

        for (int n = 0; n < numSamples; n += 64)
        {
            meters.drive->store (driveOut[n], std::memory_order_relaxed);
            meters.level->store (level[n], std::memory_order_relaxed);
            meters.curve->store (curve[n], std::memory_order_relaxed);
        }
    }

    void DistortionChain::readDelayed (const std::vector<float>& line, const float* input, int delay, float* out, int numSamples) const noexcept
    {
        // Sample n of the block, `delay` samples ago: from this block's input once n >= delay, else from
        // the line, which still holds the samples before this block.
        const auto fromLine = std::min (delay, numSamples);
        auto r = lookaheadWrite - delay;
        if (r < 0)
            r += lookaheadLength;

        const auto first = std::min (fromLine, lookaheadLength - r);
        std::copy (line.data() + r, line.data() + r + first, out);
        std::copy (line.data(), line.data() + (fromLine - first), out + first);
        std::copy (input, input + (numSamples - fromLine), out + fromLine);
    }

    void DistortionChain::runLookahead (float* const* main, int numMain, int numSamples) noexcept
    {
        // The audio path runs behind the detector by the lookahead.
        const auto fading = lookahead.isFading();

        for (int ch = 0; ch < numMain; ++ch)
        {
            auto& line = lookaheadLines[(size_t) ch];
            auto* wet = wetBuffer.getWritePointer (ch);
            readDelayed (line, main[ch], lookahead.current, wet, numSamples);

            if (fading)
            {
                auto* old = scratch.data();
                readDelayed (line, main[ch], lookahead.previous, old, numSamples);
                auto fade = lookahead;
                for (int n = 0; n < numSamples; ++n)
                    wet[n] = old[n] + (wet[n] - old[n]) * fade.nextWeight();
            }

            std::copy (wet, wet + numSamples, dryBuffer.getWritePointer (ch));

            const auto first = std::min (numSamples, lookaheadLength - lookaheadWrite);
            std::copy (main[ch], main[ch] + first, line.data() + lookaheadWrite);
            std::copy (main[ch] + first, main[ch] + numSamples, line.data());
        }

        for (int n = 0; n < numSamples && lookahead.isFading(); ++n)
            lookahead.nextWeight();

        lookaheadWrite = (lookaheadWrite + numSamples) % lookaheadLength;
    }

    void DistortionChain::shapeOversampled (int numMain, int numSamples, const ChainSettings& s, const float* table) noexcept
    {
        auto* const* wet = wetBuffer.getArrayOfWritePointers();
        auto* const* up = wetOversampler.processUp (wet, numMain, numSamples);

        constexpr int factor = 2;
        const auto count = numSamples * factor;
        const auto mode = std::clamp (shapeChange.activeShape, 0, 9);
        const auto* curve = mode == 9 ? table : nullptr;
        const auto effective = effectiveShape (mode, curve, curveTableSize);

        // Drive, shape and bias move once per input sample; the oversampled samples in between share them.
        const auto* drive = driveBuffer.data();
        auto* amount = inputShape.data();
        auto* bias = inputBias.data();
        auto* constant = inputConstant.data();
        const auto shapeSteady = ! shapeSmoother.isSmoothing();
        fillFromSmoother (shapeSmoother, amount, numSamples);
        fillFromSmoother (biasSmoother, bias, numSamples);

        // A drive at rest (silence, a level outside the input window) needs its constant worked out once.
        if (shapeSteady && driveConstant)
        {
            shapeConstants (effective, drive, amount, constant, 1);
            std::fill (constant + 1, constant + numSamples, constant[0]);
        }
        else
        {
            shapeConstants (effective, drive, amount, constant, numSamples);
        }

        expand (drive, oversampledDrive.data(), numSamples, factor);
        expand (amount, oversampledShape.data(), numSamples, factor);
        expand (bias, oversampledBias.data(), numSamples, factor);
        expand (constant, oversampledConstant.data(), numSamples, factor);

        const ShapeBlockSettings settings { oversampledDrive.data(), oversampledShape.data(), oversampledBias.data(), oversampledConstant.data(),
                                            s.bitDepth, s.foldAmount, curve, curveTableSize };

        // The anti-aliased shapes start each block's first segment at the last input, driven as it was.
        const auto previousDrive = lastDrive >= 0.0f ? lastDrive : drive[0];
        const auto previousBias = lastDrive >= 0.0f ? lastBias : bias[0];
        lastDrive = drive[numSamples - 1];
        lastBias = bias[numSamples - 1];

        // Plain shaping alone unless anti-aliasing is on or being faded in or out.
        const auto blending = qualityBlend.countdown > 0;
        const auto antialiased = blending || qualityBlend.target > 0.5f;

        if (! antialiased)
        {
            for (int ch = 0; ch < numMain; ++ch)
            {
                auto* data = up[ch];
                lastUpsampled[(size_t) ch] = data[count - 1];
                fineMeansPasts[(size_t) ch].append (data, settings.drive, settings.shape, count);
                shapeBlock (mode, data, count, settings);
            }

            antialiasingPrimed = false;
            wetOversampler.processDown (wet, numMain, numSamples);
            return;
        }

        auto* blend = oversampledBlend.data();
        if (blending)
        {
            // Along b^2 (3 - 2 b), which leaves and arrives without a kink: "High" may hold much between 24 and
            // 48 kHz that the down-sampler takes out, and a kink in the fade would carry some of it down.
            auto* perInput = scratch.data();
            for (int n = 0; n < numSamples; ++n)
            {
                const auto b = qualityBlend.next();
                perInput[n] = b * b * (3.0f - 2.0f * b);
            }
            expand (perInput, blend, numSamples, factor);
        }

        ShapeBlockSettings withIntegral = settings;
        withIntegral.integral = curve != nullptr ? CurveTableExchange::integralOf (curve) : nullptr;
        withIntegral.previousDrive = previousDrive;
        withIntegral.previousBias = previousBias;

        // A shape change between the kinds of anti-aliasing finds the other kind's memory stale.
        auto ownKind = [] (int e) { return FineMeans::isFor (e) || JumpResiduals::isFor (e) || CornerResiduals::isFor (e); };
        const auto changedKind = effective != antialiasedShape && (ownKind (effective) || ownKind (antialiasedShape));
        const auto fresh = ! antialiasingPrimed || changedKind;

        // The Square Wave's sine part runs only while its blend is above 0; its memory starts afresh when it
        // comes back.
        auto withSine = false;
        if (effective == 4)
            for (int k = 0; k < count; ++k)
                withSine = withSine || settings.shape[k] >= 0.01f;
        const auto freshSine = fresh || ! sinePartPrimed;

        for (int ch = 0; ch < numMain; ++ch)
        {
            auto* data = up[ch];
            auto* plain = plainShaped.data();

            if (blending)
            {
                std::copy (data, data + count, plain);
                shapeBlock (mode, plain, count, settings);
            }

            const auto past = fineMeansPasts[(size_t) ch];
            fineMeansPasts[(size_t) ch].append (data, settings.drive, settings.shape, count);
            shapeAntialiased (data, ch, count, effective, withIntegral, fresh, withSine, freshSine, past);

            if (blending)
                for (int k = 0; k < count; ++k)
                    data[k] = plain[k] + (data[k] - plain[k]) * blend[k];
        }

        antialiasingPrimed = true;
        sinePartPrimed = withSine;
        antialiasedShape = effective;
        wetOversampler.processDown (wet, numMain, numSamples);
    }

    void DistortionChain::shapeAntialiased (float* data, int channel, int count, int effective, const ShapeBlockSettings& settings, bool fresh,
                                            bool withSine, bool freshSine, const FineMeans::Past& past) noexcept
    {
        // Each sample's segment starts at the input before it, the first at the previous block's last.
        auto& last = lastUpsampled[(size_t) channel];
        const auto previous = last;
        last = data[count - 1];

        // The shapes that jump or turn corners add residuals at them; the Square Wave's sine part comes from
        // the finer means. Their memories start afresh with the shape.
        if (JumpResiduals::isFor (effective))
        {
            auto* sine = segmentStarts.data();
            if (withSine)
            {
                std::copy (data, data + count, sine);
                FineMeans::process (effective, sine, previous, count, settings, fineStates[(size_t) channel], freshSine, past);
            }

            JumpResiduals::process (effective, data, previous, count, settings, jumpStates[(size_t) channel], fresh);

            if (withSine)
                for (int k = 0; k < count; ++k)
                    data[k] += sine[k];
            return;
        }

        if (CornerResiduals::isFor (effective))
        {
            CornerResiduals::process (effective, data, previous, count, settings, cornerStates[(size_t) channel], fresh);
            return;
        }

        if (FineMeans::isFor (effective))
        {
            FineMeans::process (effective, data, previous, count, settings, fineStates[(size_t) channel], fresh, past);
            return;
        }

        shapeBlockAntialiased (effective, data, previous, count, settings);

        // The correction filter, over this block and the last outputs of the one before; started from
        // its steady state when anti-aliasing comes on.
        auto* history = antialiasState.data() + channel * correctionHistory;
        if (fresh)
            std::fill (history, history + correctionHistory, data[0]);

        auto* in = segmentStarts.data();
        std::copy (history, history + correctionHistory, in);
        std::copy (data, data + count, in + correctionHistory);
        std::copy (in + count, in + count + correctionHistory, history);

        correctSegmentMeans (in, data, count);
    }

    void DistortionChain::matchDryPath (int numMain, int numSamples) noexcept
    {
        // The dry signal gets the wet path's delay and phase, so any mix is free of comb filtering.
        dryPath.process (dryBuffer.getArrayOfWritePointers(), numMain, numSamples);
    }

    bool DistortionChain::runOutput (float* const* main, int numMain, int numSamples, const ChainSettings& s,
                                     const float* table, const MeterTargets& meters) noexcept
    {
        // Only the two shapes whose output at zero input can differ from zero leave an offset to remove.
        const auto mode = std::clamp (shapeChange.activeShape, 0, 9);
        float offset = 0.0f;
        if (mode == 7 || mode == 9)
            offset = shapeSample (0.0f, mode, driveBuffer[0], shapeSmoother.getCurrentValue(), biasSmoother.getCurrentValue(),
                                  s.bitDepth, s.foldAmount, mode == 9 ? table : nullptr, mode == 9 ? curveTableSize : 0);
        offsetSmoother.setTargetValue (offset);

        auto* u = outputOffset.data();
        auto* t = outputMix.data();
        auto* g = outputGain.data();
        auto* f = outputFade.data();

        fillFromSmoother (offsetSmoother, u, numSamples);
        fillFromSmoother (mixSmoother, t, numSamples);
        fillFromSmoother (gainSmoother, g, numSamples);

        if (shapeChange.state == ShapeChangeFade::State::idle)
            std::fill (f, f + numSamples, shapeChange.gain);
        else
            for (int n = 0; n < numSamples; ++n)
                f[n] = shapeChange.step();

        // Auto Gain scales the wet signal alone, ahead of the mix and the limiter.
        if (autoGain.beginBlock (s.autoGain))
            autoGain.process (f, driveBuffer.data(), inputShape.data(), inputBias.data(), numSamples,
                              compensation::familyFor (mode, s.bitDepth, s.foldAmount,
                                                       table != nullptr ? CurveTableExchange::compensationOf (table) : nullptr));

        // Each DC blocker is a recursion; running both channels in one loop lets them overlap.
        if (numMain >= 2)
            DcBlocker::processPair (dcBlockers[0], dcBlockers[1], wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), u, numSamples);
        else if (numMain == 1)
            dcBlockers[0].process (wetBuffer.getWritePointer (0), u, numSamples);

        const auto limiterOn = s.limiterEnabled;
        const auto threshold = derived.threshold;
        auto peakBefore = 0.0f;

        // "High" keeps what the shaper's anti-aliasing removed only if nothing after it bends the signal
        // sample by sample: there the limiter's curve sets a gain from the peaks instead.
        const auto limitPeakGain = limiterOn && (qualityBlend.countdown > 0 || qualityBlend.target > 0.5f);
        auto largest = 0.0f;

        for (int ch = 0; ch < std::min (numMain, 2); ++ch)
        {
            auto* wet = wetBuffer.getWritePointer (ch);
            const auto* dry = dryBuffer.getReadPointer (ch);
            auto* out = main[ch];

            if (ch == 0)
            {
                for (int n = 0; n < numSamples; n += 64)
                {
                    meters.in->store (dry[n], std::memory_order_relaxed);
                    meters.out->store (wet[n], std::memory_order_relaxed);
                }
            }

            for (int n = 0; n < numSamples; ++n)
                out[n] = g[n] * (t[n] * f[n] * wet[n] + dry[n] * (1.0f - t[n]));

            if (limiterOn)
            {
                // The largest peak the curve bends is the channel's peak, when that is above the threshold.
                const auto peak = largestMagnitude (out, numSamples);
                peakBefore = std::max (peakBefore, peak);
                if (! limitPeakGain && peak > threshold)
                {
                    limitPeaks (out, numSamples, threshold);
                    largest = std::max (largest, peak);
                }
            }
        }

        const auto numLimited = std::min (numMain, 2);

        if (limitPeakGain)
        {
            // Coming from the curve sample by sample, the gain starts where the curve left the last peaks.
            if (! peakGainActive && limitedPeak > 0.0f)
                peakGain.hold (softLimit (limitedPeak, threshold) / limitedPeak);

            // The peaks were measured above: below the threshold every sample asks for a gain of 1.
            auto* wanted = scratch.data();
            const auto anyOver = numLimited > 0 && peakBefore > threshold;
            if (anyOver)
                wantedGains (main, numLimited, numSamples, threshold, wanted);
            else if (peakGain.gain != 1.0f)
                std::fill (wanted, wanted + numSamples, 1.0f);
            peakGain.process (main, numLimited, numSamples, wanted, anyOver);
            limitedPeak = 0.0f;
        }
        else
        {
            // Going back to it, the gain held lets go rather than jump.
            if (peakGain.gain < 1.0f)
                peakGain.release (main, numLimited, numSamples);
            if (! limiterOn)
                peakGain.reset();
            limitedPeak = largest;
        }

        peakGainActive = limitPeakGain;

        // The output's peak, and with it whether anything in it is not a number.
        uint32_t peakBits = 0;
        for (int ch = 0; ch < numMain; ++ch)
            peakBits = std::max (peakBits, largestMagnitudeBits (main[ch], numSamples));
        const auto outputNonFinite = peakBits >= nonFiniteBits;
        const auto peakAfter = fastmath::detail::bitsToFloat (peakBits);

        // One write of each per block; the reader takes the largest since its last look.
        if (meters.outputPeak != nullptr && ! outputNonFinite)
            if (peakAfter > meters.outputPeak->load (std::memory_order_relaxed))
                meters.outputPeak->store (peakAfter, std::memory_order_relaxed);

        if (meters.gainReductionDb != nullptr && limiterOn && peakAfter > 0.0f && peakBefore > peakAfter && std::isfinite (peakBefore))
        {
            const auto reduction = 20.0f * std::log10 (peakBefore / peakAfter);

            if (reduction > meters.gainReductionDb->load (std::memory_order_relaxed))
                meters.gainReductionDb->store (reduction, std::memory_order_relaxed);
        }

        return outputNonFinite;
    }

    void DistortionChain::publishBlockEndMeters (const BlockValues& v, bool rms, const float* table, const MeterTargets& meters) noexcept
    {
        auto e = envelope.envelope;
        if (rms)
            e = std::sqrt (std::max (e, 0.0f));

        const auto p = levelPosition (e, v.levelFloor, v.levelScale);
        meters.level->store (p, std::memory_order_relaxed);
        meters.curve->store (lookupCurve (table, p), std::memory_order_relaxed);
    }

    void DistortionChain::recoverFromNonFinite (float* const* main, int numMain, int numSamples, bool outputNonFinite) noexcept
    {
        if (! std::isfinite (envelope.envelope))
            envelope.envelope = 0.0f;

        if (! outputNonFinite)
            return;

        // Something overflowed inside the filters: start them afresh rather than ringing NaN for ever.
        for (int ch = 0; ch < numMain; ++ch)
            juce::FloatVectorOperations::clear (main[ch], numSamples);

        wetOversampler.reset();
        dryPath.reset();
        std::fill (lastUpsampled.begin(), lastUpsampled.end(), 0.0f);
        std::fill (fineMeansPasts.begin(), fineMeansPasts.end(), FineMeans::Past {});
        lastDrive = -1.0f;
        antialiasingPrimed = false;
        for (auto& dc : dcBlockers)
            dc.reset();
        for (auto* s : { &mixSmoother, &gainSmoother, &shapeSmoother, &biasSmoother, &offsetSmoother })
            s->setCurrentAndTargetValue (s->getTargetValue());
        driveRamp.current = driveRamp.target;
        driveRamp.countdown = 0;
    }
} // namespace kelvo
