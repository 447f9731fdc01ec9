#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessorEditor* KelvoTorvicAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
