#pragma once

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Small pieces of the signal chain; each one is state plus a per-sample step.
namespace kelvo
{
    /** One-pole peak/RMS envelope: env = (1 - c) x + c env, with c the attack or release coefficient. */
    struct EnvelopeFollower
    {
        static float coefficient (float timeMs, float sampleRate) noexcept
        {
            return std::exp (-1000.0f / (timeMs * sampleRate));
        }

        float step (float x) noexcept
        {
            // Both candidates are worked out before the comparison settles, and picked without a branch:
            // rising or falling changes with the audio and would be mispredicted half the time.
            const auto rising = (1.0f - attack) * x + attack * envelope;
            const auto falling = (1.0f - release) * x + release * envelope;
            envelope = fastmath::detail::select (x > envelope, rising, falling);
            return envelope;
        }

        float envelope = 0.0f;
        float attack = 0.0f;
        float release = 0.0f;
    };

    /** Level in dB, floored at -120 dB. */
    inline float levelToDb (float level) noexcept
    {
        // Below 1e-6 (-120 dB) the floor applies anyway; keeps zero, NaN and denormals away from the log.
        const auto db = 20.0f * fastmath::log10 (level > 1.0e-6f ? level : 1.0e-6f);
        return db > -120.0f ? db : -120.0f;
    }

    /** Where a level sits in the input window: 0 at its floor (dB), 1 at the top, clamped. */
    inline float levelPosition (float level, float floorDb, float scale) noexcept
    {
        const auto p = (levelToDb (level) - floorDb) * scale;
        return p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
    }

    /** A linear ramp to a target over a fixed number of steps, restarted whenever the target changes
        (the behaviour of juce::LinearSmoothedValue, cheap enough to retarget every sample). */
    struct LinearRamp
    {
        void reset (int numSteps, float value) noexcept
        {
            steps = std::max (0, numSteps);
            inverseSteps = steps > 0 ? 1.0f / (float) steps : 0.0f;
            current = target = value;
            countdown = 0;
        }

        void setTarget (float newTarget) noexcept
        {
            if (newTarget == target)
                return;

            target = newTarget;
            if (steps == 0)
            {
                current = target;
                return;
            }
            countdown = steps;
            step = (target - current) * inverseSteps;
        }

        float next() noexcept
        {
            if (countdown <= 0)
                return target;
            --countdown;
            current = countdown > 0 ? current + step : target;
            return current;
        }

        /** setTarget followed by next, for a target that moves every sample: the new value comes from a
            shorter dependency on the previous one (current keep + target / steps). */
        float nextTowards (float newTarget) noexcept
        {
            if (newTarget == target || steps <= 1)
            {
                setTarget (newTarget);
                return next();
            }

            const auto previous = current;
            target = newTarget;
            countdown = steps - 1;
            current = previous * (1.0f - inverseSteps) + newTarget * inverseSteps;
            step = (newTarget - previous) * inverseSteps;
            return current;
        }

        float current = 1.0f, target = 1.0f, step = 0.0f, inverseSteps = 0.0f;
        int steps = 0, countdown = 0;
    };

    /** First-order DC blocker: y = R y[-1] + x - x[-1]. */
    struct DcBlocker
    {
        static float coefficientFor (double sampleRate) noexcept
        {
            return std::clamp (std::exp (-125.66371f / static_cast<float> (sampleRate)), 0.9f, 0.9999f);
        }

        /** In place over a block, input minus `offset` per sample. The state stays in registers. */
        void process (float* data, const float* offset, int numSamples) noexcept
        {
            auto x1 = previousInput, y1 = previousOutput;
            const auto r = coefficient;

            for (int n = 0; n < numSamples; ++n)
            {
                const auto x = data[n] - offset[n];
                y1 = r * y1 + (x - x1);
                x1 = x;
                data[n] = y1;
            }

            previousInput = x1;
            previousOutput = y1;
        }

        /** `process` for two channels at once. */
        static void processPair (DcBlocker& a, DcBlocker& b, float* dataA, float* dataB, const float* offset, int numSamples) noexcept
        {
            auto xa = a.previousInput, ya = a.previousOutput, xb = b.previousInput, yb = b.previousOutput;
            const auto ra = a.coefficient, rb = b.coefficient;

            for (int n = 0; n < numSamples; ++n)
            {
                const auto inA = dataA[n] - offset[n];
                const auto inB = dataB[n] - offset[n];
                ya = ra * ya + (inA - xa);
                yb = rb * yb + (inB - xb);
                xa = inA;
                xb = inB;
                dataA[n] = ya;
                dataB[n] = yb;
            }

            a.previousInput = xa;
            a.previousOutput = ya;
            b.previousInput = xb;
            b.previousOutput = yb;
        }

        void reset() noexcept { previousInput = previousOutput = 0.0f; }

        float coefficient = 0.995f;
        float previousInput = 0.0f;
        float previousOutput = 0.0f;
    };

    /** Moves a delay time without a jump: reads from the old and the new position are cross-faded over
        a fixed length. A new time requested during a fade waits until the fade is over. */
    struct DelayCrossfade
    {
        void prepare (int fadeLength, int initialDelay) noexcept
        {
            length = std::max (1, fadeLength);
            current = previous = initialDelay;
            remaining = 0;
        }

        void request (int delay) noexcept
        {
            if (remaining == 0 && delay != current)
            {
                previous = current;
                current = delay;
                remaining = length;
            }
        }

        bool isFading() const noexcept { return remaining > 0; }

        /** Weight of the new read position for the next sample; advances the fade. */
        float nextWeight() noexcept
        {
            if (remaining == 0)
                return 1.0f;

            const auto w = 1.0f - (float) remaining / (float) length;
            --remaining;
            return w;
        }

        int current = 0, previous = 0, remaining = 0, length = 1;
    };

    /** Passes |x| <= threshold untouched and bends the excess into the headroom left below 1.
        Written without branches so that a block of it vectorises. */
    inline float softLimit (float x, float threshold) noexcept
    {
        const auto ax = std::abs (x);
        const auto headroom = 1.0f - threshold;
        const auto bent = threshold + fastmath::tanh ((ax - threshold) / headroom) * headroom;
        const auto limited = std::copysign (headroom > 0.001f ? bent : threshold, x);
        return ax > threshold ? limited : x;
    }

    /** A curve applied to the peaks of up to two channels as one gain: the gain drops at once to what
        the curve gives the sample's peak, holds 5 ms and recovers with a 20 ms time constant. A steady
        tone is held at one gain, so it keeps its spectrum: nothing is bent sample by sample. */
    struct PeakGain
    {
        void prepare (double sampleRate) noexcept
        {
            const auto rate = static_cast<float> (std::max (1.0, sampleRate));
            recovery = 1.0f - std::exp (-1.0f / (0.02f * rate));
            holdLength = static_cast<int> (0.005f * rate);
            reset();
        }

        void reset() noexcept
        {
            gain = 1.0f;
            holdCount = 0;
        }

        float recover (float g) const noexcept
        {
            g += (1.0f - g) * recovery;
            return g > 0.99999f ? 1.0f : g;
        }

        /** Starts held down at `g`. */
        void hold (float g) noexcept
        {
            gain = g;
            holdCount = holdLength;
        }

        /** Applies the gain it holds while letting it recover, with no new peaks taken in. */
        void release (float* const* data, int numChannels, int numSamples) noexcept
        {
            auto g = gain;
            auto h = holdCount;
            for (int n = 0; n < numSamples; ++n)
            {
                g = h > 0 ? g : recover (g);
                h = h > 0 ? h - 1 : 0;
                for (int ch = 0; ch < numChannels; ++ch)
                    data[ch][n] *= g;
            }
            gain = g;
            holdCount = h;
        }

        /** `wanted` [n] is the gain the curve gives sample n's peak across the channels (1 at or below the
            threshold), and becomes the gain applied; `anyOver` says whether any peak is above it. */
        void process (float* const* data, int numChannels, int numSamples, float* wanted, bool anyOver) noexcept
        {
            // Nothing held down and nothing to hold: the usual case costs one pass of comparisons.
            if (gain == 1.0f && ! anyOver)
                return;

            // The gains first, in a loop of their own: a held gain needs no arithmetic, so its branch
            // keeps the recovery's off the way from one sample to the next.
            auto g = gain;
            auto h = holdCount;
            for (int n = 0; n < numSamples; ++n)
            {
                const auto w = wanted[n];
                if (h > 0)
                {
                    // A peak within 0.1 dB of the one held renews the hold: a steady tone's peaks, sampled at
                    // points that wander across them, would otherwise let the gain creep up and step down
                    // again in a rhythm of its own, which is heard as tones that are not the input's.
                    h = w < g * renewWithin ? holdLength : h - 1;
                    g = w < g ? w : g;
                }
                else
                {
                    // recover (g), with its last step as a branch: rarely taken, it then stays off the
                    // recursion, where a select would lengthen it.
                    auto free = g + (1.0f - g) * recovery;
                    if (free > 0.99999f)
                    {
                        free = 1.0f;
                        asm volatile("" ::
                                         : "memory");
                    }
                    h = w < free ? holdLength : 0;
                    g = w < free ? w : free;
                }
                wanted[n] = g;
            }
            gain = g;
            holdCount = h;

            for (int ch = 0; ch < numChannels; ++ch)
                for (int n = 0; n < numSamples; ++n)
                    data[ch][n] *= wanted[n];
        }

        float gain = 1.0f, recovery = 0.0f;
        static constexpr float renewWithin = 1.0116f; // 0.1 dB
        int holdCount = 0, holdLength = 0;
    };

    /** Click-free change of the waveshaper: fade out, stay silent until the new shape is really in use
        (at least the hold time, and up to the start of the block that shapes with it), fade back in. */
    struct ShapeChangeFade
    {
        enum class State
        {
            idle,
            fadingOut,
            holding,
            waitingForSwitch,
            fadingIn
        };

        void prepare (double newSampleRate, int32_t shape) noexcept
        {
            sampleRate = newSampleRate;
            fadeStep = 1.0f / std::max (1.0f, static_cast<float> (sampleRate) * 0.008f);
            activeShape = shape;
            pendingShape = -1;
            state = State::idle;
            gain = 1.0f;
            holdCounter = 0;
        }

        /** At a block start: switches to a shape that finished fading out, or starts a requested change. */
        void beginBlock (int32_t requestedShape) noexcept
        {
            if (state == State::waitingForSwitch)
            {
                activeShape = pendingShape;
                pendingShape = -1;
                state = State::fadingIn;
            }
            else if (state == State::idle && requestedShape != activeShape)
            {
                pendingShape = requestedShape;
                state = State::fadingOut;
            }
        }

        /** Advances one output sample; returns the gain for the sample just produced. */
        float step() noexcept
        {
            const auto current = gain;

            switch (state)
            {
                case State::fadingOut:
                    gain -= fadeStep;
                    if (gain <= 0.0f)
                    {
                        gain = 0.0f;
                        state = State::holding;
                        holdCounter = static_cast<int32_t> (sampleRate * 0.005000000353902578);
                    }
                    break;

                case State::holding:
                    if (--holdCounter <= 0)
                        state = State::waitingForSwitch;
                    break;

                case State::fadingIn:
                    gain += fadeStep;
                    if (gain >= 1.0f)
                    {
                        gain = 1.0f;
                        state = State::idle;
                    }
                    break;

                case State::idle:
                case State::waitingForSwitch:
                    break;
            }

            return current;
        }

        double sampleRate = 44100.0;
        float fadeStep = 0.0f;
        float gain = 1.0f;
        int32_t holdCounter = 0;
        int32_t activeShape = 0;
        int32_t pendingShape = -1;
        State state = State::idle;
    };
} // namespace kelvo
