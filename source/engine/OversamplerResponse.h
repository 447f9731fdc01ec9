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

    /** JUCE's 2x polyphase-IIR oversampler, one stage not of maximum quality, for up to two channels:
        the same allpass cascades with the same operations in the same order, and the same snapping of
        tiny states to zero after each call, so the output is JUCE's. Both channels, and both polyphase
        paths of each, run side by side in one vector register, where JUCE runs one after another. */
    class HalfBandOversampler
    {
    public:
        static constexpr int maxStages = 16;

        /** Designs the filters and sizes the buffer for blocks of up to `maximumBlockSize`. Allocates. */
        void prepare (int numChannels, int maximumBlockSize);

        void reset() noexcept;

        /** Latency in input samples, as JUCE's oversampler reports it (not a whole number). */
        float getLatencyInSamples() const noexcept { return latency; }

        /** Upsamples `numSamples` of up to two channels into the oversampler's buffer and returns its
            channels, 2 numSamples each, to be changed in place. Audio thread: no allocation. */
        float* const* processUp (const float* const* input, int numChannels, int numSamples) noexcept;

        /** Downsamples the buffer back into `output` (numSamples per channel). Audio thread. */
        void processDown (float* const* output, int numChannels, int numSamples) noexcept;

    private:
        // Lanes: channel 0 and 1 of the direct path, then of the delayed path.
        typedef float Lanes __attribute__ ((vector_size (16)));

        struct Filter
        {
            std::array<Lanes, maxStages> alpha {}; // the delayed path's lanes hold 0 beyond its stages
            int shared = 0; // stages both paths have
            int directOnly = 0; // 0 or 1: the direct path's extra stage
            std::array<Lanes, maxStages> state {};
        };

        static void design (Filter& f, float transition, float stopbandDb);
        static void snapToZero (Filter& f) noexcept;

        Filter up, down;
        Lanes delayedOut {};
        std::vector<float> buffers[2];
        float* channels[2] {};
        float latency = 0.0f;
    };
} // namespace kelvo
