/*
 * Runs two-path allpass structures built from JUCE's half-band polyphase IIR design.
 * OversamplerResponse chains the up and down designs' stages on one direct and one delayed path at
 * the base rate, and averages each direct output with the previous sample's delayed output.
 * HalfBandOversampler instead runs the up design to produce two samples per input and the down
 * design to fold them back into one. Both keep allpass state between calls, so prepare must run
 * before processing, and reset clears that history. The stereo paths pack two channels times two
 * paths into four float lanes.
 */
#include "OversamplerResponse.h"

namespace kelvo
{
    namespace
    {
        // The oversampler's coefficient list (direct path, then the delayed path after its pure delay),
        // split as it splits it.
        void appendStages (float transition, float stopbandDb, std::vector<float>& directOut, std::vector<float>& delayedOut)
        {
            auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition, stopbandDb);
            std::vector<float> all;

            for (auto i = 0; i < structure.directPath.size(); ++i)
                all.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
            for (auto i = 1; i < structure.delayedPath.size(); ++i)
                all.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

            // The gathered list is halved with the odd one on the direct side: seven coefficients
            // give four direct and three delayed stages, so the direct path never has fewer stages
            // than the delayed one.
            const auto delayedStages = all.size() / 2;
            const auto directStages = all.size() - delayedStages;
            // Appended, not assigned: a second call adds its stages after the first call's on each
            // path.
            directOut.insert (directOut.end(), all.begin(), all.begin() + (long) directStages);
            delayedOut.insert (delayedOut.end(), all.begin() + (long) directStages, all.end());
        }

        // One sample through a cascade of first-order allpasses: y = a x + s; s' = x - a y.
        inline float cascade (float x, const float* alpha, float* state, int stages) noexcept
        {
            // state holds one value per stage and is updated in place, so each channel and each
            // path needs its own.
            for (int n = 0; n < stages; ++n)
            {
                const auto y = alpha[n] * x + state[n];
                state[n] = x - alpha[n] * y;
                x = y;
            }
            return x;
        }

        // Four lanes of one vector register: two channels, each on two paths.
        typedef float Lanes __attribute__ ((vector_size (16)));
    } // namespace

    // The up design's stages come first on each path, then the down design's, so one cascade per
    // path runs both filters in series; counts beyond maxStages are clamped.
    void OversamplerResponse::prepare (int numChannels, float transitionUp, float stopbandUpDb, float transitionDown, float stopbandDownDb)
    {
        std::vector<float> directAlphas, delayedAlphas;
        appendStages (transitionUp, stopbandUpDb, directAlphas, delayedAlphas);
        appendStages (transitionDown, stopbandDownDb, directAlphas, delayedAlphas);
        jassert (directAlphas.size() <= maxStages && delayedAlphas.size() <= maxStages);

        direct.stages = (int) std::min<size_t> (directAlphas.size(), maxStages);
        delayed.stages = (int) std::min<size_t> (delayedAlphas.size(), maxStages);
        std::copy (directAlphas.begin(), directAlphas.begin() + direct.stages, direct.alpha.begin());
        std::copy (delayedAlphas.begin(), delayedAlphas.begin() + delayed.stages, delayed.alpha.begin());

        // At least one channel state always exists, each value-initialised.
        states.assign ((size_t) std::max (1, numChannels), {});
    }

    void OversamplerResponse::reset() noexcept
    {
        std::fill (states.begin(), states.end(), ChannelState {});
    }

    void OversamplerResponse::process (float* const* channels, int numChannels, int numSamples) noexcept
    {
        // The vector path is taken only for exactly two channels. Any other count runs channel by
        // channel, and channels beyond the prepared states are left untouched.
        if (numChannels == 2 && states.size() >= 2)
        {
            processStereo (channels[0], channels[1], numSamples);
            return;
        }

        for (int ch = 0; ch < std::min (numChannels, (int) states.size()); ++ch)
        {
            // Works on a copy of the channel's state and writes it back after the block.
            auto state = states[(size_t) ch];
            auto* data = channels[ch];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = data[i];
                const auto d = cascade (x, direct.alpha.data(), state.direct.data(), direct.stages);
                // The delayed path is used one sample late: output i averages the direct result
                // for input i with the delayed result for input i-1, which previousDelayed carries
                // across blocks.
                data[i] = (state.previousDelayed + d) * 0.5f;
                state.previousDelayed = cascade (x, delayed.alpha.data(), state.delayed.data(), delayed.stages);
            }

            states[(size_t) ch] = state;
        }
    }

    void OversamplerResponse::processStereo (float* left, float* right, int numSamples) noexcept
    {
        // Same operations in the same order as the one-channel path, for both channels and both paths at
        // once: lanes 0 and 1 run the direct path, 2 and 3 the delayed one, which has no more stages.
        // Past its last stage the delayed lanes run on with a coefficient of 0, their result already taken.
        const auto shared = std::min (direct.stages, delayed.stages);
        const auto stages = direct.stages;
        std::array<Lanes, maxStages> alpha {}, state {};
        auto& l = states[0];
        auto& r = states[1];

        for (size_t n = 0; n < (size_t) stages; ++n)
        {
            // With 4 direct and 3 delayed stages, shared is 3, and only stage 3 runs with e = 0 on
            // lanes 2 and 3.
            const auto e = (int) n < delayed.stages ? delayed.alpha[n] : 0.0f;
            alpha[n] = Lanes { direct.alpha[n], direct.alpha[n], e, e };
            state[n] = Lanes { l.direct[n], r.direct[n], l.delayed[n], r.delayed[n] };
        }

        auto previousLeft = l.previousDelayed, previousRight = r.previousDelayed;

        for (int i = 0; i < numSamples; ++i)
        {
            Lanes x { left[i], right[i], left[i], right[i] };

            for (int n = 0; n < shared; ++n)
            {
                const auto y = alpha[(size_t) n] * x + state[(size_t) n];
                state[(size_t) n] = x - alpha[(size_t) n] * y;
                x = y;
            }

            // Read after the shared stages, before the direct-only stages overwrite lanes 2 and 3.
            const auto delayedLeft = x[2], delayedRight = x[3];

            for (int n = shared; n < stages; ++n)
            {
                const auto y = alpha[(size_t) n] * x + state[(size_t) n];
                state[(size_t) n] = x - alpha[(size_t) n] * y;
                x = y;
            }

            left[i] = (previousLeft + x[0]) * 0.5f;
            right[i] = (previousRight + x[1]) * 0.5f;
            previousLeft = delayedLeft;
            previousRight = delayedRight;
        }

        // State goes back lane by lane: the direct lanes for every stage, the delayed lanes only
        // for the stages the delayed path really has.
        for (size_t n = 0; n < (size_t) stages; ++n)
        {
            l.direct[n] = state[n][0];
            r.direct[n] = state[n][1];
            if ((int) n < delayed.stages)
            {
                l.delayed[n] = state[n][2];
                r.delayed[n] = state[n][3];
            }
        }

        l.previousDelayed = previousLeft;
        r.previousDelayed = previousRight;
    }

    void HalfBandOversampler::design (Filter& f, float transition, float stopbandDb)
    {
        std::vector<float> direct, delayed;
        appendStages (transition, stopbandDb, direct, delayed);
        jassert (direct.size() <= maxStages && direct.size() - delayed.size() <= 1);

        // Resetting the whole filter clears its state as well as its coefficients.
        f = {};
        // shared counts the stages both paths have, and directOnly counts the direct path's extra
        // ones. With 4 direct and 3 delayed coefficients, shared is 3, directOnly is 1, and the
        // last stage's delayed lanes get a coefficient of 0.
        f.shared = (int) std::min<size_t> (delayed.size(), maxStages);
        f.directOnly = (int) std::min<size_t> (direct.size(), maxStages) - f.shared;

        for (size_t n = 0; n < (size_t) (f.shared + f.directOnly); ++n)
        {
            const auto d = direct[n];
            const auto e = n < delayed.size() ? delayed[n] : 0.0f;
            f.alpha[n] = Lanes { d, d, e, e };
        }
    }

    void HalfBandOversampler::prepare (int numChannels, int maximumBlockSize)
    {
        design (up, 0.06f, -70.0f);
        design (down, 0.075f, -60.0f);

        // The latency as JUCE works it out from the equivalent IIR filters' phase.
        juce::dsp::Oversampling<float> reference ((size_t) std::max (1, numChannels), 1,
                                                  juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
        // Taken from a JUCE 2x oversampler of the polyphase IIR type, not from the filters
        // designed above, so changing their transition or stopband values leaves it unchanged.
        latency = reference.getLatencyInSamples();

        // Two buffers are always made, even for one channel, because processUp writes both. Each
        // holds twice the block size for the doubled rate.
        for (int ch = 0; ch < 2; ++ch)
        {
            buffers[ch].assign ((size_t) std::max (1, maximumBlockSize) * 2, 0.0f);
            channels[ch] = buffers[ch].data();
        }

        reset();
    }

    void HalfBandOversampler::reset() noexcept
    {
        up.state = {};
        down.state = {};
        delayedOut = Lanes {};
    }

    // Any state lane within plus or minus 1e-8 becomes 0, and so does NaN, since both comparisons
    // fail for it.
    void HalfBandOversampler::snapToZero (Filter& f) noexcept
    {
        // As JUCE's JUCE_SNAP_TO_ZERO, once per call.
        for (int n = 0; n < f.shared + f.directOnly; ++n)
            for (int lane = 0; lane < 4; ++lane)
                if (! (f.state[(size_t) n][lane] < -1.0e-8f || f.state[(size_t) n][lane] > 1.0e-8f))
                    f.state[(size_t) n][lane] = 0.0f;
    }

    namespace
    {
        // The shared stages run on all four lanes; the direct path's extra stage, if any, on all four too,
        // with the delayed lanes' result (taken before it) left alone.
        template <typename Lanes, typename Filter>
        inline void cascadePair (Lanes x, Lanes* alpha, Lanes* state, const Filter& f, Lanes& directOut, Lanes& delayedOut) noexcept
        {
            for (int n = 0; n < f.shared; ++n)
            {
                const auto y = alpha[n] * x + state[n];
                state[n] = x - alpha[n] * y;
                x = y;
            }

            delayedOut = x;

            // Runs exactly one extra direct stage, in line with the assertion in design.
            if (f.directOnly > 0)
            {
                const auto n = f.shared;
                const auto y = alpha[n] * x + state[n];
                state[n] = x - alpha[n] * y;
                x = y;
            }

            directOut = x;
        }
    } // namespace

    float* const* HalfBandOversampler::processUp (const float* const* input, int numChannels, int numSamples) noexcept
    {
        const auto* left = input[0];
        const auto* right = numChannels > 1 ? input[1] : nullptr;
        auto* outLeft = channels[0];
        auto* outRight = channels[1];
        // Coefficients and state are copied to locals for the block, and the state is written back
        // after it.
        auto state = up.state;
        auto alpha = up.alpha;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto l = left[i];
            // A mono input feeds 0 into the right lanes; the right output buffer is still written.
            const auto r = right != nullptr ? right[i] : 0.0f;
            Lanes direct, delayed;
            cascadePair (Lanes { l, r, l, r }, alpha.data(), state.data(), up, direct, delayed);
            // Each input sample yields two: the direct path's result at the even index and the
            // delayed path's at the odd one, so numSamples must not exceed the block size given to
            // prepare.
            outLeft[2 * i] = direct[0];
            outRight[2 * i] = direct[1];
            outLeft[2 * i + 1] = delayed[2];
            outRight[2 * i + 1] = delayed[3];
        }

        up.state = state;
        snapToZero (up);
        return channels;
    }

    void HalfBandOversampler::processDown (float* const* output, int numChannels, int numSamples) noexcept
    {
        // Reads 2 * numSamples samples from the same internal buffers that processUp returned.
        const auto* inLeft = channels[0];
        const auto* inRight = channels[1];
        auto* left = output[0];
        auto* right = numChannels > 1 ? output[1] : nullptr;
        auto state = down.state;
        auto alpha = down.alpha;
        auto previous = delayedOut;

        for (int i = 0; i < numSamples; ++i)
        {
            Lanes direct, delayed;
            // Even samples go to the direct lanes and odd ones to the delayed lanes.
            cascadePair (Lanes { inLeft[2 * i], inRight[2 * i], inLeft[2 * i + 1], inRight[2 * i + 1] }, alpha.data(), state.data(), down,
                         direct, delayed);
            // The delayed result enters one output sample late; delayedOut carries the last pair's
            // delayed result into the next block's first output.
            left[i] = (previous[2] + direct[0]) * 0.5f;
            // With one output channel the right lanes still run, on whatever processUp left in the
            // right buffer.
            if (right != nullptr)
                right[i] = (previous[3] + direct[1]) * 0.5f;
            previous = delayed;
        }

        delayedOut = previous;
        down.state = state;
        snapToZero (down);
    }
} // namespace kelvo
