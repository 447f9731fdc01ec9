// The standalone player's loading. "player_load_60min_wav": the message thread's longest stall (the
// longest gap between two calls of a 1 ms timer) while a 60-minute 48 kHz stereo WAV, made here, loads until
// it is ready to play. "player_decode_<format>": one minute of 44.1 kHz stereo noise, encoded here with
// sox, flac, oggenc and lame, read and checked as the loader does, then decoded by the player's decoder
// thread for a 48 kHz output as fast as the ring is drained: decoded seconds of audio per second.
#include "player/AudioPlayer.h"
#include "player/CheckedAudioFile.h"
#include "player/PlaybackStream.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Fixtures made here stay in this folder between runs, so longWav and decodeThroughput only
    // make a file when it is missing or too short.
    juce::File benchFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-player-bench");
        folder.createDirectory();
        return folder;
    }

    // True only if the process starts, finishes within 600 s and exits with 0. Its output is read
    // to the end and thrown away by the comma operator, so only the wait's result counts.
    bool run (const juce::StringArray& command)
    {
        juce::ChildProcess p;
        return p.start (command) && (p.readAllProcessOutput(), p.waitForProcessToFinish (600000)) && p.getExitCode() == 0;
    }

    /** A 60-minute 48 kHz 16-bit stereo WAV of a quiet tone (691 MB), written once. */
    juce::File longWav()
    {
        const auto file = benchFolder().getChildFile ("sixty minutes.wav");
        constexpr int rate = 48000;
        constexpr juce::int64 frames = (juce::int64) rate * 3600;

        // 48000 × 3600 = 172,800,000 frames of 4 bytes (two 16-bit channels) is 691,200,000 bytes.
        // A complete file has a header on top of that and is reused. A shorter one is left from an
        // interrupted write and is made again.
        if (file.getSize() > frames * 4)
            return file;

        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
        juce::AudioBuffer<float> chunk (2, rate);

        // One second of tone, written 3600 times. At 0.05 rad per sample the left channel is near
        // 382 Hz and the right twice that, so each second starts at the same phase.
        for (int i = 0; i < rate; ++i)
            for (int ch = 0; ch < 2; ++ch)
                chunk.setSample (ch, i, 0.25f * std::sin (0.05f * (float) i * (float) (ch + 1)));

        for (int s = 0; s < 3600; ++s)
            writer->writeFromAudioSampleBuffer (chunk, 0, rate);

        // Destroying the writer finishes the WAV before the file is returned and read.
        writer.reset();
        return file;
    }

    void loadStall (benchmark::State& state)
    {
        const auto file = longWav();

        for (auto _ : state)
        {
            // A new player each iteration, so no decoded audio or thumbnail carries over.
            KelvoAudio::AudioPlayer player;
            player.setOutputRate (48000.0);
            player.setSize (900, 100);

            // Turns of the message loop, timed by a 1 ms timer: its longest gap is the longest stall.
            struct StallMeter : juce::Timer
            {
                Clock::duration longest = Clock::duration::zero();
                Clock::time_point last = Clock::now();

                void timerCallback() override
                {
                    const auto now = Clock::now();
                    longest = std::max (longest, now - last);
                    last = now;
                }
            } meter;

            // The 20 ms of dispatching before the load lets the timer start ticking. The gap
            // measured then reflects the load, not the setup before it. load_s includes these 20
            // ms.
            const auto start = Clock::now();
            meter.startTimer (1);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            player.loadAudioFile (file);

            // The message loop keeps turning while the file loads and decodes ahead, so any stall
            // the loading puts on it shows in the meter.
            while (player.isLoading() || ! player.getPlayback().isDecodedAhead())
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (33);
            }

            const auto loaded = Clock::now();
            // 330 ms more after loading still count towards the longest stall but not towards
            // load_s.
            for (int i = 0; i < 10; ++i) // the thumbnail starts
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (33);
            }
            meter.stopTimer();
            const auto longest = meter.longest;
            state.counters["longest_stall_ms"] = std::chrono::duration<double, std::milli> (longest).count();
            state.counters["load_s"] = std::chrono::duration<double> (loaded - start).count();
        }
    }

    void decodeThroughput (benchmark::State& state, const char* extension)
    {
        const auto folder = benchFolder();
        const auto wav = folder.getChildFile ("minute.wav");
        const auto file = folder.getChildFile (juce::String ("minute.") + extension);

        // Sixty seconds of 44.1 kHz 16-bit stereo pink noise at half volume. If sox is missing
        // this fails quietly; open then returns null and the benchmark is skipped with an error.
        if (! wav.existsAsFile())
            run ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "60", "pinknoise", "vol", "0.5" });

        if (! file.existsAsFile())
        {
            const auto in = wav.getFullPathName(), out = file.getFullPathName();
            const juce::String ext (extension);

            // "wav" needs no branch here: its file is the sox output itself.
            if (ext == "aiff")
                run ({ "sox", in, out });
            else if (ext == "flac")
                run ({ "flac", "--silent", "-o", out, in });
            else if (ext == "ogg")
                run ({ "oggenc", "--quiet", "-q", "6", "-o", out, in });
            else if (ext == "mp3")
                run ({ "lame", "--quiet", "-b", "256", in, out });
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::AudioBuffer<float> block (2, 4096);

        for (auto _ : state)
        {
            const auto start = Clock::now();
            // Timed from here, so open_s is the loader's read and check and loader_s_per_s
            // includes it.
            auto checked = KelvoAudio::CheckedAudioFile::open (formats, file);

            if (checked == nullptr)
            {
                state.SkipWithError ("the fixture could not be made (sox, flac, oggenc, lame)");
                return;
            }

            const auto opened = Clock::now();
            KelvoAudio::PlaybackStream stream (checked->createReader(), checked->getLengthInSamples(), 48000.0);
            auto* const* out = block.getArrayOfWritePointers();
            juce::int64 frames = 0;

            for (;;)
            {
                // No frames means the ring is empty for now. Yielding lets the decoder thread
                // refill it instead of spinning against it.
                const auto r = stream.render (out, 2, 4096, false, 48000.0);
                frames += r.frames;

                if (r.reachedEnd)
                    break;

                if (r.frames == 0)
                    std::this_thread::yield();
            }

            const auto done = Clock::now();
            // The 60 s source at 44.1 kHz gives about 2,880,000 frames at 48 kHz, so seconds is
            // about 60. Decoded in 0.5 s, that is a decoded_s_per_s of 120.
            const auto seconds = (double) frames / 48000.0;
            state.counters["open_s"] = std::chrono::duration<double> (opened - start).count();
            state.counters["decoded_s_per_s"] = seconds / std::chrono::duration<double> (done - opened).count();
            state.counters["loader_s_per_s"] = seconds / std::chrono::duration<double> (done - start).count();
        }
    }
} // namespace

// One iteration for the hour-long load; each decoder format is averaged over three.
BENCHMARK (loadStall)->Name ("player_load_60min_wav")->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeThroughput, wav, "wav")->Name ("player_decode_wav")->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeThroughput, aiff, "aiff")->Name ("player_decode_aiff")->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeThroughput, flac, "flac")->Name ("player_decode_flac")->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeThroughput, ogg, "ogg")->Name ("player_decode_ogg")->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeThroughput, mp3, "mp3")->Name ("player_decode_mp3")->Iterations (3)->Unit (benchmark::kMillisecond);
