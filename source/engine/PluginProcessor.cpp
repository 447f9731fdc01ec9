#include "PluginProcessor.h"
#include "FactoryPrograms.h"
#include "GuardedReader.h"
#include "NodeArray.h"
#include "ParameterIds.h"

using kelvo::finiteIndex;
using kelvo::finiteNormalisedValue;
using kelvo::finiteValue;

KelvoTorvicAudioProcessor::KelvoTorvicAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "Parameters", kelvo::createParameterLayout())
    , params (parameters)
{
    // A state saved before the first prepareToPlay already holds a curve. A fresh instance is no change.
    setCurve (kelvo::defaultCurve(), false);
    readOtherSettings (nullptr, {});
    startTimer (latencyPollMs);
}

KelvoTorvicAudioProcessor::~KelvoTorvicAudioProcessor()
{
    stopTimer();
    cancelPendingUpdate();
}

const juce::String KelvoTorvicAudioProcessor::getName() const
{
    return "Kelvo Torvic";
}

bool KelvoTorvicAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.getMainInputChannelSet() != out)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);
        return side.isDisabled() || side == juce::AudioChannelSet::mono() || side == juce::AudioChannelSet::stereo();
    }

    return true;
}

void KelvoTorvicAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    updateBlockSettings();
    chain.prepare (newSampleRate, maximumExpectedSamplesPerBlock, std::max (1, getTotalNumOutputChannels()), blockSettings);
    oversamplerLatency.store (chain.getLatencySamples());
    preparedRate.store (newSampleRate);
    setLatencySamples (currentLatency());

    // The curve table comes from the stored nodes: a restored project sounds right before any editor opens.
    kelvo::CurveTableExchange::Table table;
    kelvo::buildCurveTable (getCurveNodes(), table.data(), kelvo::curveTableSize, kelvo::curveSamplesPerSegment);
    curveTables.reset (table);

    reportParameterValuesToLv2Host();
}

void KelvoTorvicAudioProcessor::releaseResources()
{
}

int KelvoTorvicAudioProcessor::currentLatency() const noexcept
{
    const auto rate = preparedRate.load();
    return rate > 0.0 ? oversamplerLatency.load() + kelvo::DistortionChain::lookaheadSamplesAt (rate, finiteValue (*params.lookaheadMs)) : 0;
}

void KelvoTorvicAudioProcessor::reportStateChangeToHost()
{
    // JUCE's VST3 wrapper turns this into setDirty, its LV2 wrapper into state:StateChanged.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
        return;
    }

    stateChangeToReport = true;
    triggerAsyncUpdate();
}

void KelvoTorvicAudioProcessor::updateLatency() noexcept
{
    // The host is notified only when the value changes.
    if (preparedRate.load() > 0.0)
        setLatencySamples (currentLatency());
}

void KelvoTorvicAudioProcessor::handleAsyncUpdate()
{
    if (stateChangeToReport.exchange (false))
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

void KelvoTorvicAudioProcessor::timerCallback()
{
    // In an LV2 host process() keeps the latency, on the one thread that writes it there.
    if (wrapperType != wrapperType_LV2)
        updateLatency();
}

kelvo::ChainSettings KelvoTorvicAudioProcessor::readSettings() const noexcept
{
    // Every value is finite and within its range from here on, whatever the host sent.
    kelvo::ChainSettings s;
    s.rmsDetector = finiteIndex (*params.detectorMode) >= 1;
    s.attackMs = finiteValue (*params.attackMs);
    s.releaseMs = finiteValue (*params.releaseMs);
    s.inputMinDb = finiteValue (*params.inputMinDb);
    s.inputMaxDb = finiteValue (*params.inputMaxDb);
    s.driveMin = finiteValue (*params.driveMin);
    s.driveMax = finiteValue (*params.driveMax);
    s.shapeIndex = finiteIndex (*params.driveMode);
    s.shape = finiteValue (*params.distortionShape);
    s.bias = finiteValue (*params.distortionBias);
    s.bitDepth = finiteIndex (*params.bitDepth);
    s.foldAmount = finiteIndex (*params.foldAmount);
    s.dryWetPct = finiteValue (*params.dryWetPct);
    s.outputGainDb = finiteValue (*params.outputGainDb);
    s.lookaheadMs = finiteValue (*params.lookaheadMs);
    s.triggerDelaySec = finiteValue (*params.triggerDelaySec);
    s.limiterEnabled = finiteIndex (*params.limiterEnabled) >= 1;
    s.limiterThresholdDb = finiteValue (*params.limiterThresholdDb);
    s.highQuality = finiteIndex (*params.quality) >= 1;
    s.autoGain = finiteIndex (*params.autoGain) >= 1;
    return s;
}

void KelvoTorvicAudioProcessor::updateBlockSettings() noexcept
{
    settingsSnapshot = params.snapshot();
    blockSettings = readSettings();
    sidechainOn = finiteIndex (*params.sidechainEnabled) >= 1;
}

void KelvoTorvicAudioProcessor::setPlayerSource (kelvo::PlaybackSource* source) noexcept
{
    playerSource.store (source);

    // A block that picked up the old player before the store may still be rendering it.
    while (playerInUse.load())
        juce::Thread::yield();
}

void KelvoTorvicAudioProcessor::renderPlayer (juce::AudioBuffer<float>& buffer) noexcept
{
    // No player (the plug-ins): nothing to hand over. A player attached after this look plays from the next block.
    if (playerSource.load (std::memory_order_relaxed) == nullptr)
        return;

    playerInUse.store (true);

    if (auto* player = playerSource.load())
    {
        const auto numMain = std::min (getChannelCountOfBus (true, 0), buffer.getNumChannels());
        player->renderNextBlock (buffer, numMain, buffer.getNumSamples(), preparedRate.load());
    }

    playerInUse.store (false);
}

void KelvoTorvicAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void KelvoTorvicAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void KelvoTorvicAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    if (! chain.isPrepared())
        return;

    chain.setBypassed (bypassed);

    // An LV2 host reads the latency port after each block: a lookahead that came with the block counts
    // in it already (the LV2 wrapper passes the change on from this thread without waiting).
    if (wrapperType == wrapperType_LV2)
        updateLatency();

    renderPlayer (buffer);

    const auto numSamples = buffer.getNumSamples();
    const auto numMain = std::min (getChannelCountOfBus (true, 0), buffer.getNumChannels());
    auto* sideBus = getBus (true, 1);
    const auto numSide = sideBus != nullptr && sideBus->isEnabled()
                             ? std::min (sideBus->getNumberOfChannels(), buffer.getNumChannels() - numMain)
                             : 0;

    for (auto ch = numMain; ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    // A block whose parameters are as the last one's reuses its settings: a load per parameter and a comparison.
    if (params.snapshot() != settingsSnapshot)
        updateBlockSettings();

    const auto& settings = blockSettings;
    const auto useSidechain = sidechainOn && numSide > 0;
    const auto* table = curveTables.acquire();
    const kelvo::MeterTargets meters { &meterLevel, &meterCurve, &meterDrive, &meterIn, &meterOut, &meterOutputPeak, &meterGainReductionDb };

    // Longer blocks than prepared for are processed in pieces, exactly as if the host had sent them so.
    const auto chunk = chain.getMaximumBlockSize();
    auto* const* channels = buffer.getArrayOfWritePointers();
    int offset = 0;

    do
    {
        const auto n = std::min (chunk, numSamples - offset);
        float* mainPtrs[2] {};
        float* sidePtrs[2] {};

        for (int ch = 0; ch < std::min (numMain, 2); ++ch)
            mainPtrs[ch] = channels[ch] + offset;
        for (int ch = 0; ch < std::min (numSide, 2); ++ch)
            sidePtrs[ch] = channels[numMain + ch] + offset;

        if (useSidechain)
            chain.process (mainPtrs, std::min (numMain, 2), sidePtrs, std::min (numSide, 2), n, settings, table, meters);
        else
            chain.process (mainPtrs, std::min (numMain, 2), mainPtrs, std::min (numMain, 2), n, settings, table, meters);

        offset += n;
    } while (offset < numSamples);
}

double KelvoTorvicAudioProcessor::getTailLengthSeconds() const
{
    return (double) finiteValue (*params.lookaheadMs) * 0.001 + (double) finiteValue (*params.triggerDelaySec) + (double) finiteValue (*params.releaseMs) * 0.001;
}

void KelvoTorvicAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("curveNodes", kelvo::nodesToJson (getCurveNodes()), nullptr);
    state.setProperty (programProperty, currentProgram.load(), nullptr);
    writeOtherSettings (state);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// An LV2 host that starts from zeros learns a value when it asks (patch:Get) or when the plug-in
// reports a change: the wrapper sends every parameter whose listeners heard of one (a lock-free flag)
// as patch:Set with the next block. Announcing every value after preparing and after a restore lets a
// host that does not ask show the real values too. Message thread or the host's non-real-time thread
// only: listener calls take a lock.
void KelvoTorvicAudioProcessor::reportParameterValuesToLv2Host()
{
    if (wrapperType != wrapperType_LV2)
        return;

    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void KelvoTorvicAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::String error;

    if (const auto xml = kelvo::readStateBlob (data, (size_t) juce::jmax (0, sizeInBytes), error))
    {
        // A host that re-sends the program it last chose after restoring a project (Ardour does) finds it
        // current already, so the values the user changed after choosing it stay.
        if (const auto program = xml->getIntAttribute (programProperty, -1); juce::isPositiveAndBelow (program, getNumPrograms()))
            currentProgram = program;

        restoreState (*xml, false);
    }
}

void KelvoTorvicAudioProcessor::restoreState (juce::XmlElement& xml, bool curveIsUndoable)
{
    if (! xml.hasTagName (parameters.state.getType()))
        return;

    // A value that is not a finite number keeps the parameter as it is.
    for (auto* param : xml.getChildWithTagNameIterator ("PARAM"))
        if (auto* p = parameters.getParameter (param->getStringAttribute ("id")))
            if (! std::isfinite (param->getDoubleAttribute ("value")))
                param->setAttribute ("value", p->convertFrom0to1 (finiteNormalisedValue (*p)));

    // The other A/B settings stay out of the parameter tree; a factory program leaves them alone.
    std::unique_ptr<juce::XmlElement> other;
    if (auto* saved = xml.getChildByName (otherSettingsTag))
    {
        other = std::make_unique<juce::XmlElement> (*saved);
        xml.removeChildElement (saved, true);
    }

    parameters.replaceState (juce::ValueTree::fromXml (xml));

    if (! curveIsUndoable)
        curveHistory.clear();

    reportParameterValuesToLv2Host();

    // A state saved before a parameter existed leaves it out: it takes its default, not whatever this
    // instance had before.
    for (auto* p : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            if (xml.getChildByAttribute ("id", withId->paramID) == nullptr)
                p->setValueNotifyingHost (p->getDefaultValue());

    const auto text = parameters.state.getProperty ("curveNodes").toString();
    kelvo::CurveNodes nodes;

    if (text.isNotEmpty() && kelvo::nodesFromJson (text, nodes).wasOk())
    {
        // A restored project is no change the host should hear of; a program the user chose is.
        if (curveIsUndoable)
            applyCurveEdit (nodes, true);
        else
            setCurve (nodes, false);
    }

    if (! curveIsUndoable)
        readOtherSettings (other.get(), xml.getStringAttribute ("activeSettings"));
}

void KelvoTorvicAudioProcessor::writeOtherSettings (juce::ValueTree& state) const
{
    state.setProperty ("activeSettings", activeSettings.load() == 0 ? "A" : "B", nullptr);
    juce::ValueTree other (otherSettingsTag);
    const juce::SpinLock::ScopedLockType lock (otherSettingsLock);
    other.setProperty ("curveNodes", kelvo::nodesToJson (otherCurve), nullptr);

    // By ID and in the parameters' own units, as the active settings are saved.
    const auto& all = getParameters();
    for (int i = 0; i < all.size() && i < (int) otherParameters.size(); ++i)
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[i]))
            other.appendChild (juce::ValueTree ("PARAM", { { "id", p->paramID }, { "value", p->convertFrom0to1 (otherParameters[(size_t) i]) } }), nullptr);

    state.appendChild (other, nullptr);
}

void KelvoTorvicAudioProcessor::readOtherSettings (const juce::XmlElement* saved, const juce::String& active)
{
    // Without saved other settings (a fresh instance, a project saved before A/B) B starts equal to A.
    auto current = captureEditState (true);
    auto nodes = current.curve;

    if (saved != nullptr)
    {
        const auto& all = getParameters();
        for (int i = 0; i < all.size(); ++i)
        {
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
            const auto* param = p != nullptr ? saved->getChildByAttribute ("id", p->paramID) : nullptr;
            const auto value = param != nullptr ? param->getDoubleAttribute ("value", std::nan ("")) : std::nan ("");
            current.parameters[(size_t) i] = p == nullptr ? current.parameters[(size_t) i]
                                             : std::isfinite (value) ? p->convertTo0to1 ((float) value)
                                                                     : p->getDefaultValue();
        }

        kelvo::CurveNodes savedNodes;
        if (kelvo::nodesFromJson (saved->getStringAttribute ("curveNodes"), savedNodes).wasOk())
        {
            kelvo::normaliseCurveNodes (savedNodes);
            if (savedNodes.size() >= 2)
                nodes = std::move (savedNodes);
        }
    }

    activeSettings = saved != nullptr && active == "B" ? 1 : 0;
    const juce::SpinLock::ScopedLockType lock (otherSettingsLock);
    otherParameters = std::move (current.parameters);
    otherCurve = std::move (nodes);
}

void KelvoTorvicAudioProcessor::selectSettings (int which)
{
    if (which == activeSettings.load() || (which != 0 && which != 1))
        return;

    auto before = captureEditState (true);
    kelvo::EditStep next;
    next.parameters = before.otherParameters;
    next.curve = before.otherCurve;
    next.activeSettings = which;
    next.otherParameters = before.parameters;
    next.otherCurve = before.curve;

    restoreEditState (next);

    // Which of the two is active is saved with the project, though it is no parameter.
    reportStateChangeToHost();
    recordEditStep (std::move (before));
}

void KelvoTorvicAudioProcessor::copySettingsToOther()
{
    auto before = captureEditState (true);

    {
        const juce::SpinLock::ScopedLockType lock (otherSettingsLock);
        otherParameters = before.parameters;
        otherCurve = before.curve;
    }

    // The other settings are saved with the project, though no parameter changed.
    if (before.otherParameters != before.parameters || before.otherCurve != before.curve)
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));

    recordEditStep (std::move (before));
}

int KelvoTorvicAudioProcessor::getNumPrograms()
{
    return (int) kelvo::getFactoryPrograms().size();
}

int KelvoTorvicAudioProcessor::getCurrentProgram()
{
    return currentProgram;
}

void KelvoTorvicAudioProcessor::setCurrentProgram (int index)
{
    const auto& programs = kelvo::getFactoryPrograms();

    if (! juce::isPositiveAndBelow (index, (int) programs.size()))
        return;

    currentProgram = index;

    if (auto xml = kelvo::createFactoryProgramState (programs[(size_t) index], getParameters()))
        restoreState (*xml, true);
}

const juce::String KelvoTorvicAudioProcessor::getProgramName (int index)
{
    const auto& programs = kelvo::getFactoryPrograms();
    return juce::isPositiveAndBelow (index, (int) programs.size()) ? programs[(size_t) index].name : juce::String();
}

bool KelvoTorvicAudioProcessor::applyCurve (const kelvo::CurveNodes& nodes)
{
    return setCurve (nodes, true);
}

bool KelvoTorvicAudioProcessor::setCurve (const kelvo::CurveNodes& nodes, bool reportChange)
{
    auto cleaned = nodes;
    kelvo::normaliseCurveNodes (cleaned);

    if (cleaned.size() < 2)
        return false;

    kelvo::CurveTableExchange::Table table;
    kelvo::buildCurveTable (cleaned, table.data(), kelvo::curveTableSize, kelvo::curveSamplesPerSegment);

    bool changed;

    {
        const juce::SpinLock::ScopedLockType lock (curveLock);
        changed = curveNodes != cleaned;
        curveNodes = std::move (cleaned);
    }

    ++curveRevision;

    curveTables.publish (table.data(), kelvo::curveTableSize);

    // The curve is saved with the project, but no parameter tells the host it changed.
    if (changed && reportChange)
        reportStateChangeToHost();

    return true;
}

KelvoTorvicAudioProcessor::CurveEditResult KelvoTorvicAudioProcessor::applyCurveEdit (const kelvo::CurveNodes& nodes, bool startsUndoStep)
{
    auto previous = getCurveNodes();
    CurveEditResult result;

    if (! applyCurve (nodes))
        return result;

    result.applied = true;

    if (startsUndoStep && previous.size() >= 2 && previous != getCurveNodes())
    {
        curveHistory.record ({ std::move (previous), {} });
        result.recordedUndoStep = true;
    }

    return result;
}

bool KelvoTorvicAudioProcessor::undoCurveEdit()
{
    auto previous = curveHistory.undo (captureEditState (curveHistory.nextUndoHasParameters()));
    return previous.has_value() && restoreEditState (*previous);
}

bool KelvoTorvicAudioProcessor::redoCurveEdit()
{
    auto next = curveHistory.redo (captureEditState (curveHistory.nextRedoHasParameters()));
    return next.has_value() && restoreEditState (*next);
}

kelvo::EditStep KelvoTorvicAudioProcessor::captureEditState (bool withParameters) const
{
    kelvo::EditStep step { getCurveNodes(), {} };

    if (withParameters)
    {
        for (auto* parameter : getParameters())
            step.parameters.push_back (parameter->getValue());

        step.activeSettings = activeSettings.load();
        const juce::SpinLock::ScopedLockType lock (otherSettingsLock);
        step.otherParameters = otherParameters;
        step.otherCurve = otherCurve;
    }

    return step;
}

void KelvoTorvicAudioProcessor::recordEditStep (kelvo::EditStep before)
{
    if (before.curve.size() >= 2 && before != captureEditState (! before.parameters.empty()))
        curveHistory.record (std::move (before));
}

bool KelvoTorvicAudioProcessor::restoreEditState (const kelvo::EditStep& step)
{
    const auto& all = getParameters();

    // Each parameter that moves is one host-visible gesture, so the host records and automates it as a user's change.
    for (size_t i = 0; i < step.parameters.size() && i < (size_t) all.size(); ++i)
    {
        auto* parameter = all[(int) i];

        if (parameter->getValue() != step.parameters[i])
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (step.parameters[i]);
            parameter->endChangeGesture();
        }
    }

    if (! step.parameters.empty())
    {
        activeSettings = step.activeSettings;
        const juce::SpinLock::ScopedLockType lock (otherSettingsLock);
        otherParameters = step.otherParameters;
        otherCurve = step.otherCurve;
    }

    return applyCurve (step.curve) || ! step.parameters.empty();
}

kelvo::CurveNodes KelvoTorvicAudioProcessor::getCurveNodes() const
{
    const juce::SpinLock::ScopedLockType lock (curveLock);
    return curveNodes;
}

const float* KelvoTorvicAudioProcessor::getActiveCurveTable() const noexcept
{
    return curveTables.latest();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelvoTorvicAudioProcessor();
}
