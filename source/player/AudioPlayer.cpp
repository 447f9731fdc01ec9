#include "player/AudioPlayer.h"

#include "player/CheckedAudioFile.h"

namespace KelvoAudio
{
    namespace
    {
        bool hasPlayableExtension (const juce::String& path)
        {
            for (const auto* ext : { ".wav", ".mp3", ".aiff", ".aif", ".flac", ".ogg" })
                if (path.endsWithIgnoreCase (ext))
                    return true;

            return false;
        }
    } // namespace

    AudioPlayer::AudioPlayer (const AudioPlayerTheme& t)
        : theme (t)
    {
        waveform.setTheme (theme);
        addAndMakeVisible (waveform);

        loadButton.setButtonText ("Load");
        loadButton.setColour (juce::TextButton::buttonColourId, theme.buttonBackground);
        loadButton.setColour (juce::TextButton::textColourOffId, theme.accent);
        loadButton.onClick = [this] { loadFile(); };
        addAndMakeVisible (loadButton);

        for (auto* b : { &playButton, &stopButton })
        {
            b->setColour (juce::TextButton::buttonColourId, theme.buttonBackground);
            b->setColour (juce::TextButton::textColourOffId, theme.buttonText);
            b->setEnabled (false);
            addAndMakeVisible (*b);
        }

        playButton.setButtonText ("Play");
        playButton.onClick = [this] { playPause(); };
        stopButton.setButtonText ("Stop");
        stopButton.onClick = [this] { stopPlayback(); };

        loopButton.setButtonText ("Loop");
        loopButton.setColour (juce::ToggleButton::textColourId, theme.hintText);
        loopButton.setColour (juce::ToggleButton::tickColourId, theme.accent);
        loopButton.onClick = [this] { loopClicked(); };
        addAndMakeVisible (loopButton);

        fileLabel.setText ("Drag & drop audio file here", juce::dontSendNotification);
        fileLabel.setColour (juce::Label::textColourId, theme.hintText);
        fileLabel.setFont (juce::Font (11.0f));
        addAndMakeVisible (fileLabel);

        timeLabel.setText ("00:00 / 00:00", juce::dontSendNotification);
        timeLabel.setColour (juce::Label::textColourId, theme.text);
        timeLabel.setFont (juce::Font (11.0f));
        timeLabel.setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (timeLabel);

        formatManager.registerBasicFormats();
        transportSource.addChangeListener (this);
        startTimer (33);
    }

    AudioPlayer::~AudioPlayer()
    {
        stopTimer();
        transportSource.removeChangeListener (this);
        transportSource.setSource (nullptr);
    }

    void AudioPlayer::prepare (int samplesPerBlockExpected, double sampleRate)
    {
        // Prepared for blocks well beyond the expected size: the resampler inside the transport would
        // otherwise grow its buffer on the audio thread when a device delivers larger blocks.
        const auto blockSize = std::max (samplesPerBlockExpected, minimumPreparedBlock);
        const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;

        if (blockSize == preparedBlockSize && rate == preparedSampleRate)
            return;

        preparedBlockSize = blockSize;
        preparedSampleRate = rate;
        transportSource.prepareToPlay (blockSize, rate);
    }

    void AudioPlayer::paint (juce::Graphics& g)
    {
        g.fillAll (theme.background);
        g.setColour (theme.border);
        g.drawHorizontalLine (0, 0.0f, (float) getWidth());

        const auto inset = [this] (int amount) {
            return juce::Rectangle<int> (amount, amount, std::max (0, getWidth() - 2 * amount),
                                         std::max (0, getHeight() - 2 * amount));
        };

        if (isDragOver)
        {
            g.setColour (theme.dragHighlight);
            g.fillRect (inset (2));
            g.setColour (theme.dragOutline);
            g.drawRoundedRectangle (inset (4).toFloat(), 4.0f, 2.0f);
        }
        else if (isPlaying)
        {
            g.setColour (theme.playingHighlight);
            g.fillRect (inset (2));
        }
    }

    void AudioPlayer::resized()
    {
        auto area = getLocalBounds().reduced (8, 6);

        waveform.setBounds (area.removeFromTop (50));
        area.removeFromTop (6);

        loadButton.setBounds (area.removeFromLeft (50));
        area.removeFromLeft (4);
        playButton.setBounds (area.removeFromLeft (50));
        area.removeFromLeft (4);
        stopButton.setBounds (area.removeFromLeft (50));
        area.removeFromLeft (8);
        loopButton.setBounds (area.removeFromLeft (55));
        area.removeFromLeft (8);

        timeLabel.setBounds (area.removeFromRight (90));
        area.removeFromRight (8);
        fileLabel.setBounds (area);
    }

    void AudioPlayer::loadFile()
    {
        fileChooser = std::make_unique<juce::FileChooser> ("Select an audio file...", juce::File(),
                                                           "*.wav;*.mp3;*.aiff;*.flac;*.ogg", true);

        juce::Component::SafePointer<AudioPlayer> safeThis (this);
        fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [safeThis] (const juce::FileChooser& chooser) {
                                      const auto file = chooser.getResult();

                                      if (safeThis != nullptr && file != juce::File())
                                          safeThis->loadAudioFile (file);
                                  });
    }

    void AudioPlayer::loadAudioFile (const juce::File& file)
    {
        const auto checked = CheckedAudioFile::open (formatManager, file);
        auto playbackReader = checked != nullptr ? checked->createReader() : nullptr;
        auto overviewReader = checked != nullptr ? checked->createReader() : nullptr;

        if (playbackReader == nullptr || overviewReader == nullptr)
        {
            fileLabel.setText ("Error loading file!", juce::dontSendNotification);
            fileLabel.setColour (juce::Label::textColourId, theme.errorText);
            return;
        }

        // Let the audio thread fade the old file out before it is replaced (setSource alone cuts it).
        if (transportSource.isPlaying())
            transportSource.stop();

        const auto rate = playbackReader->sampleRate;
        auto newSource = std::make_unique<juce::AudioFormatReaderSource> (playbackReader.release(), true);
        transportSource.setSource (newSource.get(), 0, nullptr, rate);
        readerSource = std::move (newSource);
        readerSource->setLooping (loopButton.getToggleState());

        waveform.thumbnail.setReader (overviewReader.release(), checked->getHashCode());

        fileLabel.setText (file.getFileName(), juce::dontSendNotification);
        fileLabel.setColour (juce::Label::textColourId, theme.text);
        playButton.setEnabled (true);
        stopButton.setEnabled (true);

        totalLengthSeconds = checked->getLengthInSeconds();
        isPlaying = false;
        playButton.setButtonText ("Play");
        updateTimeLabel();
        repaint();
    }

    void AudioPlayer::playPause()
    {
        if (isPlaying)
        {
            transportSource.stop();
            playButton.setButtonText ("Play");
            isPlaying = false;
        }
        else if (readerSource != nullptr)
        {
            transportSource.start();
            playButton.setButtonText ("Pause");
            isPlaying = true;
        }

        repaint();
    }

    void AudioPlayer::stopPlayback()
    {
        transportSource.stop();
        transportSource.setPosition (0.0);
        playButton.setButtonText ("Play");
        isPlaying = false;
        updateTimeLabel();
        repaint();
    }

    void AudioPlayer::loopClicked()
    {
        if (readerSource != nullptr)
            readerSource->setLooping (loopButton.getToggleState());
    }

    void AudioPlayer::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        if (transportSource.isPlaying() || ! isPlaying)
            return;

        isPlaying = false;
        playButton.setButtonText ("Play");

        if (! loopButton.getToggleState())
            transportSource.setPosition (0.0);

        repaint();
    }

    void AudioPlayer::timerCallback()
    {
        updateTimeLabel();
        waveform.repaint();
    }

    juce::String AudioPlayer::formatTime (double positionSeconds, double lengthSeconds)
    {
        const auto p = (int) juce::jlimit (0.0, 1.0e9, positionSeconds);
        const auto t = (int) juce::jlimit (0.0, 1.0e9, lengthSeconds);
        return juce::String::formatted ("%02d:%02d / %02d:%02d", p / 60, p % 60, t / 60, t % 60);
    }

    void AudioPlayer::updateTimeLabel()
    {
        timeLabel.setText (formatTime (transportSource.getCurrentPosition(), totalLengthSeconds),
                           juce::dontSendNotification);
    }

    bool AudioPlayer::isInterestedInFileDrag (const juce::StringArray& files)
    {
        for (const auto& f : files)
            if (hasPlayableExtension (f))
                return true;

        return false;
    }

    void AudioPlayer::fileDragEnter (const juce::StringArray&, int, int)
    {
        isDragOver = true;
        repaint();
    }

    void AudioPlayer::fileDragExit (const juce::StringArray&)
    {
        isDragOver = false;
        repaint();
    }

    void AudioPlayer::filesDropped (const juce::StringArray& files, int, int)
    {
        isDragOver = false;
        repaint();

        for (const auto& path : files)
        {
            if (! juce::File::isAbsolutePath (path))
                continue;

            const juce::File file (path);

            if (file.existsAsFile())
            {
                loadAudioFile (file);
                return;
            }
        }
    }
} // namespace KelvoAudio
