#pragma once

#include "RenderOptions.h"

#include "engine/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace kelvo::render
{
    /** Sets one parameter from command-line text, the way a host does: through its normalised value.
        Numbers are read in the parameter's own unit; choices also accept their names and switches
        on/off/true/false. Fails with a message naming the ID and the valid range. Message thread. */
    juce::Result setParameterFromText (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                       const juce::String& text);

    /** One line per parameter: ID, name, range and unit, default, and the choices. Message thread. */
    juce::String describeParameters (KelvoTorvicAudioProcessor& processor);

    /** Reads a node-array JSON file. Fails on unreadable files, bad JSON, anything but an array and
        fewer than two usable nodes; `skipped` counts elements that were not six-number arrays. Any thread. */
    juce::Result readCurveFile (const juce::File& file, CurveNodes& nodes, int& skipped);

    /** Reads a state blob as getStateInformation writes it and checks that its root is the processor's
        parameter tree (`expectedRootTag`). Any thread. */
    juce::Result readStateFile (const juce::File& file, const juce::String& expectedRootTag, juce::MemoryBlock& blob);

    /** Applies the options a processor takes before it is prepared, in this order: state, curve,
        side-chain switch (when a side-chain file is given), then every --set. Problems that do not stop
        the render are added to `warnings`. Message thread. */
    juce::Result configureProcessor (KelvoTorvicAudioProcessor& processor, const RenderOptions& options,
                                     juce::StringArray& warnings);

    /** Fails unless `target` could be created: its folder exists and it is not itself a folder. Any thread. */
    juce::Result checkWritableTarget (const juce::File& target);

    /** Writes a WAV file through a hidden temporary file in the target's folder; the target only
        appears, complete, on commit(). Dropping the object without commit() leaves nothing behind. */
    class AtomicWavFile
    {
    public:
        ~AtomicWavFile();

        /** Creates the temporary file and its writer. */
        juce::Result open (const juce::File& target, double sampleRate, int numChannels, SampleFormat format);

        /** Valid between a successful open() and commit(). */
        juce::AudioFormatWriter& getWriter() { return *writer; }

        /** Flushes and moves the temporary file over the target. */
        juce::Result commit();

    private:
        juce::File target;
        std::unique_ptr<juce::TemporaryFile> temporary;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::FileOutputStream* stream = nullptr; // owned by the writer
    };

    /** Writes a whole buffer as a WAV file, atomically. */
    juce::Result writeWavFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                               SampleFormat format);

    /** Writes bytes to a file, atomically. */
    juce::Result writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data);

    struct RenderCallbacks
    {
        std::function<void (double fraction)> progress; // after every block, 0..1
        std::function<bool()> shouldStop;               // polled after every block
    };

    struct RenderReport
    {
        double sampleRate = 0.0;
        int numChannels = 0;
        juce::int64 numSamples = 0;
        int latencySamples = 0;     // the processor's reported latency
        bool latencyCompensated = false;
        float peak = 0.0f;          // largest output magnitude
        juce::int64 numClipped = 0; // output samples beyond full scale
        juce::StringArray warnings; // problems that did not stop the render
    };

    /** Renders options.input through a configured processor into options.output (plus the side-chain
        file, when given). Sets the bus layout, prepares the processor, runs it in blocks and writes the
        output atomically: on any failure or stop no output file is left. Message thread. */
    juce::Result renderFile (KelvoTorvicAudioProcessor& processor, const RenderOptions& options,
                             const RenderCallbacks& callbacks, RenderReport& report);
} // namespace kelvo::render
