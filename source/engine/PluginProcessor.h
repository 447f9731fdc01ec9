#pragma once

#include "CurveTableExchange.h"
#include "DistortionChain.h"
#include "Parameters.h"
#include "TransferCurve.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

class KelvoTorvicAudioProcessor : public juce::AudioProcessor
{
public:
    KelvoTorvicAudioProcessor();
    ~KelvoTorvicAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Stores a copy of a node list (used by state and presets). Message thread. */
    void setCurveNodes (const kelvo::CurveNodes& nodes);
    /** A copy of the stored node list. Message thread. */
    kelvo::CurveNodes getCurveNodes() const;
    /** Publishes a curve table for the audio thread's next block. Message thread. */
    void setCurveTable (const float* values, int count);
    /** The last published curve table (curveTableSize values). Message thread. */
    const float* getActiveCurveTable() const noexcept;

    // Meter values written by the audio thread, read by the editor.
    std::atomic<float> meterLevel { 0.0f };
    std::atomic<float> meterCurve { 0.0f };
    std::atomic<float> meterDrive { 1.0f };
    std::atomic<float> meterIn { 0.0f };
    std::atomic<float> meterOut { 0.0f };

    juce::AudioProcessorValueTreeState parameters;

    /** Attaches (or, with nullptr, detaches) the built-in player whose audio replaces the input while it
        plays. Returns only once no audio block can still be using the previous player. Message thread. */
    void setPlayerSource (juce::AudioTransportSource* source) noexcept;

    mutable juce::SpinLock curveLock;
    kelvo::CurveNodes curveNodes; // guarded by curveLock

private:
    kelvo::ChainSettings readSettings() const noexcept;
    void renderPlayer (juce::AudioBuffer<float>& buffer) noexcept;

    kelvo::ParameterRefs params;
    kelvo::CurveTableExchange curveTables;
    kelvo::DistortionChain chain;

    std::atomic<juce::AudioTransportSource*> playerSource { nullptr };
    std::atomic<bool> playerInUse { false };
    bool playerWasPlaying = false; // audio thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoTorvicAudioProcessor)
};
