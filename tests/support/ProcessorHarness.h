/*
 * Wraps one KelvoTorvicAudioProcessor in a bus layout fixed at construction and plays it as a host
 * would. A test sets parameters in their real units, calls prepare, then calls run with
 * per-channel sample vectors, which are cut into blocks, passed through processBlock or
 * processBlockBypassed, and copied back out per channel. The side-chain, when present, takes the
 * buffer channels after the main ones. run uses the block size stored by prepare when none is
 * given, so prepare must come first. The afterBlock hook lets a test look at the processor between
 * blocks.
 */
#pragma once

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"

#include <cmath>
#include <vector>

// Drives the real processor the way a host does: parameters through their normalised values,
// prepareToPlay, then processBlock over a signal in blocks.
struct ProcessorHarness
{
    // The layout is applied before any prepare, so the processor is prepared with it. Main input
    // and output share one channel set, and the second input bus is either a side-chain of the
    // same width or disabled.
    explicit ProcessorHarness (int channels = 2, bool withSidechain = false)
        : numChannels (channels)
    {
        juce::AudioProcessor::BusesLayout layout;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses = { set, withSidechain ? set : juce::AudioChannelSet::disabled() };
        layout.outputBuses = { set };
        processor.setBusesLayout (layout);
        // These channels are counted into the width of run's buffer, placed after the main
        // channels.
        sidechainChannels = withSidechain ? channels : 0;
    }

    // Converts the real value to 0..1 with the parameter's own range, so a test writes 50 for a
    // per-cent value rather than 0.5. The id must name an existing parameter.
    void set (const char* id, float realValue)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    }

    // Stored so that run can fall back on the prepared block size.
    void prepare (double rate = 48000.0, int block = 512)
    {
        sampleRate = rate;
        blockSize = block;
        processor.prepareToPlay (rate, block);
    }

    // Processes `input` (per channel) in blocks of `block` samples (default: the prepared size), with
    // an optional side-chain signal; returns the output per channel.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input, int block = 0,
                                         const std::vector<std::vector<float>>* side = nullptr)
    {
        // For example, after prepare (48000, 512), a block argument of 0 gives blocks of 512.
        block = block > 0 ? block : blockSize;
        // The length comes from the first channel, so input needs at least one channel and every
        // channel must be at least this long.
        const auto length = (int) input[0].size();
        std::vector<std::vector<float>> out ((size_t) numChannels, std::vector<float> ((size_t) length));
        juce::AudioBuffer<float> buffer (numChannels + sidechainChannels, block);
        juce::MidiBuffer midi;

        for (int start = 0; start < length; start += block)
        {
            const auto n = std::min (block, length - start);
            // With avoidReallocating set, the last short block only shrinks the buffer. For
            // example, 1000 samples in blocks of 512 give blocks of 512 and 488.
            buffer.setSize (numChannels + sidechainChannels, n, false, false, true);
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.copyFrom (ch, 0, input[(size_t) std::min (ch, (int) input.size() - 1)].data() + start, n);
            for (int ch = 0; ch < sidechainChannels; ++ch)
            {
                // Without a side signal the side-chain channels are cleared each block, so they
                // never carry the previous block's samples.
                if (side != nullptr)
                    buffer.copyFrom (numChannels + ch, 0, (*side)[(size_t) std::min (ch, (int) side->size() - 1)].data() + start, n);
                else
                    buffer.clear (numChannels + ch, 0, n);
            }

            if (bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            // Only the main channels are copied out, and the side-chain channels are dropped. Each
            // block lands at its own start offset in the output.
            for (int ch = 0; ch < numChannels; ++ch)
                std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, out[(size_t) ch].begin() + start);
            afterBlock (start, n);
        }

        return out;
    }

    // Called after every block with its start and length. The default does nothing.
    std::function<void (int start, int n)> afterBlock = [] (int, int) {};

    // The phase comes from the sample index, so the sine is continuous across any later block
    // split. The same vector is copied into every channel.
    static std::vector<std::vector<float>> sine (float freq, float amplitude, int length, double rate = 48000.0, int channels = 2)
    {
        std::vector<float> s ((size_t) length);
        for (int i = 0; i < length; ++i)
            s[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * i / rate);
        return std::vector<std::vector<float>> ((size_t) channels, s);
    }

    // A flat signal of one value on every channel, for example a DC level.
    static std::vector<std::vector<float>> constant (float value, int length, int channels = 2)
    {
        return std::vector<std::vector<float>> ((size_t) channels, std::vector<float> ((size_t) length, value));
    }

    KelvoTorvicAudioProcessor processor;
    bool bypassed = false; // the host's bypass: run calls processBlockBypassed
    int numChannels;
    int sidechainChannels = 0;
    double sampleRate = 48000.0;
    int blockSize = 512;
};
