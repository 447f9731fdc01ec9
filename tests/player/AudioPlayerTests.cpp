// The player's controls, read-out, drop handling and waveform, driven as a user would, with a real
// processor pulling its transport as the standalone app's audio device does.
#include "PlayerTestSupport.h"
#include "ViewTestSupport.h"

using namespace playertest;

namespace
{
    // Returns the peak absolute value over [from, min(to, size)); an empty range gives 0.
    float maxAbs (const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
    {
        float m = 0.0f;
        for (size_t i = from; i < std::min (to, v.size()); ++i)
            m = std::max (m, std::abs (v[i]));
        return m;
    }

    juce::File writeTone (const juce::File& folder, const juce::String& name, double seconds, double rate = 48000.0,
                          int channels = 2)
    {
        const auto file = folder.getChildFile (name);
        // Written as 24-bit WAV, at 48 kHz stereo unless given otherwise.
        writeWav (file, makeSignal (rate, seconds, channels), rate, 24);
        return file;
    }

    juce::File writeGarbage (const juce::File& folder, const juce::String& name)
    {
        juce::MemoryBlock bytes (4000);
        // A fixed seed makes the same 4000 bytes of noise on each call.
        juce::Random random (11);
        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) random.nextInt (256);
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    // A default-constructed theme that the tests compare colours against.
    const KelvoAudio::AudioPlayerTheme defaults;
} // namespace

TEST (AudioPlayer, ButtonStatesThroughTheLifeCycle)
{
    const auto folder = makeTestFolder();
    PlayerRig rig;

    // Empty: only Load works.
    EXPECT_TRUE (rig.loadButton().isEnabled());
    EXPECT_FALSE (rig.playButton().isEnabled());
    EXPECT_FALSE (rig.stopButton().isEnabled());
    EXPECT_EQ (rig.fileLabel().getText(), "Drag & drop audio file here");
    EXPECT_EQ (rig.timeLabel().getText(), "00:00 / 00:00");
    // With nothing loaded, the click has no effect and the button still reads Play.
    click (rig.playButton());
    EXPECT_EQ (rig.playButton().getButtonText(), "Play");
    EXPECT_LT (maxAbs (rig.render (2048)[0]), 1.0e-6f);

    // Loaded and stopped.
    rig.load (writeTone (folder, "three seconds.wav", 3.0));
    EXPECT_TRUE (rig.playButton().isEnabled());
    EXPECT_TRUE (rig.stopButton().isEnabled());
    EXPECT_EQ (rig.fileLabel().getText(), "three seconds.wav");
    EXPECT_EQ (rig.fileLabel().findColour (juce::Label::textColourId), defaults.text);
    EXPECT_EQ (rig.timeLabel().getText(), "00:00 / 00:03");

    // Playing: the file replaces the live input and the read-out follows.
    click (rig.playButton());
    EXPECT_EQ (rig.playButton().getButtonText(), "Pause");
    // 48000 + 4800 samples at 48 kHz is 1.1 s, so the position should be about 1.1; the peak check
    // skips the first 512 samples.
    EXPECT_GT (maxAbs (rig.render (48000 + 4800)[0], 512), 0.1f);
    EXPECT_NEAR (rig.position(), 1.1, 0.02);
    // Calls the timer callback directly so the read-out refreshes without waiting for the timer.
    rig.player.timerCallback();
    EXPECT_EQ (rig.timeLabel().getText(), "00:01 / 00:03");

    // Pause keeps the position; Play continues from it.
    rig.whileAudioRuns ([&] { click (rig.playButton()); });
    EXPECT_EQ (rig.playButton().getButtonText(), "Play");
    const auto paused = rig.position();
    // At least 1.1 rather than exactly 1.1, because audio may still be rendered while the click
    // happens inside whileAudioRuns.
    EXPECT_GE (paused, 1.1);
    EXPECT_LT (maxAbs (rig.render (4800)[0], 1024), 1.0e-6f) << "the live input is back";
    EXPECT_EQ (rig.position(), paused);
    click (rig.playButton());
    rig.render (4800);
    // 4800 more samples at 48 kHz move the position by 0.1 s.
    EXPECT_NEAR (rig.position(), paused + 0.1, 0.02);

    // Stop returns to 0 s; Play then starts at the beginning.
    rig.whileAudioRuns ([&] { click (rig.stopButton()); });
    EXPECT_EQ (rig.playButton().getButtonText(), "Play");
    EXPECT_EQ (rig.position(), 0.0);
    // Gives pending updates time to reach the label before its text is checked.
    rig.settle();
    EXPECT_EQ (rig.timeLabel().getText(), "00:00 / 00:03");
    click (rig.playButton());
    rig.render (4800);
    EXPECT_NEAR (rig.position(), 0.1, 0.02);

    // Loading while playing stops once the new file is ready; the new file plays from its start.
    rig.whileAudioRuns ([&] {
        // The new file is mono at 44.1 kHz, so the test also covers a change of channel count and
        // rate.
        rig.player.loadAudioFile (writeTone (folder, "mono.wav", 1.0, 44100.0, 1));
        EXPECT_EQ (rig.playButton().getButtonText(), "Pause") << "the old file plays while the new one loads";
        EXPECT_TRUE (waitForLoad (rig.player));
    });
    rig.settle();
    EXPECT_EQ (rig.playButton().getButtonText(), "Play");
    EXPECT_EQ (rig.fileLabel().getText(), "mono.wav");
    EXPECT_EQ (rig.timeLabel().getText(), "00:00 / 00:01");
    EXPECT_EQ (rig.position(), 0.0);
    click (rig.playButton());
    const auto out = rig.render (4800);
    // Checks the second output channel, which a mono file has no data of its own for.
    EXPECT_GT (maxAbs (out[1], 1024), 0.1f) << "a mono file plays on both channels";
    EXPECT_NEAR (rig.position(), 0.1, 0.02);
}

TEST (AudioPlayer, FailedLoadsShowTheReasonBesideTheKeptFileForAFewSeconds)
{
    const auto folder = makeTestFolder();
    PlayerRig rig;
    const auto garbage = writeGarbage (folder, "noise.wav");
    auto subfolder = folder.getChildFile ("looks like audio.flac");
    subfolder.createDirectory();
    const auto nine = folder.getChildFile ("nine.wav");
    writeWav (nine, makeSignal (44100.0, 0.1, 9), 44100.0);

    // Before any file: the buttons stay disabled.
    rig.load (garbage);
    EXPECT_EQ (rig.fileLabel().getText(), "Drag & drop audio file here");
    // The file label keeps its hint while the reason appears separately, in the error colour.
    EXPECT_EQ (rig.player.getMessage(), "Not an audio file");
    EXPECT_EQ (rig.messageLabel().findColour (juce::Label::textColourId), defaults.errorText);
    EXPECT_FALSE (rig.playButton().isEnabled());

    // While a file plays, it keeps playing, its name stays and the reason shows beside it.
    rig.load (writeTone (folder, "two seconds.wav", 2.0));
    EXPECT_EQ (rig.player.getMessage(), "") << "a good file clears the message";
    click (rig.playButton());
    // 24000 samples is half a second into the two-second file, so a file is playing when the bad
    // loads arrive.
    rig.render (24000);

    const std::vector<std::pair<juce::File, const char*>> cases {
        { garbage, "Not an audio file" },
        { subfolder, "Not an audio file" },
        { folder.getChildFile ("vanished.wav"), "Not an audio file" },
        { nine, "More than 8 channels" },
    };

    for (const auto& [bad, reason] : cases)
    {
        SCOPED_TRACE (bad.getFileName());
        const auto before = rig.position();
        rig.load (bad);
        EXPECT_EQ (rig.fileLabel().getText(), "two seconds.wav");
        EXPECT_EQ (rig.player.getMessage(), reason);
        EXPECT_TRUE (rig.messageLabel().isVisible());
        // The message must start at or to the right of the file label's right edge.
        EXPECT_GE (rig.messageLabel().getX(), rig.fileLabel().getRight()) << "beside the name";
        EXPECT_EQ (rig.playButton().getButtonText(), "Pause");
        EXPECT_TRUE (rig.player.getPlayback().isPlaying());
        EXPECT_GT (maxAbs (rig.render (4800)[0], 512), 0.1f);
        // Another 0.1 s of rendering must advance the position by 0.1 s, showing that the failed
        // load did not move or restart playback.
        EXPECT_NEAR (rig.position(), before + 0.1, 0.02);
        rig.player.updateTimeLabel();
        // Only the length part is checked, since the position moves while this runs.
        EXPECT_TRUE (rig.timeLabel().getText().endsWith ("/ 00:02"));
    }

    // The message goes after a few seconds.
    const auto deadline = juce::Time::getMillisecondCounter() + KelvoAudio::AudioPlayer::messageMilliseconds + 2000;
    while (rig.player.getMessage().isNotEmpty() && juce::Time::getMillisecondCounter() < deadline)
        pump (50);
    EXPECT_EQ (rig.player.getMessage(), "");
    EXPECT_FALSE (rig.messageLabel().isVisible());
    EXPECT_EQ (rig.fileLabel().getText(), "two seconds.wav");
}

TEST (AudioPlayer, LoadingShowsProgressAndAnotherFileCancelsIt)
{
    const auto folder = makeTestFolder();
    PlayerRig rig;
    const auto first = writeTone (folder, "first.wav", 1.0);
    const auto second = writeTone (folder, "second.wav", 1.0);

    // loadAudioFile returns before the load completes; isLoading is already true straight after
    // it.
    rig.player.loadAudioFile (first);
    EXPECT_TRUE (rig.player.isLoading());
    const auto loading = viewtest::snapshot (rig.player, "audio_player_loading");
    const auto waveform = rig.waveform().getBounds();
    // Looks within 60 px of a point 18 px below the waveform's top centre for a pixel within 40 of
    // the text colour.
    EXPECT_TRUE (viewtest::hasPixelNear (loading, waveform.getCentreX(), waveform.getY() + 18, 60,
                                         [&] (juce::Colour c) { return viewtest::isClose (c, defaults.text, 40); }))
        << "the loading text over the waveform";

    rig.player.loadAudioFile (second); // cancels the first
    ASSERT_TRUE (waitForLoad (rig.player));
    EXPECT_EQ (rig.fileLabel().getText(), "second.wav");
    // The replaced load must leave no error message.
    EXPECT_EQ (rig.player.getMessage(), "") << "a cancelled load is no error";
}

TEST (AudioPlayer, TimeReadOut)
{
    // The position rounds down and the length rounds up: 59.999 shows 00:59, 3.5 shows 00:04 and
    // 0.28 shows 00:01. Negative positions show 00:00, and minutes go past 99, so 6000 s is
    // 100:00.
    const std::vector<std::tuple<double, double, const char*>> cases {
        { 0.0, 0.0, "00:00 / 00:00" },
        { 75.9, 185.0, "01:15 / 03:05" },
        { 59.999, 60.0, "00:59 / 01:00" },
        { 6000.0, 6000.0, "100:00 / 100:00" },
        { -1.0, 3.5, "00:00 / 00:04" },
        { 0.1, 0.28, "00:00 / 00:01" },
        { 3.0, 3.0, "00:03 / 00:03" },
    };

    for (const auto& [position, length, text] : cases)
        EXPECT_EQ (KelvoAudio::AudioPlayer::formatTime (position, length), juce::String (text)) << position << " of " << length;
}

TEST (AudioPlayer, DropAcceptsAudioNamesAndLoadsTheFirstExistingFile)
{
    // Interest goes by a case-insensitive audio extension on any one of the names: ".wav.bak", a
    // bare "wav" and an empty list are refused.
    const std::vector<std::pair<juce::StringArray, bool>> interest {
        { { "/a/song.wav" }, true },
        { { "/a/SONG.MP3" }, true },
        { { "/a/b.aif" }, true },
        { { "/a/b.Aiff" }, true },
        { { "/a/b.flac" }, true },
        { { "/a/b.ogg" }, true },
        { { "/a/notes.txt", "/a/take.wav" }, true },
        { { "/a/notes.txt" }, false },
        { { "/a/b.wav.bak" }, false },
        { { "/a/wav" }, false },
        { {}, false },
    };

    PlayerRig rig;

    for (const auto& [files, expected] : interest)
        EXPECT_EQ (rig.player.isInterestedInFileDrag (files), expected) << files.joinIntoString (", ");

    const auto folder = makeTestFolder();
    const auto good = writeTone (folder, "good.wav", 0.5);
    const auto other = writeTone (folder, "other.wav", 0.5);
    const auto notes = writeGarbage (folder, "notes.txt");
    auto subfolder = folder.getChildFile ("folder.wav");
    subfolder.createDirectory();
    const auto missing = folder.getChildFile ("missing.wav").getFullPathName();

    // The first existing file is loaded even if its name is not an audio name: here it fails.
    rig.player.filesDropped ({ missing, subfolder.getFullPathName(), notes.getFullPathName(), good.getFullPathName() }, 5, 5);
    ASSERT_TRUE (waitForLoad (rig.player));
    EXPECT_EQ (rig.player.getMessage(), "Not an audio file");
    EXPECT_FALSE (rig.playButton().isEnabled());

    // This time good.wav is the first existing file, and other.wav after it is ignored.
    rig.player.filesDropped ({ missing, subfolder.getFullPathName(), good.getFullPathName(), other.getFullPathName() }, 5, 5);
    ASSERT_TRUE (waitForLoad (rig.player));
    EXPECT_EQ (rig.fileLabel().getText(), "good.wav");
    EXPECT_TRUE (rig.playButton().isEnabled());

    // Nothing usable: nothing happens.
    rig.player.filesDropped ({ missing, subfolder.getFullPathName(), "relative/other.wav", "" }, 5, 5);
    EXPECT_FALSE (rig.player.isLoading());
    EXPECT_EQ (rig.fileLabel().getText(), "good.wav");
}

TEST (AudioPlayer, LoopOnAndOffAtTheEndOfTheFile)
{
    const auto folder = makeTestFolder();
    const auto halfSecond = writeTone (folder, "half.wav", 0.5);
    // Half a second at the 48 kHz writeTone default.
    constexpr int fileLength = 24000;

    {
        SCOPED_TRACE ("without Loop the file ends, the player stops and returns to 0 s");
        PlayerRig rig;
        rig.load (halfSecond);
        click (rig.playButton());
        const auto out = rig.render (fileLength + 4096);
        rig.player.timerCallback();
        // The last part of the file, from 22000 to 23900, is still audible, and everything from
        // 25024 on is silent.
        EXPECT_GT (maxAbs (out[0], fileLength - 2000, fileLength - 100), 0.1f);
        EXPECT_LT (maxAbs (out[0], fileLength + 1024), 1.0e-6f);
        EXPECT_FALSE (rig.player.getPlayback().isPlaying());
        EXPECT_EQ (rig.playButton().getButtonText(), "Play");
        EXPECT_EQ (rig.position(), 0.0);
    }

    {
        SCOPED_TRACE ("Loop set before loading is taken by the file; it wraps, and once off the pass ends");
        PlayerRig rig;
        click (rig.loopButton());
        ASSERT_TRUE (rig.loopButton().getToggleState());
        rig.load (halfSecond);
        click (rig.playButton());

        // 3.5 passes is 84000 samples; the second half of each of the first three passes must be
        // audible, and the position ends at 12000/48000 = 0.25 s.
        const auto out = rig.render (fileLength * 3 + fileLength / 2);
        rig.player.timerCallback();
        for (int pass = 0; pass < 3; ++pass)
            EXPECT_GT (maxAbs (out[0], (size_t) (pass * fileLength + fileLength / 2), (size_t) ((pass + 1) * fileLength)), 0.1f) << pass;
        EXPECT_EQ (rig.playButton().getButtonText(), "Pause");
        EXPECT_NEAR (rig.position(), 0.25, 0.02);

        click (rig.loopButton());
        ASSERT_FALSE (rig.loopButton().getToggleState());
        // A quarter of the file more, 6000 samples, takes the position to 0.375 s with Loop now
        // off.
        rig.render (fileLength / 4);
        rig.player.timerCallback();
        EXPECT_EQ (rig.playButton().getButtonText(), "Pause") << "the current pass plays on";
        EXPECT_NEAR (rig.position(), 0.375, 0.02);

        // The remaining 6000 samples plus 4096 more run past the end, so the pass finishes and the
        // player stops.
        rig.render (fileLength / 4 + 4096);
        rig.player.timerCallback();
        EXPECT_EQ (rig.playButton().getButtonText(), "Play");
        EXPECT_EQ (rig.position(), 0.0);
    }
}

TEST (WaveformDisplay, SeekingByClickAndDragAtTheEdgesAndWhilePlaying)
{
    const auto folder = makeTestFolder();
    PlayerRig rig;
    rig.player.resized();
    auto& waveform = rig.waveform();
    const auto width = waveform.getWidth();
    // Asserts the layout the rig gives the waveform after resized(), since the positions below
    // depend on it.
    ASSERT_EQ (width, 684);
    ASSERT_EQ (waveform.getHeight(), 50);

    // y = 20 is inside the 50 px height, so only x decides the seek.
    const auto press = [&] (float x) { waveform.mouseDown (viewtest::mouseEvent (waveform, { x, 20.0f })); };
    const auto drag = [&] (float x) { waveform.mouseDrag (viewtest::mouseEvent (waveform, { x, 20.0f })); };

    press ((float) width / 2); // nothing loaded: nothing happens
    EXPECT_EQ (rig.position(), 0.0);

    rig.load (writeTone (folder, "ten seconds.wav", 10.0, 44100.0, 1));
    // The midpoint of a 10 s file seeks to 5 s.
    press ((float) width / 2);
    EXPECT_NEAR (rig.position(), 5.0, 1.0e-3);
    // Drags past either edge clamp to 0 s and to the full 10 s.
    drag (-40.0f);
    EXPECT_EQ (rig.position(), 0.0);
    drag ((float) width + 40.0f);
    EXPECT_NEAR (rig.position(), 10.0, 1.0e-3);
    drag ((float) width / 4);
    EXPECT_NEAR (rig.position(), 2.5, 1.0e-3);
    EXPECT_EQ (rig.playButton().getButtonText(), "Play") << "seeking does not start playback";

    click (rig.playButton());
    rig.render (4800);
    press ((float) width / 2);
    EXPECT_NEAR (rig.position(), 5.0, 1.0e-3);
    // Lets the seek settle before rendering, so the next 0.1 s is counted from 5 s.
    rig.settle();
    rig.render (4800);
    EXPECT_NEAR (rig.position(), 5.1, 0.02);
    EXPECT_EQ (rig.playButton().getButtonText(), "Pause") << "seeking does not stop playback";
}

TEST (WaveformDisplay, PictureOfThePlayerWithALoadedFile)
{
    const KelvoAudio::AudioPlayerTheme theme;

    const auto folder = makeTestFolder();
    PlayerRig rig (48000.0, theme);
    // A 900 × 100 player; the pixel checks below use coordinates inside that size.
    rig.player.setSize (900, 100);
    auto& waveform = rig.waveform();

    auto empty = viewtest::snapshot (rig.player, "audio_player_empty");
    // Row 0 is the border and row 2 is already background.
    EXPECT_TRUE (viewtest::pixelIs (empty, 450, 2, theme.background));
    EXPECT_TRUE (viewtest::pixelIs (empty, 450, 0, theme.border));
    EXPECT_TRUE (viewtest::hasPixelNear (empty, 450, 31, 6, [&] (juce::Colour c) { return viewtest::isClose (c, theme.hintText, 40); }))
        << "the hint text";

    rig.load (writeTone (folder, "Groove Take 3.wav", 6.0));
    // Waits up to 250 × 20 ms, 5 s, for the thumbnail, since the waveform fill is checked below.
    for (int i = 0; i < 250 && ! waveform.thumbnail.isFullyLoaded(); ++i)
        pump (20);
    ASSERT_TRUE (waveform.thumbnail.isFullyLoaded());

    // A press at 40 % of the width seeks to about 2.4 s of the 6 s file before Play is clicked.
    waveform.mouseDown (viewtest::mouseEvent (waveform, { waveform.getWidth() * 0.4f, 20.0f }));
    click (rig.playButton());
    rig.player.updateTimeLabel();
    const auto image = viewtest::snapshot (rig.player, "audio_player");

    // The play line sits at 40 % of the waveform area, (w - 4) wide from x = 2 inside the display.
    const auto lineX = waveform.getX() + (int) (0.4f * (float) (waveform.getWidth() - 4) + 2.0f);
    const auto top = waveform.getY();
    EXPECT_TRUE (viewtest::pixelIs (image, lineX, top + 30, theme.playhead, 30));
    EXPECT_TRUE (viewtest::pixelIs (image, lineX, top + 4, theme.playhead, 30)) << "the marker";
    // The loudest moment of the first channel's swell is at 0.5 s, in the upper lane.
    const auto swellX = waveform.getX() + 2 + (int) ((waveform.getWidth() - 4) * 0.5 / 6.0);
    // Looks for a pixel with high red, some green and low blue near 12 px below the inner top.
    EXPECT_TRUE (viewtest::hasPixelNear (image, swellX, top + 2 + 12, 2, [&] (juce::Colour c) { return c.getRed() > 150 && c.getGreen() > 60 && c.getBlue() < 120; }))
        << "the waveform fill";
    // A pixel near the bottom middle differs from the background while the file plays.
    EXPECT_FALSE (viewtest::isClose (image.getPixelAt (450, 95), theme.background, 0)) << "the playing highlight";

    rig.player.fileDragEnter ({}, 10, 10);
    const auto dragged = viewtest::snapshot (rig.player, "audio_player_drag_over");
    // Dragging over draws the outline at (4, 50), at the left edge of the player.
    EXPECT_TRUE (viewtest::pixelIs (dragged, 4, 50, theme.dragOutline, 40));
    rig.player.fileDragExit ({});
    const auto after = viewtest::snapshot (rig.player, "audio_player_after_drag");
    // After the drag leaves, that pixel matches the earlier snapshot within 2, so the outline is
    // gone.
    EXPECT_TRUE (viewtest::pixelIs (after, 4, 50, image.getPixelAt (4, 50), 2));
}
