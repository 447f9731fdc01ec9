/*
 * Builds a repeatable test buffer: the first half is a two-note chord swelling in level, the
 * second half a cycle of plucks at three levels and notes. Each sample comes from tone(), which
 * adds a few harmonics and scales them so the peak stays at most 1. An edge fade multiplies every
 * sample.
 */
#include "TestSignal.h"

#include <cmath>

namespace kelvo::render
{
    namespace
    {
        constexpr double twoPi = juce::MathConstants<double>::twoPi;

        // A tone with a few harmonics, peak magnitude at most 1.
        double tone (double t, double frequency, double phase)
        {
            const auto w = twoPi * frequency * t + phase;
            // The harmonic weights 1 + 0.5 + 0.25 sum to 1.75, so dividing by it keeps the peak
            // magnitude at most 1.
            return (std::sin (w) + 0.5 * std::sin (2.0 * w) + 0.25 * std::sin (3.0 * w)) / 1.75;
        }
    } // namespace

    juce::AudioBuffer<float> makeTestSignal (double sampleRate, double seconds, int numChannels)
    {
        // Zero or negative durations give an empty buffer, and at least one channel is always
        // made.
        const auto length = juce::jmax (0, (int) std::lround (sampleRate * seconds));
        juce::AudioBuffer<float> buffer (juce::jmax (1, numChannels), length);

        const auto swellEnd = 0.5 * seconds;
        const auto pluckPeriod = 0.5;
        const double pluckLevelsDb[] = { -6.0, -18.0, -30.0 };
        const double pluckNotes[] = { 220.0, 329.63, 164.81 };
        const auto edge = 0.01; // fades at both ends, so the file starts and ends at zero

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            // The right channel is a touch detuned and phase-shifted, so the two sides differ.
            const auto detune = ch == 0 ? 1.0 : 1.003;
            const auto phase = ch == 0 ? 0.0 : 0.7;
            auto* out = buffer.getWritePointer (ch);

            for (int i = 0; i < length; ++i)
            {
                const auto t = (double) i / sampleRate;
                double value = 0.0;

                if (t < swellEnd)
                {
                    // The level rises linearly in dB, from -48 at t = 0 to -6 at swellEnd. The
                    // 0.6/0.4 mix keeps the chord's peak at most 1.
                    const auto levelDb = -48.0 + 42.0 * (t / swellEnd);
                    const auto chord = 0.6 * tone (t, 110.0 * detune, phase) + 0.4 * tone (t, 164.81 * detune, phase);
                    value = juce::Decibels::decibelsToGain (levelDb) * chord;
                }
                else
                {
                    const auto sinceSwell = t - swellEnd;
                    // For example, with seconds = 4 and t = 3.2: sinceSwell = 1.2, index = 2,
                    // local = 0.2, so the pluck is at -30 dB on 164.81 Hz.
                    const auto index = (int) (sinceSwell / pluckPeriod);
                    const auto local = sinceSwell - index * pluckPeriod;
                    // The envelope has a 5 ms linear attack, then decays with a 0.12 s time
                    // constant.
                    const auto attack = juce::jmin (1.0, local / 0.005);
                    const auto envelope = attack * std::exp (-local / 0.12);
                    value = juce::Decibels::decibelsToGain (pluckLevelsDb[index % 3]) * envelope
                            * tone (t, pluckNotes[index % 3] * detune, phase);
                }

                const auto fade = juce::jmin (1.0, t / edge, (seconds - t) / edge);
                // The jmax stops the fade going negative when the rounded length runs past
                // `seconds`.
                out[i] = (float) (value * juce::jmax (0.0, fade));
            }
        }

        return buffer;
    }
} // namespace kelvo::render
