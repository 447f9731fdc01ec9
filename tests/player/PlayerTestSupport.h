#pragma once

#include "ProcessorHarness.h"
#include "engine/ParameterIds.h"
#include "player/AudioPlayer.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace playertest
{
    /** A fresh, empty folder per test, under the build's test-output folder when it is known. */
    inline juce::File makeTestFolder()
    {
        const auto base = juce::SystemStats::getEnvironmentVariable ("KELVO_TEST_OUTPUT", {});
        auto root = base.isNotEmpty() ? juce::File (base) : juce::File::getSpecialLocation (juce::File::tempDirectory);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        auto folder = root.getChildFile ("player").getChildFile (juce::String (info->test_suite_name()) + "_" + info->name());
        folder.deleteRecursively();
        folder.createDirectory();
        return folder;
    }

    /** Two different tones, one per channel (a mono signal has the first), each with a slow swell so
        that the waveform has a shape. */
    inline juce::AudioBuffer<float> makeSignal (double rate, double seconds, int channels)
    {
        juce::AudioBuffer<float> audio (channels, (int) std::lround (rate * seconds));

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const auto t = i / rate;
                const auto swell = 0.35 + 0.25 * std::sin (juce::MathConstants<double>::twoPi * 0.5 * t);
                audio.setSample (ch, i, (float) (swell * std::sin (juce::MathConstants<double>::twoPi * (ch == 0 ? 441.0 : 662.0) * t)));
            }

        return audio;
    }

    inline void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                            double rate, int bits, int quality = 0)
    {
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> out (new juce::FileOutputStream (file));
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (out.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, quality));
        ASSERT_NE (writer, nullptr) << format.getFormatName() << " cannot write " << bits << " bits at " << rate;
        out.release(); // now the writer's
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 24)
    {
        juce::WavAudioFormat wav;
        writeAudio (wav, file, audio, rate, bits);
    }

    /** Encodes a WAV file with Debian's lame encoder (package "lame"). */
    inline void encodeMp3 (const juce::File& wav, const juce::File& mp3)
    {
        juce::ChildProcess lame;
        ASSERT_TRUE (lame.start (juce::StringArray { "lame", "--quiet", "-b", "256", wav.getFullPathName(), mp3.getFullPathName() }))
            << "the MP3 tests need the lame encoder (apt-get install lame)";
        lame.waitForProcessToFinish (60000);
        ASSERT_EQ (lame.getExitCode(), 0u) << lame.readAllProcessOutput();
        ASSERT_TRUE (mp3.existsAsFile());
    }

    inline void pump (int milliseconds = 20)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** A child component of the given type, found by its text (button text or label text). */
    template <typename T>
    T& child (juce::Component& parent, const juce::String& text = {})
    {
        for (auto* c : parent.getChildren())
            if (auto* t = dynamic_cast<T*> (c))
            {
                if constexpr (std::is_base_of_v<juce::Button, T>)
                {
                    if (text.isEmpty() || t->getButtonText() == text)
                        return *t;
                }
                else
                {
                    return *t;
                }
            }

        ADD_FAILURE() << "no child " << text;
        throw std::runtime_error ("missing child");
    }

    /** The two labels of the player, left to right: the file label and the time label. */
    inline juce::Label& label (juce::Component& player, int index)
    {
        std::vector<juce::Label*> labels;

        for (auto* c : player.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c))
                labels.push_back (l);

        EXPECT_EQ (labels.size(), 2u);
        return *labels.at ((size_t) index);
    }

    /** Clicks a button as the user does (ignored while it is disabled). */
    inline void click (juce::Button& b)
    {
        b.triggerClick();
        pump (5);
    }

    /** A player attached to a real processor the way the standalone window attaches it. Blocks are
        rendered on this thread by render(), or on an audio thread of their own inside whileAudioRuns(). */
    struct PlayerRig
    {
        explicit PlayerRig (double rate = 48000.0, const KelvoAudio::AudioPlayerTheme& theme = {})
            : player (theme)
        {
            harness.set (kelvo::ids::dryWetPct, 0.0f);
            harness.prepare (rate, 512);
            harness.processor.setPlayerSource (&player.transportSource);
            player.prepare (512, rate);
            player.setSize (700, 100);
        }

        ~PlayerRig() { harness.processor.setPlayerSource (nullptr); }

        /** Processes `samples` of silent live input and returns the output. */
        std::vector<std::vector<float>> render (int samples)
        {
            return harness.run (ProcessorHarness::constant (0.0f, samples));
        }

        /** Runs `action` on this (message) thread while an audio thread keeps processing blocks. */
        template <typename Action>
        void whileAudioRuns (Action&& action)
        {
            std::atomic<bool> running { true };
            std::thread audio ([&] {
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;
                while (running.load())
                {
                    buffer.clear();
                    harness.processor.processBlock (buffer, midi);
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
            action();
            running = false;
            audio.join();
        }

        juce::TextButton& loadButton() { return child<juce::TextButton> (player, "Load"); }
        juce::TextButton& playButton() { return child<juce::TextButton> (player, isPlayingText() ? "Pause" : "Play"); }
        juce::TextButton& stopButton() { return child<juce::TextButton> (player, "Stop"); }
        juce::ToggleButton& loopButton() { return child<juce::ToggleButton> (player); }
        juce::Label& fileLabel() { return label (player, 0); }
        juce::Label& timeLabel() { return label (player, 1); }
        KelvoAudio::WaveformDisplay& waveform() { return child<KelvoAudio::WaveformDisplay> (player); }

        bool isPlayingText()
        {
            for (auto* c : player.getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (c))
                    if (b->getButtonText() == "Pause")
                        return true;
            return false;
        }

        double position() const { return player.transportSource.getCurrentPosition(); }

        ProcessorHarness harness;
        KelvoAudio::AudioPlayer player;
    };
} // namespace playertest
