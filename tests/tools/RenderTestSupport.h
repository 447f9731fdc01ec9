/*
 * Shared helpers for the renderer tests. Each test gets its own emptied folder. The command-line
 * entry point runs in-process with that folder as its working folder, and its exit code and both
 * text streams are captured. WAV inputs are written as float32, and files are read back with their
 * rate, bit depth and float flag. The helpers also measure RMS level in dB and list a folder so a
 * test can compare it before and after a run. The usual order is makeTestFolder, then writing
 * inputs, then run, then readAudio, rmsDb or filesIn.
 */
#pragma once

#include "render/CommandLine.h"
#include "render/Renderer.h"
#include "render/TestSignal.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sstream>

namespace kelvo::render::testing
{
    /** A fresh, empty folder per test, under the build's test-output folder when it is known. */
    inline juce::File makeTestFolder()
    {
        // When this variable is empty or unset, the system temp folder is used instead.
        const auto base = juce::SystemStats::getEnvironmentVariable ("KELVO_TEST_OUTPUT", {});
        auto root = base.isNotEmpty() ? juce::File (base) : juce::File::getSpecialLocation (juce::File::tempDirectory);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // This must run inside a test body, where current_test_info is set. The folder is named
        // after suite and test, so tests never share a folder.
        auto folder = root.getChildFile ("render").getChildFile (juce::String (info->test_suite_name()) + "_" + info->name());
        // Deleting first removes anything an earlier run left behind, so filesIn snapshots start
        // from a folder holding only what this test creates.
        folder.deleteRecursively();
        folder.createDirectory();
        return folder;
    }

    struct RunResult
    {
        int exitCode = -1;
        std::string out, err;
    };

    /** Runs the tool in-process, as the command line would. */
    inline RunResult run (const juce::StringArray& args, const juce::File& folder, bool showProgress = false,
                          std::function<bool()> shouldStop = {})
    {
        std::ostringstream out, err;
        // Both streams go into string streams, so tests can search the exact text the tool would
        // print. showProgress and shouldStop are handed to the console unchanged.
        Console console { out, err, showProgress, std::move (shouldStop) };
        RunResult result;
        result.exitCode = runCommandLine (args, folder, console);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    struct WavContents
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        bool isFloat = false;
    };

    inline WavContents readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        WavContents contents;

        // The failure is recorded, but the caller still gets an empty buffer with sample rate 0,
        // so later checks fail instead of crashing.
        if (reader == nullptr)
        {
            ADD_FAILURE() << "cannot read " << file.getFullPathName();
            return contents;
        }

        // The whole file is read into one buffer sized from the reader's channel count and length.
        contents.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&contents.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        contents.sampleRate = reader->sampleRate;
        contents.bitsPerSample = (int) reader->bitsPerSample;
        contents.isFloat = reader->usesFloatingPointData;
        return contents;
    }

    inline void writeSignal (const juce::File& file, double sampleRate = 48000.0, double seconds = 1.0, int channels = 2)
    {
        // Written as float32 so the test signal keeps full precision on disk.
        const auto r = writeWavFile (file, makeTestSignal (sampleRate, seconds, channels), sampleRate, SampleFormat::float32);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    }

    /** A steady sine at the given level, for inputs whose level must not move. */
    inline void writeSine (const juce::File& file, float levelDb, double frequency, double seconds, int channels = 2,
                           double sampleRate = 48000.0)
    {
        // The length is truncated to whole samples. For example, 0.25 s at 44100 Hz gives 11025.
        juce::AudioBuffer<float> audio (channels, (int) (sampleRate * seconds));
        // For example, -12 dB gives a gain of about 0.251.
        const auto gain = juce::Decibels::decibelsToGain (levelDb);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, gain * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

        const auto r = writeWavFile (file, audio, sampleRate, SampleFormat::float32);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    }

    inline double rmsDb (const juce::AudioBuffer<float>& audio, int start)
    {
        double sum = 0.0;
        juce::int64 count = 0;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = start; i < audio.getNumSamples(); ++i, ++count)
                sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

        // This is the mean square over all channels from start to the end, in dB. A full-scale
        // sine has a mean square of 0.5, which gives about -3.01 dB. An empty range or pure
        // silence returns -200 instead of taking log10 of 0.
        return count > 0 && sum > 0.0 ? 10.0 * std::log10 (sum / (double) count) : -200.0;
    }

    /** Every file in the folder, hidden ones included: a failed render must leave no temporary file. */
    inline juce::StringArray filesIn (const juce::File& folder)
    {
        juce::StringArray names;

        // The listing is not recursive, and the wildcard matches every name, folders included.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        // Sorting with case kept makes two listings comparable whatever order the iterator
        // returns.
        names.sort (false);
        return names;
    }
} // namespace kelvo::render::testing
