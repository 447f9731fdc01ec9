#include "PluginProcessor.h"
#include "NodeArray.h"
#include "ParameterIds.h"

KelvoTorvicAudioProcessor::KelvoTorvicAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "Parameters", kelvo::createParameterLayout())
    , params (parameters)
{
}

KelvoTorvicAudioProcessor::~KelvoTorvicAudioProcessor() = default;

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
    chain.prepare (newSampleRate, maximumExpectedSamplesPerBlock, std::max (1, getTotalNumOutputChannels()), readSettings());
    setLatencySamples (chain.getLatencySamples());

    // The curve table comes from the stored nodes: a restored project sounds right before any editor opens.
    kelvo::CurveNodes nodes;
    {
        const juce::SpinLock::ScopedLockType lock (curveLock);
        if (curveNodes.empty())
            curveNodes = kelvo::defaultCurve();
        nodes = curveNodes;
    }

    kelvo::CurveTableExchange::Table table;
    kelvo::buildCurveTable (nodes, table.data(), kelvo::curveTableSize, kelvo::curveSamplesPerSegment);
    curveTables.reset (table);
}

void KelvoTorvicAudioProcessor::releaseResources()
{
}

kelvo::ChainSettings KelvoTorvicAudioProcessor::readSettings() const noexcept
{
    kelvo::ChainSettings s;
    s.rmsDetector = params.detectorMode->getIndex() >= 1;
    s.attackMs = params.attackMs->get();
    s.releaseMs = params.releaseMs->get();
    s.inputMinDb = params.inputMinDb->get();
    s.inputMaxDb = params.inputMaxDb->get();
    s.driveMin = params.driveMin->get();
    s.driveMax = params.driveMax->get();
    s.shapeIndex = params.driveMode->getIndex();
    s.shape = params.distortionShape->get();
    s.bias = params.distortionBias->get();
    s.bitDepth = params.bitDepth->get();
    s.foldAmount = params.foldAmount->get();
    s.dryWetPct = params.dryWetPct->get();
    s.outputGainDb = params.outputGainDb->get();
    s.lookaheadMs = params.lookaheadMs->get();
    s.triggerDelaySec = params.triggerDelaySec->get();
    s.limiterEnabled = params.limiterEnabled->get();
    s.limiterThresholdDb = params.limiterThresholdDb->get();
    return s;
}

void KelvoTorvicAudioProcessor::setPlayerSource (juce::AudioTransportSource* source) noexcept
{
    playerSource.store (source);

    // A block that picked up the old player before the store may still be rendering it.
    while (playerInUse.load())
        juce::Thread::yield();
}

void KelvoTorvicAudioProcessor::renderPlayer (juce::AudioBuffer<float>& buffer) noexcept
{
    playerInUse.store (true);

    if (auto* player = playerSource.load())
    {
        // One more block after the player stops: the transport fades out in it, and its stop() (which
        // waits for that block) returns at once instead of timing out.
        const auto playing = player->isPlaying();

        if (playing || playerWasPlaying)
            player->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, buffer.getNumSamples()));

        playerWasPlaying = playing;
    }
    else
    {
        playerWasPlaying = false;
    }

    playerInUse.store (false);
}

void KelvoTorvicAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (! chain.isPrepared())
        return;

    renderPlayer (buffer);

    const auto numSamples = buffer.getNumSamples();
    const auto numMain = std::min (getChannelCountOfBus (true, 0), buffer.getNumChannels());
    auto* sideBus = getBus (true, 1);
    const auto numSide = sideBus != nullptr && sideBus->isEnabled()
                             ? std::min (sideBus->getNumberOfChannels(), buffer.getNumChannels() - numMain)
                             : 0;

    for (auto ch = numMain; ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    const auto settings = readSettings();
    const auto useSidechain = params.sidechainEnabled->get() && numSide > 0;
    const auto* table = curveTables.acquire();
    const kelvo::MeterTargets meters { &meterLevel, &meterCurve, &meterDrive, &meterIn, &meterOut };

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
    return (double) params.lookaheadMs->get() * 0.001 + (double) params.triggerDelaySec->get()
           + (double) params.releaseMs->get() * 0.001;
}

void KelvoTorvicAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("curveNodes", kelvo::nodesToJson (getCurveNodes()), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KelvoTorvicAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    parameters.replaceState (juce::ValueTree::fromXml (*xml));

    const auto text = parameters.state.getProperty ("curveNodes").toString();
    if (text.isEmpty())
        return;

    const auto nodes = kelvo::nodesFromVar (juce::JSON::parse (text));
    if (nodes.size() < 2)
        return;

    setCurveNodes (nodes);

    kelvo::CurveTableExchange::Table table;
    kelvo::buildCurveTable (nodes, table.data(), kelvo::curveTableSize, kelvo::curveSamplesPerSegment);
    setCurveTable (table.data(), kelvo::curveTableSize);
}

void KelvoTorvicAudioProcessor::setCurveNodes (const kelvo::CurveNodes& nodes)
{
    const juce::SpinLock::ScopedLockType lock (curveLock);
    if (&nodes != &curveNodes)
        curveNodes = nodes;
}

kelvo::CurveNodes KelvoTorvicAudioProcessor::getCurveNodes() const
{
    const juce::SpinLock::ScopedLockType lock (curveLock);
    return curveNodes;
}

void KelvoTorvicAudioProcessor::setCurveTable (const float* values, int count)
{
    curveTables.publish (values, count);
}

const float* KelvoTorvicAudioProcessor::getActiveCurveTable() const noexcept
{
    return curveTables.latest();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelvoTorvicAudioProcessor();
}
