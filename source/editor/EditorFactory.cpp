/*
 * Builds the processor's editor on the heap for the caller to own.
 */
#include "editor/PluginEditor.h"

juce::AudioProcessorEditor* KelvoTorvicAudioProcessor::createEditor()
{
    return new KelvoTorvicAudioProcessorEditor (*this);
}
