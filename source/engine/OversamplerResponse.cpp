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

            const auto delayedStages = all.size() / 2;
            const auto directStages = all.size() - delayedStages;
            directOut.insert (directOut.end(), all.begin(), all.begin() + (long) directStages);
            delayedOut.insert (delayedOut.end(), all.begin() + (long) directStages, all.end());
        }

        // One sample through a cascade of first-order allpasses: y = a x + s; s' = x - a y.
        inline float cascade (float x, const float* alpha, float* state, int stages) noexcept
        {
            for (int n = 0; n < stages; ++n)
            {
                const auto y = alpha[n] * x + state[n];
                state[n] = x - alpha[n] * y;
                x = y;
            }
            return x;
        }
        // Both channels of a stereo pair side by side in one vector register (the upper lanes idle).
        typedef float Lanes __attribute__ ((vector_size (16)));

        inline Lanes cascade (Lanes x, const float* alpha, Lanes* state, int stages) noexcept
        {
            for (int n = 0; n < stages; ++n)
            {
                const auto a = alpha[n];
                const auto y = a * x + state[n];
                state[n] = x - a * y;
                x = y;
            }
            return x;
        }
    } // namespace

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

        states.assign ((size_t) std::max (1, numChannels), {});
    }

    void OversamplerResponse::reset() noexcept
    {
        std::fill (states.begin(), states.end(), ChannelState {});
    }

    void OversamplerResponse::process (float* const* channels, int numChannels, int numSamples) noexcept
    {
        if (numChannels == 2 && states.size() >= 2)
        {
            processStereo (channels[0], channels[1], numSamples);
            return;
        }

        for (int ch = 0; ch < std::min (numChannels, (int) states.size()); ++ch)
        {
            auto state = states[(size_t) ch];
            auto* data = channels[ch];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = data[i];
                const auto d = cascade (x, direct.alpha.data(), state.direct.data(), direct.stages);
                data[i] = (state.previousDelayed + d) * 0.5f;
                state.previousDelayed = cascade (x, delayed.alpha.data(), state.delayed.data(), delayed.stages);
            }

            states[(size_t) ch] = state;
        }
    }

    void OversamplerResponse::processStereo (float* left, float* right, int numSamples) noexcept
    {
        // Same operations in the same order as the one-channel path, two channels per instruction.
        std::array<Lanes, maxStages> directState {}, delayedState {};
        auto& l = states[0];
        auto& r = states[1];

        for (int n = 0; n < maxStages; ++n)
        {
            directState[(size_t) n] = Lanes { l.direct[(size_t) n], r.direct[(size_t) n], 0.0f, 0.0f };
            delayedState[(size_t) n] = Lanes { l.delayed[(size_t) n], r.delayed[(size_t) n], 0.0f, 0.0f };
        }

        Lanes previous { l.previousDelayed, r.previousDelayed, 0.0f, 0.0f };
        const Lanes half { 0.5f, 0.5f, 0.5f, 0.5f };

        for (int i = 0; i < numSamples; ++i)
        {
            const Lanes x { left[i], right[i], 0.0f, 0.0f };
            const auto d = cascade (x, direct.alpha.data(), directState.data(), direct.stages);
            const auto out = (previous + d) * half;
            left[i] = out[0];
            right[i] = out[1];
            previous = cascade (x, delayed.alpha.data(), delayedState.data(), delayed.stages);
        }

        for (int n = 0; n < maxStages; ++n)
        {
            l.direct[(size_t) n] = directState[(size_t) n][0];
            r.direct[(size_t) n] = directState[(size_t) n][1];
            l.delayed[(size_t) n] = delayedState[(size_t) n][0];
            r.delayed[(size_t) n] = delayedState[(size_t) n][1];
        }

        l.previousDelayed = previous[0];
        r.previousDelayed = previous[1];
    }
} // namespace kelvo
