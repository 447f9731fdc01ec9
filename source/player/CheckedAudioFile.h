#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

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
        does not matter. The readers replace non-finite float samples by silence, and the length of a WAV
        or AIFF file is capped to what its bytes can hold (a file cut short plays what is there).

        open() runs on the message thread; the readers it makes can then be used on any one thread each.
    */
    class CheckedAudioFile
    {
    public:
        /** Reads and checks the file; nullptr when it is missing, not a file, too large, unreadable, of no
            registered format, or outside the limits. Never throws. Message thread. */
        static std::unique_ptr<CheckedAudioFile> open (juce::AudioFormatManager& formats, const juce::File& file,
                                                       const AudioFileLimits& limits = {});

        /** A new reader over the file's bytes (nullptr only if memory runs out). Message thread. */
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
