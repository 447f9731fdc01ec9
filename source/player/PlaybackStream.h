#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace KelvoAudio
{
    /**
        One loaded file, decoded ahead of the play position by a thread of its own into a lock-free ring of
        short blocks at the output rate, so that the audio thread only copies samples.

        Seeks are messages: a request word (a serial number and a frame) that the message thread or the
        audio thread replaces atomically. The decoder restarts at every new request; the audio thread skips
        ring blocks of older requests. The decoder always carries on from the end of the file to its start,
        so Loop is decided where the audio thread reaches the end.
    */
    class PlaybackStream : private juce::Thread
    {
    public:
        /** Starts decoding `reader` (which must yield `length` frames) for an output at `outputRate`.
            Any thread; the reader becomes the decoder thread's. */
        PlaybackStream (std::unique_ptr<juce::AudioFormatReader> reader, juce::int64 length, double outputRate);
        ~PlaybackStream() override;

        /** Moves the play position; the latest request wins. Any thread, lock-free. */
        void seek (juce::int64 frame) noexcept;

        /** Decodes for another output rate from the current position on. Any thread, lock-free. */
        void setOutputRate (double rate) noexcept;

        /** The position the listener is at (or a seek not yet heard), in frames of the file. Any thread. */
        double getPosition() const noexcept;

        juce::int64 getLength() const noexcept { return length; }
        double getFileRate() const noexcept { return fileRate; }
        int getNumChannels() const noexcept { return numChannels; }

        struct Rendered
        {
            int frames = 0; // written from the start of the block; the rest is left alone
            bool reachedEnd = false; // the file ended within the block (only without Loop)
        };

        /** Copies up to `numFrames` decoded frames to `dest` (numDest channels; a mono output gets the
            mean of the file's first two channels, a mono file goes to every channel). Without `loop` it stops at the
            end of the file and goes back to its start. With `takeRequests` false, seeks and rate changes
            wait for the next call (a fade-out ends the audio it began with). Audio thread only: copies,
            never waits. */
        Rendered render (float* const* dest, int numDest, int numFrames, bool loop, double outputRate,
                         bool takeRequests = true) noexcept;

        /** Whether the ring is full of audio for the latest seek (or holds the whole rest of it). For
            tests and benchmarks, which render faster than real time. Any thread. */
        bool isDecodedAhead() const noexcept;

        static constexpr int blockFrames = 512;
        static constexpr double secondsAhead = 3.0;

    private:
        struct Block
        {
            juce::uint32 serial = 0;
            int frames = 0;
            double start = 0.0; // in file frames
            double step = 1.0; // file frames per output frame
            bool endsPass = false;
        };

        static constexpr int serialShift = 40;
        static juce::uint64 pack (juce::uint32 serial, juce::int64 frame) noexcept;
        static juce::uint32 serialOf (juce::uint64 word) noexcept { return (juce::uint32) (word >> serialShift); }
        static juce::int64 frameOf (juce::uint64 word) noexcept { return (juce::int64) (word & ((juce::uint64 (1) << serialShift) - 1)); }
        void request (juce::int64 frame) noexcept;

        void run() override;
        void restart (juce::uint64 word);
        bool decodeBlock (Block& block, float* const* out);
        int fillStaging (int needed);

        std::unique_ptr<juce::AudioFormatReader> reader;
        const juce::int64 length;
        const double fileRate;
        const int numChannels;
        const int numSlots;

        std::vector<Block> blocks;
        std::vector<std::vector<float>> ring; // per channel, numSlots * blockFrames
        std::atomic<juce::uint64> writeCount { 0 }, readCount { 0 };

        std::atomic<juce::uint64> requestWord { 0 };
        std::atomic<double> requestedRate;
        std::atomic<juce::uint32> heardSerial { 0 };
        std::atomic<double> heardPosition { 0.0 };
        std::atomic<juce::uint32> decodingSerial { 0xffffffffu };
        std::atomic<bool> passFullyQueued { false };

        // Decoder thread only.
        juce::uint32 serial = 0;
        double step = 1.0;
        double passStart = 0.0;
        juce::int64 framesLeftInPass = 0, producedInPass = 0, readPosition = 0;
        std::vector<std::vector<float>> staging;
        int stagingFill = 0;
        std::vector<juce::LagrangeInterpolator> interpolators;

        // Audio thread only.
        juce::uint32 audioSerial = 0;
        int headOffset = 0;
        double audioPosition = 0.0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackStream)
    };
} // namespace KelvoAudio
