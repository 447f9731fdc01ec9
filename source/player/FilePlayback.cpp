/*
 * The message thread owns the current stream and a list of retired ones, and the audio thread
 * reaches a stream only through the atomic active pointer. renderNextBlock marks each block with
 * audioInside and counts it in blocksRendered, and collectGarbage uses those two values to decide
 * when to free a retired stream. Transport calls set the playing and looping flags or seek the
 * stream, and the audio thread clears playing when a file ends without Loop.
 */
#include "player/FilePlayback.h"

namespace KelvoAudio
{
    FilePlayback::~FilePlayback()
    {
        // The owner detaches this source from the processor first; nothing renders any more.
        active.store (nullptr);
    }

    void FilePlayback::setStream (std::unique_ptr<PlaybackStream> stream)
    {
        playing.store (false);

        if (stream != nullptr && rateHint > 0.0)
            stream->setOutputRate (rateHint);

        // The new pointer is published before the old stream is retired, so a block that starts
        // after this can only load the new pointer.
        active.store (stream.get());

        if (current != nullptr)
            retired.push_back ({ std::move (current), blocksRendered.load() });

        current = std::move (stream);
        collectGarbage();
    }

    void FilePlayback::collectGarbage()
    {
        // A block that began before the swap has ended once the counter moved on (blocks run one at a
        // time), and none is running while audioInside is false.
        const auto inside = audioInside.load();
        const auto count = blocksRendered.load();

        // Example: a stream retired at count 10 while a block was inside is kept while the count
        // still reads 10, and is freed once it reads 11 or nothing is rendering.
        retired.erase (std::remove_if (retired.begin(), retired.end(),
                                       [&] (const Retired& r) { return ! inside || count != r.blocksAtRetirement; }),
                       retired.end());
    }

    void FilePlayback::play() noexcept
    {
        if (current != nullptr)
            playing.store (true);
    }

    void FilePlayback::pause() noexcept
    {
        playing.store (false);
    }

    void FilePlayback::stop() noexcept
    {
        playing.store (false);
        setPosition (0.0);
    }

    void FilePlayback::setPosition (double seconds) noexcept
    {
        if (current != nullptr)
            current->seek ((juce::int64) std::llround (juce::jmax (0.0, seconds) * current->getFileRate()));
    }

    double FilePlayback::getPosition() const noexcept
    {
        return current != nullptr ? current->getPosition() / current->getFileRate() : 0.0;
    }

    double FilePlayback::getLengthInSeconds() const noexcept
    {
        return current != nullptr ? (double) current->getLength() / current->getFileRate() : 0.0;
    }

    void FilePlayback::setOutputRateHint (double rate) noexcept
    {
        rateHint = rate;

        if (current != nullptr && rate > 0.0)
            current->setOutputRate (rate);
    }

    bool FilePlayback::renderNextBlock (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                        double sampleRate) noexcept
    {
        audioInside.store (true);
        auto* stream = active.load();
        auto rendered = false;
        numChannels = std::min (numChannels, buffer.getNumChannels());
        numSamples = std::min (numSamples, buffer.getNumSamples());

        if (stream != lastStream)
        {
            lastStream = stream;
            wasPlaying = false; // the old file cannot be faded: it may be gone
        }

        const auto play = playing.load();

        if (stream != nullptr && numChannels > 0 && (play || wasPlaying))
        {
            auto* const* out = buffer.getArrayOfWritePointers();
            // While pausing, one fade of at most fadeSamples frames is rendered, and with play
            // false the stream also leaves new seeks for the next call.
            const auto wanted = play ? numSamples : std::min (numSamples, (int) fadeSamples);
            const auto result = stream->render (out, numChannels, wanted, looping.load(), sampleRate, play);

            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::clear (out[ch] + result.frames, numSamples - result.frames);

            // Linear ramp: over 256 frames the gains run from 255/256 down to 0 on the last frame.
            if (! play)
                for (int ch = 0; ch < numChannels; ++ch)
                    for (int i = 0; i < result.frames; ++i)
                        out[ch][i] *= 1.0f - (float) (i + 1) / (float) result.frames;

            if (result.reachedEnd)
            {
                auto expected = true;
                playing.compare_exchange_strong (expected, false);
            }

            // Only a playing block that did not reach the end sets this, so a pause fades for
            // exactly one block.
            wasPlaying = play && ! result.reachedEnd;
            rendered = true;
        }
        else if (stream != nullptr)
        {
            stream->render (nullptr, 0, 0, false, sampleRate); // takes seeks and rate changes while stopped
            wasPlaying = false;
        }

        blocksRendered.fetch_add (1);
        audioInside.store (false);
        return rendered;
    }
} // namespace KelvoAudio
