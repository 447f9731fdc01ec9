#pragma once

#include "player/CheckedAudioFile.h"
#include "player/PlaybackStream.h"

#include <atomic>
#include <memory>

namespace KelvoAudio
{
    /**
        Loads one file on a thread of its own: reads and checks it (CheckedAudioFile), then starts its
        decoder so that the first seconds are ready when the message thread takes the result. Deleting the
        job cancels it (the read stops within one 4 MB chunk).

        Message thread, except where a function says otherwise.
    */
    class FileLoadJob : private juce::Thread
    {
    public:
        FileLoadJob (juce::AudioFormatManager& formats, const juce::File& file, double outputRate);
        ~FileLoadJob() override;

        const juce::File& getFile() const noexcept { return file; }

        /** 0..1. Any thread. */
        float getProgress() const noexcept { return progress.load(); }

        /** True once the result is ready to take. Any thread. */
        bool isDone() const noexcept { return done.load(); }

        struct Result
        {
            std::unique_ptr<PlaybackStream> stream; // null when the file was refused
            std::unique_ptr<juce::AudioFormatReader> overviewReader;
            juce::int64 hashCode = 0;
            LoadError error = LoadError::none;
        };

        /** The result, once isDone(); takes it out of the job. */
        Result takeResult();

    private:
        void run() override;

        juce::AudioFormatManager& formats;
        const juce::File file;
        const double outputRate;
        std::atomic<float> progress { 0.0f };
        std::atomic<bool> cancel { false }, done { false };
        Result result; // the loading thread's until done is set

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileLoadJob)
    };
} // namespace KelvoAudio
