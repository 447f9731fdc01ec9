#pragma once

#include "engine/PlaybackSource.h"
#include "player/PlaybackStream.h"

#include <atomic>
#include <memory>
#include <vector>

namespace KelvoAudio
{
    /**
        The player's transport as the processor sees it: plays, pauses, seeks and loops the current
        PlaybackStream with nothing but atomics between the message thread and the audio thread. A pause
        fades out within the next block. Neither side ever waits for the other.

        Member functions are for the message thread unless they say otherwise.
    */
    class FilePlayback : public kelvo::PlaybackSource
    {
    public:
        FilePlayback() = default;
        ~FilePlayback() override;

        /** Replaces the file (nullptr: none). Playback stops; the old stream is freed once the audio
            thread can no longer be using it (see collectGarbage). */
        void setStream (std::unique_ptr<PlaybackStream> stream);
        bool hasStream() const noexcept { return current != nullptr; }

        void play() noexcept;
        void pause() noexcept;
        /** Pauses and returns to the start. */
        void stop() noexcept;
        void setPosition (double seconds) noexcept;
        void setLooping (bool shouldLoop) noexcept { looping.store (shouldLoop); }

        /** False once the file has ended without Loop (the audio thread stops it). Any thread. */
        bool isPlaying() const noexcept { return playing.load(); }
        double getPosition() const noexcept;
        double getLengthInSeconds() const noexcept;

        /** The output rate to decode for until the audio thread says otherwise. */
        void setOutputRateHint (double rate) noexcept;

        /** Frees streams the audio thread has let go of. Call from a timer. */
        void collectGarbage();

        /** Counts the blocks the audio thread has asked for, playing or not. Any thread. */
        juce::uint64 getBlocksRendered() const noexcept { return blocksRendered.load(); }

        /** For tests and benchmarks: whether the current file is decoded ahead of the play position. */
        bool isDecodedAhead() const noexcept { return current == nullptr || current->isDecodedAhead(); }

        bool renderNextBlock (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                              double sampleRate) noexcept override;

        static constexpr int fadeSamples = 256;

    private:
        std::atomic<PlaybackStream*> active { nullptr };
        std::unique_ptr<PlaybackStream> current;
        struct Retired
        {
            std::unique_ptr<PlaybackStream> stream;
            juce::uint64 blocksAtRetirement;
        };
        std::vector<Retired> retired;

        std::atomic<bool> playing { false }, looping { false };
        std::atomic<bool> audioInside { false };
        std::atomic<juce::uint64> blocksRendered { 0 };
        double rateHint = 0.0;

        // Audio thread only.
        bool wasPlaying = false;
        PlaybackStream* lastStream = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilePlayback)
    };
} // namespace KelvoAudio
