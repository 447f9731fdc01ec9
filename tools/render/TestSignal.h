#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kelvo::render
{
    /** A deterministic signal that shows off a level-dependent effect: a two-note tone swelling from
        -48 dBFS to -6 dBFS over the first half, then plucks at -6, -18 and -30 dBFS in turn. Peaks stay
        at or below -6 dBFS, so the output limiter is idle at default settings. Any thread. */
    juce::AudioBuffer<float> makeTestSignal (double sampleRate, double seconds, int numChannels);
} // namespace kelvo::render
