#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace kelvo
{
    /** What JUCE's 2x polyphase-IIR oversampler (one stage, up then down) does to a signal that nothing
        changes in between, computed at the base rate with the same allpass cascades in the same order:
        out[n] = (Bdirect (Adirect (x))[n] + Bdelayed (Adelayed (x))[n - 1]) / 2.
        The dry path runs through it, so it keeps the wet path's delay and phase at half the cost of a
        second oversampler. */
    class OversamplerResponse
    {
    public:
        static constexpr int maxStages = 16;

        /** Designs the cascades for the given transition widths and stop-band levels (JUCE's values for
            one stage that is not of maximum quality: 0.06 / -70 dB up, 0.075 / -60 dB down). Allocates. */
        void prepare (int numChannels, float transitionUp = 0.06f, float stopbandUpDb = -70.0f,
                      float transitionDown = 0.075f, float stopbandDownDb = -60.0f);

        void reset() noexcept;

        /** In place over up to two channels. Audio thread: no allocation. */
        void process (float* const* channels, int numChannels, int numSamples) noexcept;

    private:
        void processStereo (float* left, float* right, int numSamples) noexcept;

        struct Path
        {
            std::array<float, maxStages> alpha {};
            int stages = 0;
        };

        struct ChannelState
        {
            std::array<float, maxStages> direct {}, delayed {};
            float previousDelayed = 0.0f;
        };

        Path direct, delayed;
        std::vector<ChannelState> states;
    };
} // namespace kelvo
