#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

// Plays a processor the way a careless host does: random automation every block (including NaN, infinite
// and out-of-range normalised values), the side-chain switched between prepares, rates from 8 kHz to
// 192 kHz, prepared maxima up to 65536 with every block a different size, release/prepare cycles, and the
// state saved and restored on this thread while another thread runs the audio. Works on an in-process
// processor and on a hosted plug-in alike.
namespace kelvo::test
{
    struct StressReport
    {
        int blocks = 0;
        float peak = 0.0f;
        juce::String failure; // empty when every output sample was finite and, limiter on, within +-1
    };

    inline StressReport stressLikeACarelessHost (juce::AudioProcessor& p, juce::int64 seed, double secondsPerConfiguration)
    {
        struct Configuration
        {
            double rate;
            int maxBlock;
            bool sidechain;
        };

        const Configuration configurations[] = {
            { 8000.0, 8192, true },
            { 22050.0, 1, false },
            { 44100.0, 65536, true },
            { 48000.0, 512, false },
            { 96000.0, 4096, true },
            { 192000.0, 65536, false },
            { 48000.0, 37, true },
            { 192000.0, 256, true },
        };

        // The limiter stays on so that the output has a bound to check; the host's own bypass is left alone.
        juce::Array<juce::AudioProcessorParameter*> automated;
        for (auto* param : p.getParameters())
            if (! param->getName (64).equalsIgnoreCase ("Bypass") && param->getName (64) != "Limiter")
                automated.add (param);

        const float nastyValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(), -1.0f, 2.0f, 0.0f, 1.0f };
        StressReport report;
        juce::Random stateRandom (seed + 1);

        for (const auto& c : configurations)
        {
            p.releaseResources();

            auto layout = p.getBusesLayout();
            if (layout.inputBuses.size() > 1)
            {
                layout.inputBuses.getReference (1) = c.sidechain ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
                p.setBusesLayout (layout);
            }

            p.setRateAndBufferSizeDetails (c.rate, c.maxBlock);
            p.prepareToPlay (c.rate, c.maxBlock);

            const auto numChannels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
            const auto numOutputs = p.getTotalNumOutputChannels();
            juce::AudioBuffer<float> storage (numChannels, c.maxBlock);
            std::atomic<bool> finished { false };
            juce::String failure;
            int blocks = 0;
            float peak = 0.0f;

            std::thread audio ([&] {
                juce::Random random (seed + (juce::int64) c.rate + c.maxBlock);
                juce::MidiBuffer midi;
                auto remaining = (juce::int64) (c.rate * secondsPerConfiguration);
                double phase = 0.0;

                while (remaining > 0 && failure.isEmpty())
                {
                    // Sizes from 1 to the prepared maximum, mostly small.
                    const auto roll = random.nextInt (4);
                    auto n = roll == 0 ? c.maxBlock : 1 + random.nextInt (std::max (1, roll == 1 ? c.maxBlock : std::min (c.maxBlock, 64)));
                    n = (int) std::min ((juce::int64) n, remaining);
                    remaining -= n;

                    for (int k = random.nextInt (4); --k >= 0;)
                    {
                        auto* param = automated[random.nextInt (automated.size())];
                        param->setValue (random.nextInt (5) == 0 ? nastyValues[random.nextInt (7)] : random.nextFloat());
                    }

                    const auto amplitude = random.nextFloat() * 2.0f;
                    const auto step = 0.01 + random.nextDouble() * 0.3;
                    juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, n);
                    for (int i = 0; i < n; ++i, phase += step)
                        for (int ch = 0; ch < numChannels; ++ch)
                            block.setSample (ch, i, amplitude * (float) std::sin (phase + ch));
                    if (random.nextInt (50) == 0)
                        block.setSample (0, random.nextInt (n), std::numeric_limits<float>::quiet_NaN());

                    p.processBlock (block, midi);
                    ++blocks;

                    for (int ch = 0; ch < numOutputs && failure.isEmpty(); ++ch)
                        for (int i = 0; i < n; ++i)
                        {
                            const auto s = block.getSample (ch, i);
                            if (! std::isfinite (s) || std::abs (s) > 1.0001f)
                            {
                                failure << "sample " << s << " at " << c.rate << " Hz, prepared " << c.maxBlock
                                        << ", block " << blocks << " of " << n << " samples";
                                break;
                            }
                            peak = std::max (peak, std::abs (s));
                        }
                }

                finished = true;
            });

            // Meanwhile the host saves the project and reverts to it, now and then to another's state.
            juce::MemoryBlock previous;
            while (! finished)
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                const auto& restore = previous.isEmpty() || stateRandom.nextBool() ? state : previous;
                p.setStateInformation (restore.getData(), (int) restore.getSize());
                previous = state;
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            }

            audio.join();
            report.blocks += blocks;
            report.peak = std::max (report.peak, peak);

            if (failure.isNotEmpty())
            {
                report.failure = failure;
                break;
            }
        }

        p.releaseResources();
        return report;
    }
} // namespace kelvo::test
