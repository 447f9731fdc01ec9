#pragma once

#include "player/AudioPlayerTheme.h"
#include "player/WaveformDisplay.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KelvoAudio
{
    /**
        The standalone app's file player: Load (file chooser) or drag and drop, Play/Pause, Stop, Loop, a
        waveform with seeking, and a position / length read-out. It has no audio device: the processor
        pulls `transportSource` as its input while it plays.

        Use from the plug-in window (standalone wrapper only; plug-in hosts never get a player):

            // construction
            audioPlayer = std::make_unique<KelvoAudio::AudioPlayer> (theme);
            addAndMakeVisible (*audioPlayer);
            processor.setPlayerSource (&audioPlayer->transportSource);
            audioPlayer->prepare (512, processor.getSampleRate());

            // destructor, before audioPlayer is destroyed (setPlayerSource returns only once no audio
            // block is still rendering from the player)
            processor.setPlayerSource (nullptr);

            // the window's timer: follows a device restarted at another rate (a no-op while unchanged)
            audioPlayer->prepare (512, processor.getSampleRate());

        Every file goes through CheckedAudioFile: it is read into memory once and checked, so the
        audio thread never touches the disk; anything unreadable shows "Error loading file!" and leaves the
        player as it was.

        All member functions are for the message thread; the audio thread touches only transportSource.
    */
    class AudioPlayer : public juce::Component,
                        public juce::ChangeListener,
                        public juce::FileDragAndDropTarget,
                        public juce::Timer
    {
    public:
        explicit AudioPlayer (const AudioPlayerTheme& theme = {});
        ~AudioPlayer() override;

        /** Prepares the transport for the processor's block size and sample rate (a rate of 0, from a
            processor not yet prepared, counts as 44.1 kHz). Blocks of up to minimumPreparedBlock samples
            never allocate, whatever size is passed. Does nothing when called again with the same values,
            so it can be called on every timer tick. */
        void prepare (int samplesPerBlockExpected, double sampleRate);

        /** Loads a file (a chooser result or a dropped file). On failure only the file label changes. */
        void loadAudioFile (const juce::File& file);

        /** Rewrites the "mm:ss / mm:ss" read-out from the transport's position and the file's length. */
        void updateTimeLabel();

        void paint (juce::Graphics& g) override;
        void resized() override;

        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void fileDragEnter (const juce::StringArray& files, int x, int y) override;
        void fileDragExit (const juce::StringArray& files) override;
        void filesDropped (const juce::StringArray& files, int x, int y) override;

        void timerCallback() override;

        /** The time read-out for a position and a length, e.g. "01:15 / 03:05"; minutes are not limited
            to two digits. */
        static juce::String formatTime (double positionSeconds, double lengthSeconds);

        static constexpr int minimumPreparedBlock = 16384;

    private:
        void loadFile();
        void playPause();
        void stopPlayback();
        void loopClicked();

        WaveformDisplay waveform { transportSource, formatManager };
        juce::TextButton loadButton;
        juce::TextButton playButton;
        juce::TextButton stopButton;
        juce::ToggleButton loopButton;
        juce::Label fileLabel;
        juce::Label timeLabel;

        juce::AudioFormatManager formatManager;
        std::unique_ptr<juce::AudioFormatReaderSource> readerSource;

    public:
        /** Pulled by the processor on the audio thread; hand its address to setPlayerSource. */
        juce::AudioTransportSource transportSource;

    private:
        std::unique_ptr<juce::FileChooser> fileChooser;
        AudioPlayerTheme theme;
        bool isPlaying = false;
        bool isDragOver = false;
        double totalLengthSeconds = 0.0;
        int preparedBlockSize = 0;
        double preparedSampleRate = 0.0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayer)
    };
} // namespace KelvoAudio
