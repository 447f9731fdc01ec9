#pragma once

#include "CurveHistory.h"
#include "CurveTableExchange.h"
#include "DistortionChain.h"
#include "PlaybackSource.h"
#include "Parameters.h"
#include "TransferCurve.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

class KelvoTorvicAudioProcessor : public juce::AudioProcessor,
                                  private juce::AsyncUpdater,
                                  private juce::Timer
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

    /** The input, delayed by the reported latency so that bypassing keeps time, cross-faded on switching. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    /** The factory programs (kelvo::getFactoryPrograms). Choosing one restores its parameters and
        curve as a host's state restore does, except that its curve change is an undo step. Message
        thread, or the host's thread that restores state. */
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The one way a curve reaches the processor (state, presets, the curve editor, the renderer):
        cleans a copy of `nodes` (kelvo::normaliseCurveNodes), stores it and publishes its table for the
        audio thread's next block. A list with fewer than two usable nodes changes nothing and gives false.
        When the stored curve changes, the host hears of it as a change of state that is no parameter (so
        it marks the project modified), on the message thread. Message thread. */
    bool applyCurve (const kelvo::CurveNodes& nodes);
    /** A copy of the stored (cleaned) node list. Message thread. */
    kelvo::CurveNodes getCurveNodes() const;
    /** The last published curve table (curveTableSize values). Message thread. */
    const float* getActiveCurveTable() const noexcept;

    struct CurveEditResult
    {
        bool applied = false;          // false for a list with fewer than two usable nodes
        bool recordedUndoStep = false; // the curve it replaced became a new undo step
    };

    /** applyCurve for the user's edits. With `startsUndoStep` the curve it replaces becomes an undo step
        unless nothing changed; without, the change joins the current step (the later moves of one drag),
        so a caller may only leave it out after an edit that did record a step. Message thread. */
    CurveEditResult applyCurveEdit (const kelvo::CurveNodes& nodes, bool startsUndoStep);

    /** Steps the curve back or forward through its edits, audio included; false when there is no step.
        The history lives as long as the processor and is cleared by setStateInformation. Message thread. */
    bool undoCurveEdit();
    bool redoCurveEdit();

    /** The curve and, if asked, every parameter's normalised value: what an edit that changes both (Randomize,
        the reset of everything) records as one step with recordEditStep. Message thread. */
    kelvo::EditStep captureEditState (bool withParameters) const;
    /** Records `before` as one undo step, unless nothing changed since it was captured. Message thread. */
    void recordEditStep (kelvo::EditStep before);
    bool canUndoCurveEdit() const noexcept { return curveHistory.canUndo(); }
    bool canRedoCurveEdit() const noexcept { return curveHistory.canRedo(); }

    /** A/B: two complete settings, every parameter and the curve. The active one is what plays, what the
        host sees as the parameters and restores; the other is kept beside it and saved with it. 0 is A,
        1 is B. Any thread. */
    int getActiveSettings() const noexcept { return activeSettings.load(); }
    /** Makes `which` (0 or 1) the active settings: each parameter that changes reaches the host as a
        gesture, the curve as a curve change, and the settings left become the other one. One undo step.
        Message thread. */
    void selectSettings (int which);
    /** Copies the active settings over the other ones (A to B, or B to A). One undo step. Message thread. */
    void copySettingsToOther();

    /** Counts every change of the stored node list, so a window can tell when to show it anew.
        Message thread. */
    int getCurveRevision() const noexcept { return curveRevision; }

    // Meter values written by the audio thread, read by the editor.
    std::atomic<float> meterLevel { 0.0f };
    std::atomic<float> meterCurve { 0.0f };
    std::atomic<float> meterDrive { 1.0f };
    std::atomic<float> meterIn { 0.0f };
    std::atomic<float> meterOut { 0.0f };
    // The largest output peak (after the limiter, linear) and limiter gain reduction (dB) since the window last
    // took them: the audio thread raises them once per block, the window exchanges them for 0.
    std::atomic<float> meterOutputPeak { 0.0f };
    std::atomic<float> meterGainReductionDb { 0.0f };

    juce::AudioProcessorValueTreeState parameters;

    /** Attaches (or, with nullptr, detaches) the built-in player whose audio replaces the input while it
        plays. Returns only once no audio block can still be using the previous player. Message thread. */
    void setPlayerSource (kelvo::PlaybackSource* source) noexcept;

private:
    kelvo::ChainSettings readSettings() const noexcept;

    /** Takes the parameters and curve from a state in the saved form (a restored project, a factory
        program). With `curveIsUndoable` the curve change becomes an undo step; otherwise the undo
        history is cleared. */
    void restoreState (juce::XmlElement& xml, bool curveIsUndoable);
    void reportParameterValuesToLv2Host();
    void process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;

    /** The oversampling's latency plus the lookahead. */
    int currentLatency() const noexcept;

    /** A lookahead change reaches the host's latency from the message thread's timer, within
        latencyPollMs: the audio thread, where a VST3 host's automation arrives, neither allocates, locks
        nor calls the system for it, and no listener of the parameter adds a lock there. An LV2 host,
        which reads the latency port after each block, gets it from process() instead. */
    void handleAsyncUpdate() override;
    void updateLatency() noexcept;
    static constexpr int latencyPollMs = 20;

    void timerCallback() override;

    /** applyCurve, telling the host only with `reportChange`: a restored project or a fresh instance
        is no change of the user's. */
    bool setCurve (const kelvo::CurveNodes& nodes, bool reportChange);
    static constexpr const char* programProperty = "program";
    // Tells the host that state which is no parameter changed (the curve, which of A and B is active): at once
    // on the message thread, otherwise through the asynchronous update.
    void reportStateChangeToHost();
    std::atomic<bool> stateChangeToReport { false };
    void renderPlayer (juce::AudioBuffer<float>& buffer) noexcept;

    kelvo::ParameterRefs params;
    bool restoreEditState (const kelvo::EditStep&);

    // The A/B settings that are not active, saved as a child of the state; an older state has none.
    static constexpr const char* otherSettingsTag = "OtherSettings";
    void writeOtherSettings (juce::ValueTree& state) const;
    void readOtherSettings (const juce::XmlElement* saved, const juce::String& active);
    std::atomic<int> activeSettings { 0 };
    mutable juce::SpinLock otherSettingsLock;
    std::vector<float> otherParameters; // guarded by otherSettingsLock, as otherCurve
    kelvo::CurveNodes otherCurve;

    kelvo::CurveHistory curveHistory;
    int curveRevision = 0;
    std::atomic<int> currentProgram { 0 };
    kelvo::CurveTableExchange curveTables;
    mutable juce::SpinLock curveLock;
    kelvo::CurveNodes curveNodes; // guarded by curveLock
    kelvo::DistortionChain chain;

    // What the chain reads, converted from the parameters again only when one of their values changed
    // (their snapshot differs). Audio thread; set up by prepareToPlay.
    kelvo::ParameterRefs::Snapshot settingsSnapshot {};
    kelvo::ChainSettings blockSettings;
    bool sidechainOn = false;
    void updateBlockSettings() noexcept;

    std::atomic<double> preparedRate { 0.0 };
    std::atomic<int> oversamplerLatency { 0 };

    std::atomic<kelvo::PlaybackSource*> playerSource { nullptr };
    std::atomic<bool> playerInUse { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoTorvicAudioProcessor)
};
