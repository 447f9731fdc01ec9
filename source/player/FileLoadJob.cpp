/*
 * Runs one load on a background thread started by the constructor. run opens and checks the file,
 * gives one reader to a new PlaybackStream, keeps a second reader for the overview, and then sets
 * done. The message thread polls isDone and calls takeResult once, and destruction cancels the job
 * and waits for run.
 */
#include "player/FileLoadJob.h"

namespace KelvoAudio
{
    FileLoadJob::FileLoadJob (juce::AudioFormatManager& f, const juce::File& fileToLoad, double rate)
        : juce::Thread ("Player loader"), formats (f), file (fileToLoad), outputRate (rate)
    {
        startThread();
    }

    FileLoadJob::~FileLoadJob()
    {
        // This is set before stopThread so the open, which watches this flag, can return early
        // instead of running into the timeout.
        cancel.store (true);
        stopThread (10000);
    }

    FileLoadJob::Result FileLoadJob::takeResult()
    {
        jassert (isDone());
        return std::move (result);
    }

    void FileLoadJob::run()
    {
        try
        {
            LoadError error = LoadError::none;
            const auto checked = CheckedAudioFile::open (formats, file, {}, &error, { &progress, &cancel });

            if (checked != nullptr)
            {
                auto playbackReader = checked->createReader();
                auto overviewReader = checked->createReader();

                if (playbackReader != nullptr && overviewReader != nullptr && ! cancel.load())
                {
                    result.stream = std::make_unique<PlaybackStream> (std::move (playbackReader), checked->getLengthInSamples(), outputRate);
                    result.overviewReader = std::move (overviewReader);
                    result.hashCode = checked->getHashCode();
                }
                else
                {
                    // A missing reader is reported as tooLarge unless cancel was set.
                    error = cancel.load() ? LoadError::cancelled : LoadError::tooLarge;
                }
            }

            result.error = error;
        }
        catch (const std::bad_alloc&)
        {
            result = {};
            result.error = LoadError::tooLarge;
        }

        done.store (true);
    }
} // namespace KelvoAudio
