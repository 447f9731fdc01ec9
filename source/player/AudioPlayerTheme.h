#pragma once

#include <juce_graphics/juce_graphics.h>

namespace KelvoAudio
{
    /** The colours of the file player and its waveform display. A plain record: the player copies it. */
    struct AudioPlayerTheme
    {
        juce::Colour background { 0xff121518 };
        juce::Colour border { 0xff2a3038 };
        juce::Colour waveformBackground { 0xff202830 };
        juce::Colour waveformFill { 0xccff7020 };
        juce::Colour waveformFillBottom { 0x99ff3020 };
        juce::Colour playhead { 0xffffc040 };
        juce::Colour playheadGlow { 0x80ffc040 };
        juce::Colour buttonBackground { 0xff121518 };
        juce::Colour accent { 0xffff7020 };
        juce::Colour buttonText { 0xffffffff };
        juce::Colour dimText { 0xff808890 };
        juce::Colour text { 0xffffffff };
        juce::Colour hintText { 0xff808890 };
        juce::Colour errorText { 0xffff3020 };
        juce::Colour dragHighlight { 0x4dff7020 };
        juce::Colour dragOutline { 0xffff7020 };
        juce::Colour playingHighlight { 0x1aff7020 };
    };
} // namespace KelvoAudio
