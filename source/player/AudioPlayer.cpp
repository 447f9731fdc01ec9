/*
 * The file-player strip's message-thread logic. A 33 ms timer polls the background load job, and
 * when it is done finishLoad hands the stream to FilePlayback and the overview reader to the
 * waveform. The timer also watches the transport's end of file, the audio heartbeat and the expiry
 * of messages. loadAudioFile only swaps in a new job, so results arrive through the timer. Play is
 * refused while hasAudioOutput says no blocks are rendering; by default this compares the
 * playback's block counter over time.
 */
#include "player/AudioPlayer.h"
#include "views/LegibleText.h"

#include "player/CheckedAudioFile.h"

#include <cmath>

namespace KelvoAudio
{
    namespace
    {
        // Matches case-insensitively on the same extensions as the file chooser's pattern, so a
        // drag of other files is not accepted.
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

        // Play and Stop start disabled; finishLoad enables them once a stream exists.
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

        messageLabel.setColour (juce::Label::textColourId, theme.errorText);
        messageLabel.setFont (juce::Font (11.0f));
        // addChildComponent keeps the label hidden until showMessage gives it non-empty text.
        addChildComponent (messageLabel);

        timeLabel.setText ("00:00 / 00:00", juce::dontSendNotification);
        timeLabel.setColour (juce::Label::textColourId, theme.text);
        timeLabel.setFont (juce::Font (11.0f));
        timeLabel.setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (timeLabel);

        formatManager.registerBasicFormats();
        // A caller may replace this function or set it to null, in which case playPause and the
        // timer skip the output check.
        hasAudioOutput = [this] { return audioBlocksAreRunning(); };
        // Backdating by 1000 ms makes audioBlocksAreRunning report false until the rendered block
        // count moves off the 0 held in lastBlockCount: now - lastBlockSeenAt is then 1000, which
        // is not under 1000.
        lastBlockSeenAt = juce::Time::getMillisecondCounter() - 1000; // no block seen yet
        startTimer (33);
    }

    AudioPlayer::~AudioPlayer()
    {
        // Stopping the timer first keeps timerCallback from reaching finishLoad on the job being
        // destroyed.
        stopTimer();
        loadJob.reset();
    }

    void AudioPlayer::setOutputRate (double sampleRate)
    {
        // An unchanged rate is not passed on to the playback again.
        if (sampleRate == outputRate)
            return;

        outputRate = sampleRate;
        playback.setOutputRateHint (sampleRate);
    }

    void AudioPlayer::paint (juce::Graphics& g)
    {
        g.fillAll (theme.background);
        g.setColour (theme.border);
        g.drawHorizontalLine (0, 0.0f, (float) getWidth());

        // Shrinks the bounds by amount on every side, flooring width and height at 0 so a tiny
        // strip yields an empty rectangle, not a negative one.
        const auto inset = [this] (int amount) {
            return juce::Rectangle<int> (amount, amount, std::max (0, getWidth() - 2 * amount),
                                         std::max (0, getHeight() - 2 * amount));
        };

        // The drag highlight takes precedence over the playing highlight.
        if (isDragOver)
        {
            g.setColour (theme.dragHighlight);
            g.fillRect (inset (2));
            g.setColour (theme.dragOutline);
            g.drawRoundedRectangle (inset (4).toFloat(), 4.0f, 2.0f);
        }
        else if (showsPlaying)
        {
            g.setColour (theme.playingHighlight);
            g.fillRect (inset (2));
        }
    }

    void AudioPlayer::paintOverChildren (juce::Graphics& g)
    {
        if (loadJob == nullptr)
            return;

        // The load's progress over the waveform: the name of the file coming and how much is read.
        const auto area = waveform.getBounds().toFloat().reduced (1.0f);
        const auto progress = juce::jlimit (0.0f, 1.0f, loadJob->getProgress());
        g.setColour (theme.waveformBackground); // opaque: the empty waveform's hint must not show through
        g.fillRoundedRectangle (area, 4.0f);

        // A 4 px bar, 16 px narrower than the area, centred in the area's bottom 30%; for a 300 x
        // 48 area it is 284 px wide, centred in the bottom 14.4 px.
        const auto bar = area.reduced (8.0f, 0.0f).removeFromBottom (area.getHeight() * 0.3f).withSizeKeepingCentre (area.getWidth() - 16.0f, 4.0f);
        g.setColour (theme.border);
        g.fillRoundedRectangle (bar, 2.0f);
        g.setColour (theme.accent);
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * progress), 2.0f);

        g.setColour (theme.text);
        g.setFont (kelvo::legible (juce::Font (12.0f), *this));
        // The text goes in the top 70% of the area, 8 px in from each side, on one line.
        g.drawFittedText ("Loading " + loadJob->getFile().getFileName() + "  " + juce::String (juce::roundToInt (progress * 100.0f)) + " %",
                          area.withTrimmedBottom (area.getHeight() * 0.3f).toNearestInt().reduced (8, 0),
                          juce::Justification::centred, 1);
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

        // The 8 px inset already covers part of the corner, so only cornerRoom - 6 more is taken:
        // 20 gives 14 px, while 0 gives -6, which jlimit raises to 0.
        area.removeFromRight (juce::jlimit (0, area.getWidth(), cornerRoom + 2 - 8));
        timeLabel.setBounds (area.removeFromRight (90));
        area.removeFromRight (8);

        // A message sits right of the file's name, which keeps what room the message leaves.
        if (messageLabel.isVisible())
        {
            // Text width plus 12 px of padding, capped at two thirds of what is left so the file's
            // name keeps at least a third.
            const auto wanted = messageLabel.getFont().getStringWidth (messageLabel.getText()) + 12;
            messageLabel.setBounds (area.removeFromRight (std::min (wanted, area.getWidth() * 2 / 3)));
        }

        fileLabel.setBounds (area);
    }

    void AudioPlayer::setCornerRoom (int width)
    {
        if (width == cornerRoom)
            return;

        cornerRoom = width;
        // Called directly because the component's size has not changed, so no resize callback
        // would come.
        resized();
    }

    void AudioPlayer::loadFile()
    {
        // Held as a member so it outlives the asynchronous launch; a new chooser replaces any
        // earlier one.
        fileChooser = std::make_unique<juce::FileChooser> ("Select an audio file...", juce::File(),
                                                           "*.wav;*.mp3;*.aiff;*.aif;*.flac;*.ogg", true);

        // The callback can run after the player is deleted, hence the SafePointer; an empty File
        // means the chooser was dismissed.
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
        // The previous load is cancelled; the file that plays keeps playing until this one is ready.
        loadJob.reset();
        loadJob = std::make_unique<FileLoadJob> (formatManager, file, outputRate);
        repaint();
    }

    void AudioPlayer::finishLoad()
    {
        // The file and the result are taken before the reset because the job holds them.
        const auto file = loadJob->getFile();
        auto result = loadJob->takeResult();
        loadJob.reset();
        repaint();

        if (result.stream == nullptr)
        {
            // A cancelled load ends silently; other failures are shown while the previous stream,
            // untouched, keeps playing.
            if (result.error != LoadError::cancelled)
                showMessage (describe (result.error));

            return;
        }

        playback.setStream (std::move (result.stream));
        playback.setLooping (loopButton.getToggleState());
        // release passes ownership of the overview reader to the thumbnail.
        waveform.thumbnail.setReader (result.overviewReader.release(), result.hashCode);

        fileLabel.setText (file.getFileName(), juce::dontSendNotification);
        fileLabel.setColour (juce::Label::textColourId, theme.text);
        // Clears a message still showing from an earlier failed load or refused Play.
        showMessage ({});
        playButton.setEnabled (true);
        stopButton.setEnabled (true);
        // A new stream starts out stopped, so the button must read Play again.
        showPlaying (false);
        updateTimeLabel();
    }

    void AudioPlayer::showMessage (const juce::String& text)
    {
        messageLabel.setText (text, juce::dontSendNotification);
        messageLabel.setVisible (text.isNotEmpty());
        // Stamped even for empty text; the timer only clears a visible message.
        messageShownAt = juce::Time::getMillisecondCounter();
        // Re-laid out because the label's width follows its text.
        resized();
    }

    void AudioPlayer::showPlaying (bool playing)
    {
        showsPlaying = playing;
        playButton.setButtonText (playing ? "Pause" : "Play");
        repaint();
    }

    bool AudioPlayer::audioBlocksAreRunning()
    {
        const auto count = playback.getBlocksRendered();
        const auto now = juce::Time::getMillisecondCounter();

        if (count != lastBlockCount)
        {
            lastBlockCount = count;
            lastBlockSeenAt = now;
        }

        // Unsigned subtraction stays correct across the counter's wrap; true within 1000 ms of the
        // last change in the block count.
        return now - lastBlockSeenAt < 1000;
    }

    void AudioPlayer::playPause()
    {
        if (showsPlaying)
        {
            playback.pause();
            showPlaying (false);
        }
        else if (playback.hasStream())
        {
            // With no blocks rendering nothing would pull the stream, so Play explains instead of
            // appearing to start.
            if (hasAudioOutput != nullptr && ! hasAudioOutput())
            {
                showMessage ("No audio output: choose one under Options");
                return;
            }

            playback.play();
            showPlaying (true);
        }
    }

    void AudioPlayer::stopPlayback()
    {
        playback.stop();
        showPlaying (false);
        updateTimeLabel();
    }

    void AudioPlayer::loopClicked()
    {
        playback.setLooping (loopButton.getToggleState());
    }

    void AudioPlayer::timerCallback()
    {
        // Finishes a completed load; otherwise repaints just the waveform area so the progress
        // overlay advances.
        if (loadJob != nullptr)
        {
            if (loadJob->isDone())
                finishLoad();
            else
                repaint (waveform.getBounds());
        }

        playback.collectGarbage();

        // The audio thread stops at the end of the file (without Loop) and goes back to its start.
        if (showsPlaying && ! playback.isPlaying())
            showPlaying (false);

        // The device went away while playing: say so rather than stand still.
        if (showsPlaying && hasAudioOutput != nullptr && ! hasAudioOutput())
        {
            playback.pause();
            showPlaying (false);
            showMessage ("No audio output: choose one under Options");
        }

        // Unsigned difference again; a message disappears 4000 ms after it was shown.
        if (messageLabel.isVisible() && juce::Time::getMillisecondCounter() - messageShownAt > (juce::uint32) messageMilliseconds)
            showMessage ({});

        updateTimeLabel();
        // Repainted every tick so the play position follows playback.
        waveform.repaint();
    }

    juce::String AudioPlayer::formatTime (double positionSeconds, double lengthSeconds)
    {
        // Clamping to 0..1e9 keeps the int cast in range; the position is truncated to whole
        // seconds, so 75.9 gives 01:15.
        const auto p = (int) juce::jlimit (0.0, 1.0e9, positionSeconds);
        // The 1e-6 keeps a whole length from being pushed up by float error: 185.0 gives 185 and
        // "03:05", while 0.3 gives 1 and "00:01".
        const auto t = (int) std::ceil (juce::jlimit (0.0, 1.0e9, lengthSeconds) - 1.0e-6);
        return juce::String::formatted ("%02d:%02d / %02d:%02d", p / 60, p % 60, t / 60, t % 60);
    }

    void AudioPlayer::updateTimeLabel()
    {
        timeLabel.setText (formatTime (playback.getPosition(), playback.getLengthInSeconds()), juce::dontSendNotification);
    }

    bool AudioPlayer::isInterestedInFileDrag (const juce::StringArray& files)
    {
        // Accepts the drag if any one path has a playable extension.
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
            // Relative paths are skipped; the first existing file is loaded and the rest of the
            // drop is ignored.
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
