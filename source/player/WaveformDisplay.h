#pragma once

#include "player/AudioPlayerTheme.h"
#include "player/FilePlayback.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace KelvoAudio
{
    /**
        The player's waveform overview: the loaded file's thumbnail, the play position as a line with a
        marker and a short glow, and seeking by click or drag. It never loads files or starts and stops
        playback; it reads and moves the player's transport (seeks are messages to the audio thread). Message thread only.
    */
    class WaveformDisplay : public juce::Component,
                            public juce::ChangeListener
    {
    public:
        WaveformDisplay (FilePlayback& playback, juce::AudioFormatManager& formatManager);
        ~WaveformDisplay() override;

        /** Copies the colours and repaints. */
        void setTheme (const AudioPlayerTheme& newTheme);

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    private:
        FilePlayback& transport;
        juce::AudioFormatManager& formatManager;

        juce::AudioThumbnailCache thumbnailCache { 5 };

    public:
        /** The overview; the player gives it a new reader for every file it loads. */
        juce::AudioThumbnail thumbnail { 512, formatManager, thumbnailCache };

    private:
        AudioPlayerTheme theme;
        juce::String emptyText { "Drop audio file here or click Load" };

        void seekTo (const juce::MouseEvent& e);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
    };
} // namespace KelvoAudio
