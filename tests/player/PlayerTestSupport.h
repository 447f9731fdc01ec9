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

    /** Runs a command-line encoder (Debian packages sox, lame, flac, vorbis-tools). */
    inline void runTool (const juce::StringArray& command)
    {
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (command)) << "the player tests need " << command[0] << " (tools/apt-packages.txt)";
        const auto output = tool.readAllProcessOutput();
        tool.waitForProcessToFinish (120000);
        ASSERT_EQ (tool.getExitCode(), 0u) << command.joinIntoString (" ") << "\n" << output;
    }

    /** Encodes a WAV file with Debian's lame encoder (package "lame"). */
    inline void encodeMp3 (const juce::File& wav, const juce::File& mp3)
    {
        runTool ({ "lame", "--quiet", "-b", "256", wav.getFullPathName(), mp3.getFullPathName() });
        ASSERT_TRUE (mp3.existsAsFile());
    }

    /** The formats the player offers, as their own encoders write them. */
    enum class Format
    {
        wav,
        aiff,
        flac,
        ogg,
        mp3
    };

    inline const char* extensionOf (Format f)
    {
        switch (f)
        {
            case Format::wav: return "wav";
            case Format::aiff: return "aiff";
            case Format::flac: return "flac";
            case Format::ogg: return "ogg";
            case Format::mp3: return "mp3";
        }

        return "";
    }

    constexpr Format allFormats[] { Format::wav, Format::aiff, Format::flac, Format::ogg, Format::mp3 };

    /** Writes `audio` as a 16-bit WAV and converts it with sox, flac, oggenc or lame. */
    inline juce::File encode (Format format, const juce::File& folder, const juce::String& name,
                              const juce::AudioBuffer<float>& audio, double rate)
    {
        const auto wav = folder.getChildFile (name + ".wav");
        writeWav (wav, audio, rate, 16);
        const auto out = folder.getChildFile (name + "." + extensionOf (format));
        const auto in = wav.getFullPathName(), to = out.getFullPathName();

        switch (format)
        {
            case Format::wav: break;
            case Format::aiff: runTool ({ "sox", in, to }); break;
            case Format::flac: runTool ({ "flac", "--silent", "--force", "-o", to, in }); break;
            case Format::ogg: runTool ({ "oggenc", "--quiet", "-q", "8", "-o", to, in }); break;
            case Format::mp3: encodeMp3 (wav, out); break;
        }

        return out;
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

    /** The labels of the player, in order: the file's name, the message beside it, the time. */
    inline juce::Label& label (juce::Component& player, int index)
    {
        std::vector<juce::Label*> labels;

        for (auto* c : player.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c))
                labels.push_back (l);

        EXPECT_EQ (labels.size(), 3u);
        return *labels.at ((size_t) index);
    }

    /** Clicks a button as the user does (ignored while it is disabled). */
    inline void click (juce::Button& b)
    {
        b.triggerClick();
        pump (5);
    }

    /** Waits (pumping messages) until the player has finished loading; false on a time-out. */
    inline bool waitForLoad (KelvoAudio::AudioPlayer& player)
    {
        for (int i = 0; i < 3000 && player.isLoading(); ++i)
            pump (5);

        return ! player.isLoading();
    }

    /** A player attached to a real processor the way the standalone window attaches it. Blocks are
        rendered on this thread by render(), or on an audio thread of their own inside whileAudioRuns().
        The audio device counts as present (tests render when they like). */
    struct PlayerRig
    {
        explicit PlayerRig (double rate = 48000.0, const KelvoAudio::AudioPlayerTheme& theme = {}, int channels = 2)
            : harness (channels), player (theme)
        {
            harness.set (kelvo::ids::dryWetPct, 0.0f);
            harness.prepare (rate, 512);
            harness.processor.setPlayerSource (&player.getSource());
            player.setOutputRate (rate);
            player.setSize (700, 100);
            player.hasAudioOutput = [] { return true; };
        }

        ~PlayerRig() { harness.processor.setPlayerSource (nullptr); }

        /** Loads a file as the user does and waits until it is loaded and decoded ahead. */
        void load (const juce::File& file)
        {
            player.loadAudioFile (file);
            ASSERT_TRUE (waitForLoad (player));
            settle();
        }

        /** What a running device gives the player between two blocks: the audio thread takes pending
            seeks (an empty block), then the decoder fills its ring. Real time would allow for that. */
        void settle()
        {
            juce::AudioBuffer<float> empty (harness.numChannels, 0);
            juce::MidiBuffer midi;
            harness.processor.processBlock (empty, midi);

            for (int i = 0; i < 5000 && ! player.getPlayback().isDecodedAhead(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            ASSERT_TRUE (player.getPlayback().isDecodedAhead());
        }

        /** Processes `samples` of silent live input and returns the output. */
        std::vector<std::vector<float>> render (int samples)
        {
            return harness.run (ProcessorHarness::constant (0.0f, samples, harness.numChannels));
        }

        /** Runs `action` on this (message) thread while an audio thread keeps processing blocks. */
        template <typename Action>
        void whileAudioRuns (Action&& action)
        {
            std::atomic<bool> running { true };
            std::thread audio ([&] {
                juce::AudioBuffer<float> buffer (harness.numChannels, 512);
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
        juce::Label& messageLabel() { return label (player, 1); }
        juce::Label& timeLabel() { return label (player, 2); }
        KelvoAudio::WaveformDisplay& waveform() { return child<KelvoAudio::WaveformDisplay> (player); }

        bool isPlayingText()
        {
            for (auto* c : player.getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (c))
                    if (b->getButtonText() == "Pause")
                        return true;
            return false;
        }

        double position() { return player.getPlayback().getPosition(); }

        ProcessorHarness harness;
        KelvoAudio::AudioPlayer player;
    };
} // namespace playertest
