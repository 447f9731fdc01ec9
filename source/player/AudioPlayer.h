#pragma once

#include "player/AudioPlayerTheme.h"
#include "player/FileLoadJob.h"
#include "player/FilePlayback.h"
#include "player/WaveformDisplay.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace KelvoAudio
{
    /**
        The standalone app's file player: Load (file chooser) or drag and drop, Play/Pause, Stop, Loop, a
        waveform with seeking, and a position / length read-out. It has no audio device: the processor
        pulls getSource() in place of its input.

        Use from the plug-in window (standalone wrapper only; plug-in hosts never get a player):

            // construction
            audioPlayer = std::make_unique<KelvoAudio::AudioPlayer> (theme);
            addAndMakeVisible (*audioPlayer);
            processor.setPlayerSource (&audioPlayer->getSource());
            audioPlayer->setOutputRate (processor.getSampleRate());

            // destructor, before audioPlayer is destroyed (setPlayerSource returns only once no audio
            // block is still rendering from the player)
            processor.setPlayerSource (nullptr);

        A file loads on a background thread (the strip shows its progress over the waveform) while the
        previous one keeps playing; opening another file cancels the load. A background thread decodes a
        few seconds ahead of the play position; the audio thread only copies. A refused file leaves the
        player as it was and shows why beside the file's name for a few seconds.

        All member functions are for the message thread.
    */
    class AudioPlayer : public juce::Component,
                        public juce::FileDragAndDropTarget,
                        public juce::Timer
    {
    public:
        explicit AudioPlayer (const AudioPlayerTheme& theme = {});
        ~AudioPlayer() override;

        /** What the processor plays in place of its input. */
        kelvo::PlaybackSource& getSource() noexcept { return playback; }

        /** The transport (play, pause, seek), as the buttons and the waveform drive it. */
        FilePlayback& getPlayback() noexcept { return playback; }

        /** The output rate to decode for before the audio thread reports its own (0: not known yet). */
        void setOutputRate (double sampleRate);

        /** Starts loading a file (a chooser result or a dropped file), cancelling any load under way. */
        void loadAudioFile (const juce::File& file);

        /** Whether a file is being loaded. */
        bool isLoading() const noexcept { return loadJob != nullptr; }

        /** The reason the last load failed or Play did nothing, while it is shown; otherwise empty. */
        juce::String getMessage() const { return messageLabel.isVisible() ? messageLabel.getText() : juce::String(); }

        /** Keeps the bottom row's right end clear of this many pixels at the strip's right edge, where a
            window draws its resize corner over the strip. Message thread. */
        void setCornerRoom (int width);

        /** Rewrites the "mm:ss / mm:ss" read-out from the transport's position and the file's length. */
        void updateTimeLabel();

        void paint (juce::Graphics& g) override;
        void paintOverChildren (juce::Graphics& g) override;
        void resized() override;

        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void fileDragEnter (const juce::StringArray& files, int x, int y) override;
        void fileDragExit (const juce::StringArray& files) override;
        void filesDropped (const juce::StringArray& files, int x, int y) override;

        /** Follows the load, the end of the file, the audio device's heartbeat and the read-out. */
        void timerCallback() override;

        /** The time read-out for a position and a length, e.g. "01:15 / 03:05": the position in whole
            seconds gone, the length rounded up (so that a 0.3 s file does not read 00:00); minutes are not
            limited to two digits. */
        static juce::String formatTime (double positionSeconds, double lengthSeconds);

        /** Whether audio blocks are being rendered: by default, whether the processor asked the player
            for a block within the last second. Play refuses to start without one. */
        std::function<bool()> hasAudioOutput;

        static constexpr int messageMilliseconds = 4000;

    private:
        void loadFile();
        void playPause();
        void stopPlayback();
        void loopClicked();
        void finishLoad();
        void showMessage (const juce::String& text);
        void showPlaying (bool playing);
        bool audioBlocksAreRunning();

        juce::AudioFormatManager formatManager;
        FilePlayback playback;
        WaveformDisplay waveform { playback, formatManager };
        juce::TextButton loadButton;
        juce::TextButton playButton;
        juce::TextButton stopButton;
        juce::ToggleButton loopButton;
        juce::Label fileLabel;
        juce::Label messageLabel;
        juce::Label timeLabel;

        std::unique_ptr<FileLoadJob> loadJob;
        std::unique_ptr<juce::FileChooser> fileChooser;
        AudioPlayerTheme theme;
        bool showsPlaying = false;
        bool isDragOver = false;
        double outputRate = 0.0;
        int cornerRoom = 0;
        juce::uint32 messageShownAt = 0;
        juce::uint64 lastBlockCount = 0;
        juce::uint32 lastBlockSeenAt = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayer)
    };
} // namespace KelvoAudio
