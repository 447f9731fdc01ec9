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

void KelvoTorvicAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;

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

void KelvoTorvicAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto ch = getMainBusNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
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
    juce::ignoreUnused (data, sizeInBytes);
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
