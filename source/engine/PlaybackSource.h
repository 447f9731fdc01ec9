#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kelvo
{
    /**
        Audio that stands in for the processor's input while it plays (the standalone app's file player).
        The processor asks it once per block; it knows nothing else about where the audio comes from.
    */
    class PlaybackSource
    {
    public:
        virtual ~PlaybackSource() = default;

        /** Writes `numSamples` samples at `sampleRate` into channels [0, numChannels) of `buffer` and
            returns true, or returns false and leaves the buffer alone when it has nothing to play.
            Audio thread: must not allocate, lock, block or touch a file. */
        virtual bool renderNextBlock (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                      double sampleRate) noexcept = 0;
    };
} // namespace kelvo
