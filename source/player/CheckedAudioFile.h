#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace KelvoAudio
{
    /** What the player accepts before it reads a file's audio. */
    struct AudioFileLimits
    {
        juce::int64 maxFileBytes = juce::int64 (1) << 30; // the whole file is kept in memory
        double maxSeconds = 3.0 * 60.0 * 60.0;
        int maxChannels = 8;
        double minSampleRate = 8000.0;
        double maxSampleRate = 384000.0;
    };

    /** Why a file was refused. */
    enum class LoadError
    {
        none,
        notAudio,
        damaged,
        tooLong,
        tooLarge,
        tooManyChannels,
        sampleRateOutOfRange,
        cancelled
    };

    /** The words the player shows for a refused file ("" for none and cancelled). */
    juce::String describe (LoadError error);

    /** Progress reports and cancelling for a load on a background thread; both may be null. */
    struct LoadControl
    {
        std::atomic<float>* progress = nullptr; // 0..1, written by the loading thread
        const std::atomic<bool>* cancel = nullptr; // set by any thread to give up soon
    };

    /**
        Checks for what JUCE's format readers let through, given a reader made for `file`: a WAV or AIFF
        sample size the readers cannot handle (they would loop without end), or an MP3 "stream" that is
        only a chance sync word in other bytes (the MP3 reader takes almost any data). Reads at most the
        file's ID3 tag and 76 kB after it. Any one thread at a time.
    */
    bool hasUsableLayout (const juce::AudioFormatReader& reader, const juce::File& file);

    /** The same checks on a file's first `headSize` bytes (for MP3: its ID3 tag and 76 kB after it). */
    bool hasUsableLayout (const juce::AudioFormatReader& reader, const void* head, size_t headSize, juce::int64 fileSize);

    /**
        One audio file, read into memory once and checked against AudioFileLimits. Its readers decode from
        that copy, so playback never touches the disk and a file that changes or vanishes after loading
        does not matter. The readers replace non-finite float samples by silence, and the length of a WAV,
        AIFF or MP3 file is capped to what its bytes hold (a file cut short plays what is there).

        The readers it makes can be used on any one thread each.
    */
    class CheckedAudioFile
    {
    public:
        /** Reads and checks the file; nullptr when it is missing, not a file, too large, unreadable, of no
            registered format, or outside the limits, with the reason in `error`. Never throws. Any one
            thread (the player loads on a background thread); `formats` must not change meanwhile. */
        static std::unique_ptr<CheckedAudioFile> open (juce::AudioFormatManager& formats, const juce::File& file,
                                                       const AudioFileLimits& limits = {}, LoadError* error = nullptr,
                                                       LoadControl control = {});

        /** A new reader over the file's bytes (nullptr only if memory runs out). Any thread. */
        std::unique_ptr<juce::AudioFormatReader> createReader() const;

        double getSampleRate() const noexcept { return sampleRate; }
        juce::int64 getLengthInSamples() const noexcept { return lengthInSamples; }
        int getNumChannels() const noexcept { return numChannels; }
        double getLengthInSeconds() const noexcept { return (double) lengthInSamples / sampleRate; }

        /** Identifies the file's contents for the thumbnail cache (path, size and modification time). */
        juce::int64 getHashCode() const noexcept { return hashCode; }

    private:
        CheckedAudioFile (juce::AudioFormatManager&, std::shared_ptr<const juce::MemoryBlock>);

        juce::AudioFormatManager& formats;
        std::shared_ptr<const juce::MemoryBlock> bytes;
        double sampleRate = 0.0;
        juce::int64 lengthInSamples = 0;
        int numChannels = 0;
        juce::int64 hashCode = 0;
    };
} // namespace KelvoAudio
