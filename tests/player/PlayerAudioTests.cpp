// The player's audio as the processor pulls it: heard through the effect exactly like live input, at
// the processor's rate, faded on pause, and never rendered from a player that is going away.
#include "PlayerTestSupport.h"

using namespace playertest;

namespace
{
    /** The largest difference between a and b shifted by `lag` samples, over [from, to). */
    float maxDifference (const std::vector<float>& a, const std::vector<float>& b, int lag, size_t from, size_t to)
    {
        float worst = 0.0f;
        for (auto i = from; i < to; ++i)
            worst = std::max (worst, std::abs (a[i + (size_t) lag] - b[i]));
        return worst;
    }

    /** Frequency from rising zero crossings over [from, to). */
    double frequencyOf (const std::vector<float>& v, size_t from, size_t to, double rate)
    {
        std::vector<size_t> crossings;
        for (auto i = from + 1; i < to; ++i)
            if (v[i - 1] < 0.0f && v[i] >= 0.0f)
                crossings.push_back (i);
        if (crossings.size() < 2)
            return 0.0;
        return (double) (crossings.size() - 1) * rate / (double) (crossings.back() - crossings.front());
    }
} // namespace

TEST (PlayerAudio, FileIsHeardThroughTheEffectLikeLiveInput)
{
    const auto folder = makeTestFolder();
    const auto signal = makeSignal (48000.0, 1.0, 2);
    const auto file = folder.getChildFile ("drums.wav");
    writeWav (file, signal, 48000.0, 32);

    const auto configure = [] (ProcessorHarness& h) {
        h.set (kelvo::ids::dryWetPct, 100.0f);
        h.set (kelvo::ids::driveMin, 8.0f);
        h.set (kelvo::ids::driveMode, 3.0f);
    };

    PlayerRig rig;
    configure (rig.harness);
    rig.load (file);
    rig.player.getPlayback().play();
    const auto played = rig.render (signal.getNumSamples());

    ProcessorHarness direct; // set up in the rig's order: parameter changes after prepare are smoothed
    direct.set (kelvo::ids::dryWetPct, 0.0f);
    direct.prepare (48000.0, 512);
    configure (direct);
    std::vector<std::vector<float>> input;
    for (int ch = 0; ch < 2; ++ch)
        input.emplace_back (signal.getReadPointer (ch), signal.getReadPointer (ch) + signal.getNumSamples());
    const auto live = direct.run (input);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_LT (maxDifference (played[ch], live[ch], 0, 0, live[ch].size()), 1.0e-5f) << ch;
        EXPECT_GT (maxDifference (played[ch], input[ch], 0, 0, input[ch].size()), 0.05f) << "the effect is applied";
    }
}

TEST (PlayerAudio, AFileAtAnotherRateKeepsItsPitchAndLength)
{
    const auto folder = makeTestFolder();
    const auto file = folder.getChildFile ("tone 44k1.wav");
    writeWav (file, makeSignal (44100.0, 1.0, 1), 44100.0, 24);

    PlayerRig rig (48000.0);
    rig.load (file);
    rig.player.getPlayback().play();
    const auto out = rig.render (48000 + 4800);

    EXPECT_NEAR (frequencyOf (out[0], 2400, 45600, 48000.0), 441.0, 1.0);
    EXPECT_GT (std::abs (out[0][47000]) + std::abs (out[0][47010]) + std::abs (out[0][47020]), 0.01f);
    EXPECT_LT (*std::max_element (out[0].begin() + 48000 + 1024, out[0].end()), 1.0e-6f) << "the file ends after one second";

    // The device restarts at 96 kHz while the window is open; the window's timer passes the new rate on.
    rig.harness.prepare (96000.0, 512);
    rig.player.setOutputRate (96000.0);
    rig.player.getPlayback().setPosition (0.0);
    rig.player.getPlayback().play();
    rig.settle();
    const auto faster = rig.render (9600 * 5);
    EXPECT_NEAR (frequencyOf (faster[0], 4800, 43200, 96000.0), 441.0, 1.0);
    EXPECT_NEAR (rig.position(), 0.5, 0.02);
}

TEST (PlayerAudio, PauseFadesOutWithinOneBlockAndNeverWaits)
{
    const auto folder = makeTestFolder();
    PlayerRig rig;
    const auto file = folder.getChildFile ("tone.wav");
    writeWav (file, makeSignal (48000.0, 2.0, 2), 48000.0, 24);
    rig.load (file);
    rig.player.getPlayback().play();
    rig.render (4800);

    // No audio block runs meanwhile: pausing is a message, so it cannot wait for one.
    rig.player.getPlayback().pause();
    const auto fade = rig.render (512);

    float early = 0.0f, late = 0.0f;
    for (size_t i = 0; i < 128; ++i)
        early = std::max (early, std::abs (fade[0][i]));
    for (size_t i = 300; i < 512; ++i)
        late = std::max (late, std::abs (fade[0][i]));
    EXPECT_GT (early, 0.1f) << "the file fades out";
    EXPECT_LT (late, 1.0e-6f) << "and is silent after the fade";
    EXPECT_NEAR (rig.position(), 0.1 + 256.0 / 48000.0, 1.0e-3) << "the fade is the last of the file heard";
}

TEST (PlayerAudio, MonoOutputPlaysTheMeanOfAStereoFile)
{
    const auto folder = makeTestFolder();
    const auto signal = makeSignal (48000.0, 0.5, 2);
    const auto file = folder.getChildFile ("stereo.wav");
    writeWav (file, signal, 48000.0, 32);

    PlayerRig rig (48000.0, {}, 1);
    rig.load (file);
    rig.player.getPlayback().play();
    const auto played = rig.render (12000);

    // The same as the mean played as live input (the processor's latency included).
    ProcessorHarness direct (1);
    direct.set (kelvo::ids::dryWetPct, 0.0f);
    direct.prepare (48000.0, 512);
    std::vector<std::vector<float>> mean (1, std::vector<float> (12000));
    for (int i = 0; i < 12000; ++i)
        mean[0][(size_t) i] = 0.5f * (signal.getSample (0, i) + signal.getSample (1, i));
    const auto live = direct.run (mean);

    EXPECT_LT (maxDifference (played[0], live[0], 0, 0, 12000), 1.0e-5f);
    EXPECT_GT (maxDifference (played[0], direct.run (std::vector<std::vector<float>> (1, std::vector<float> (signal.getReadPointer (0), signal.getReadPointer (0) + 12000)))[0], 0, 2000, 12000), 0.05f)
        << "not the first channel alone";
}

TEST (PlayerAudio, SeekStormsWhilePlayingAreNeverLost)
{
    const auto folder = makeTestFolder();
    const auto file = folder.getChildFile ("ten seconds.wav");
    writeWav (file, makeSignal (48000.0, 10.0, 2), 48000.0, 16);
    PlayerRig rig;
    rig.load (file);
    rig.player.getPlayback().play();
    juce::Random random (5);

    rig.whileAudioRuns ([&] {
        // Every seek is heard: the position moves on from where it was sent.
        for (int i = 0; i < 200; ++i)
        {
            const auto target = random.nextDouble() * 9.0;
            rig.player.getPlayback().setPosition (target);
            EXPECT_NEAR (rig.position(), target, 1.0e-4) << "shown at once";

            const auto blocks = rig.player.getPlayback().getBlocksRendered();
            while (rig.player.getPlayback().getBlocksRendered() < blocks + 2)
                std::this_thread::yield();

            // At most what the blocks since the seek can have played (this thread may have slept).
            const auto heard = rig.position();
            const auto played = (double) (rig.player.getPlayback().getBlocksRendered() - blocks + 1) * 512.0 / 48000.0;
            ASSERT_GE (heard, target - 1.0e-4) << i;
            ASSERT_LE (heard, target + played + 1.0e-4) << i;
        }

        // A storm: only the last one matters, and it is not lost.
        double last = 0.0;
        for (int i = 0; i < 4000; ++i)
            rig.player.getPlayback().setPosition (last = random.nextDouble() * 9.0);

        const auto blocks = rig.player.getPlayback().getBlocksRendered();
        while (rig.player.getPlayback().getBlocksRendered() < blocks + 2)
            std::this_thread::yield();
        const auto heard = rig.position();
        const auto played = (double) (rig.player.getPlayback().getBlocksRendered() - blocks + 1) * 512.0 / 48000.0;
        EXPECT_GE (heard, last - 1.0e-4);
        EXPECT_LE (heard, last + played + 1.0e-4);
    });
}

TEST (PlayerAudio, DetachingWhileAudioRunsNeverRendersAGonePlayer)
{
    const auto folder = makeTestFolder();
    const auto file = folder.getChildFile ("loop.wav");
    writeWav (file, makeSignal (48000.0, 0.25, 2), 48000.0, 16);

    ProcessorHarness h;
    h.prepare (48000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running)
        {
            buffer.clear();
            h.processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    // What the standalone window does when it opens and closes, many times over, while audio runs;
    // some windows close while their file is still loading.
    for (int i = 0; i < 30; ++i)
    {
        auto player = std::make_unique<KelvoAudio::AudioPlayer>();
        h.processor.setPlayerSource (&player->getSource());
        player->setOutputRate (48000.0);
        player->loadAudioFile (file);

        if (i % 3 != 0)
        {
            ASSERT_TRUE (waitForLoad (*player));
            player->getPlayback().play();
            player->getPlayback().setPosition (0.1);
        }

        const auto target = blocks.load() + 2;
        while (blocks.load() < target)
            std::this_thread::yield();
        h.processor.setPlayerSource (nullptr);
        player.reset();
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 60);
}

TEST (PlayerAudio, WithoutAudioOutputPlaySaysSoAndStopReturnsAtOnce)
{
    const auto folder = makeTestFolder();
    const auto file = folder.getChildFile ("tone.wav");
    writeWav (file, makeSignal (48000.0, 1.0, 2), 48000.0, 16);

    // A window whose device is off: no block ever asks the player for audio.
    KelvoAudio::AudioPlayer player;
    player.setSize (700, 100);
    player.loadAudioFile (file);
    ASSERT_TRUE (waitForLoad (player));
    auto& play = child<juce::TextButton> (player, "Play");
    click (play);
    EXPECT_EQ (play.getButtonText(), "Play");
    EXPECT_EQ (player.getMessage(), "No audio output: choose one under Options");
    EXPECT_FALSE (player.getPlayback().isPlaying());
    click (child<juce::TextButton> (player, "Stop"));
    player.getPlayback().pause();

    // Once blocks run, Play plays.
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    h.processor.setPlayerSource (&player.getSource());
    h.run (ProcessorHarness::constant (0.0f, 512));
    click (play);
    EXPECT_EQ (play.getButtonText(), "Pause");
    EXPECT_TRUE (player.getPlayback().isPlaying());
    h.processor.setPlayerSource (nullptr);
}
