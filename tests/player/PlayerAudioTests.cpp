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
    rig.player.loadAudioFile (file);
    rig.player.transportSource.start();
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
    rig.player.loadAudioFile (file);
    rig.player.transportSource.start();
    const auto out = rig.render (48000 + 4800);

    EXPECT_NEAR (frequencyOf (out[0], 2400, 45600, 48000.0), 441.0, 1.0);
    EXPECT_GT (std::abs (out[0][47000]) + std::abs (out[0][47010]) + std::abs (out[0][47020]), 0.01f);
    EXPECT_LT (*std::max_element (out[0].begin() + 48000 + 1024, out[0].end()), 1.0e-6f) << "the file ends after one second";

    // The device restarts at 96 kHz while the window is open; the window's timer passes the new rate on.
    rig.harness.prepare (96000.0, 512);
    rig.player.prepare (512, 96000.0);
    rig.player.transportSource.setPosition (0.0);
    rig.player.transportSource.start();
    const auto faster = rig.render (9600 * 5);
    EXPECT_NEAR (frequencyOf (faster[0], 4800, 43200, 96000.0), 441.0, 1.0);
    EXPECT_NEAR (rig.position(), 0.5, 0.02);
}

TEST (PlayerAudio, PauseFadesOutWithinOneBlock)
{
    const auto folder = makeTestFolder();
    PlayerRig rig;
    const auto file = folder.getChildFile ("tone.wav");
    writeWav (file, makeSignal (48000.0, 2.0, 2), 48000.0, 24);
    rig.player.loadAudioFile (file);
    rig.player.transportSource.start();
    rig.render (4800);

    // The transport's stop() waits until the audio thread has rendered its fade-out block.
    std::atomic<bool> stopped { false };
    std::thread pause ([&] {
        rig.player.transportSource.stop();
        stopped = true;
    });
    while (rig.player.transportSource.isPlaying())
        std::this_thread::yield();

    const auto fade = rig.render (512);
    for (int i = 0; i < 450 && ! stopped; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    EXPECT_TRUE (stopped.load()) << "stop() still waits after the block it waits for";
    pause.join();

    float early = 0.0f, late = 0.0f;
    for (size_t i = 0; i < 128; ++i)
        early = std::max (early, std::abs (fade[0][i]));
    for (size_t i = 300; i < 512; ++i)
        late = std::max (late, std::abs (fade[0][i]));
    EXPECT_GT (early, 0.1f) << "the file fades out";
    EXPECT_LT (late, 1.0e-6f) << "and is silent after the fade";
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

    // What the standalone window does when it opens and closes, many times over, while audio runs.
    for (int i = 0; i < 30; ++i)
    {
        auto player = std::make_unique<KelvoAudio::AudioPlayer>();
        h.processor.setPlayerSource (&player->transportSource);
        player->prepare (512, 48000.0);
        player->loadAudioFile (file);
        player->transportSource.start();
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
