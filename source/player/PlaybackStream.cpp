/*
 * Decodes ahead of playback through a single-producer, single-consumer ring: run fills slots and
 * advances writeCount, and render copies them out and advances readCount. Each block carries the
 * serial of the request it was decoded for. request packs a 24-bit serial and a 40-bit frame into
 * requestWord, run restarts whenever the serial changes, and render adopts the new serial and
 * drops blocks of other serials. When the file rate differs from the output rate, decodeBlock
 * resamples through per-channel staging buffers and Lagrange interpolators. At the file's end the
 * decoder goes on from frame 0 and marks that block endsPass.
 */
#include "player/PlaybackStream.h"

#include <cmath>
#include <cstring>

namespace KelvoAudio
{
    namespace
    {
        double usableRate (double rate) { return rate > 0.0 ? rate : 44100.0; }
    } // namespace

    // numSlots holds secondsAhead of output blocks, with at least 64: at 48000 Hz, 3 * 48000 / 512
    // = 281.25, so there are 282 slots, each blockFrames floats per channel.
    PlaybackStream::PlaybackStream (std::unique_ptr<juce::AudioFormatReader> r, juce::int64 len, double outputRate)
        : juce::Thread ("Player decoder"), reader (std::move (r)), length (std::max<juce::int64> (0, len)), fileRate (reader->sampleRate), numChannels (juce::jlimit (1, 8, (int) reader->numChannels)), numSlots (std::max (64, (int) std::ceil (secondsAhead * usableRate (outputRate) / blockFrames))), blocks ((size_t) numSlots), ring ((size_t) numChannels, std::vector<float> ((size_t) numSlots * blockFrames)), requestedRate (usableRate (outputRate)), interpolators ((size_t) numChannels)
    {
        // Room for one block's input at the largest step: the lowest output rate the processor takes.
        const auto stagingFrames = (size_t) std::ceil (blockFrames * std::max (1.0, fileRate / 8000.0)) + 64;
        // Example: a 96000 Hz file gives a largest step of 12, so 512 * 12 + 64 = 6208 frames per
        // channel.
        staging.assign ((size_t) numChannels, std::vector<float> (stagingFrames));
        startThread();
    }

    PlaybackStream::~PlaybackStream()
    {
        stopThread (4000);
    }

    juce::uint64 PlaybackStream::pack (juce::uint32 s, juce::int64 frame) noexcept
    {
        const auto mask = (juce::uint64 (1) << serialShift) - 1;
        // Example: serial 3 and frame 1000 give (3 << 40) | 1000. Serials wrap after 24 bits, and
        // negative frames become 0.
        return ((juce::uint64) (s & 0xffffffu) << serialShift) | ((juce::uint64) std::max<juce::int64> (0, frame) & mask);
    }

    void PlaybackStream::request (juce::int64 frame) noexcept
    {
        frame = juce::jlimit<juce::int64> (0, length, frame);
        auto word = requestWord.load();

        // On failure the weak exchange reloads word, so concurrent requests each get the next
        // serial in turn and the last one to succeed wins.
        while (! requestWord.compare_exchange_weak (word, pack (serialOf (word) + 1, frame)))
        {
        }
    }

    void PlaybackStream::seek (juce::int64 frame) noexcept
    {
        request (frame);
    }

    void PlaybackStream::setOutputRate (double rate) noexcept
    {
        rate = usableRate (rate);

        if (requestedRate.exchange (rate) != rate)
            request ((juce::int64) getPosition());
    }

    double PlaybackStream::getPosition() const noexcept
    {
        const auto word = requestWord.load();

        // A seek the audio thread has not taken yet is where the listener is about to be.
        if (serialOf (word) != heardSerial.load())
            return (double) frameOf (word);

        return heardPosition.load();
    }

    bool PlaybackStream::isDecodedAhead() const noexcept
    {
        const auto queued = writeCount.load() - readCount.load();
        // True when the decoder is working on the latest request and every slot holds a block not
        // yet read.
        return decodingSerial.load() == serialOf (requestWord.load()) && queued >= (juce::uint64) numSlots;
    }

    PlaybackStream::Rendered PlaybackStream::render (float* const* dest, int numDest, int numFrames, bool loop,
                                                     double outputRate, bool takeRequests) noexcept
    {
        Rendered result;
        auto r = readCount.load (std::memory_order_relaxed);

        // Blocks of older requests are skipped below as they come up; the decoder may already have
        // queued some for this one behind them.
        const auto adopt = [&] (juce::uint64 word) {
            audioSerial = serialOf (word);
            audioPosition = (double) frameOf (word);
            headOffset = 0;
            heardPosition.store (audioPosition);
            heardSerial.store (audioSerial);
        };

        const auto word = requestWord.load (std::memory_order_acquire);

        // With takeRequests false the old serial stays, so a fade-out keeps playing the blocks it
        // started with.
        if (takeRequests && serialOf (word) != audioSerial)
            adopt (word);

        if (takeRequests && outputRate > 0.0 && outputRate != requestedRate.load())
        {
            requestedRate.store (outputRate);
            // A new rate from the audio thread restarts decoding where the listener is, and this
            // block returns no frames.
            request ((juce::int64) audioPosition);
            return result;
        }

        // Runs once more after the last frame so that blocks of older requests are dropped even by an
        // empty call, making room for the decoder.
        for (;;)
        {
            if (r == writeCount.load (std::memory_order_acquire))
                break; // the decoder has not caught up: this block stays short

            const auto slot = (int) (r % (juce::uint64) numSlots);
            const auto block = blocks[(size_t) slot];

            if (block.serial != audioSerial)
            {
                // A block of another serial is either audio for a request posted since the check
                // above, which is adopted, or leftover from an older request, which is dropped.
                const auto latest = requestWord.load (std::memory_order_acquire);

                // During a fade the copy stops at the first block of another request instead of
                // playing on into new audio.
                if (! takeRequests)
                    break;

                if (serialOf (latest) == block.serial)
                {
                    adopt (latest); // a seek arrived during this block; its audio is already here
                    continue;
                }

                readCount.store (++r, std::memory_order_release);
                headOffset = 0;
                continue;
            }

            if (result.frames >= numFrames)
                break;

            // Example: headOffset 400 in a 512-frame block with 300 frames still wanted takes 112
            // frames, then moves to the next slot.
            const auto take = std::min (block.frames - headOffset, numFrames - result.frames);
            const auto from = (size_t) slot * blockFrames + (size_t) headOffset;

            if (numDest == 1 && numChannels > 1)
            {
                auto* out = dest[0] + result.frames;
                // The two channels a stereo output would play, at half level each.
                juce::FloatVectorOperations::copy (out, ring[0].data() + from, take);
                juce::FloatVectorOperations::add (out, ring[1].data() + from, take);
                juce::FloatVectorOperations::multiply (out, 0.5f, take);
            }
            else
            {
                for (int ch = 0; ch < numDest; ++ch)
                {
                    auto* out = dest[ch] + result.frames;

                    // A mono file fills every output channel from channel 0, and output channels
                    // beyond a multichannel file's count are silenced.
                    if (ch < numChannels || numChannels == 1)
                        juce::FloatVectorOperations::copy (out, ring[(size_t) std::min (ch, numChannels - 1)].data() + from, take);
                    else
                        juce::FloatVectorOperations::clear (out, take);
                }
            }

            headOffset += take;
            result.frames += take;
            // Position is in file frames: start 1000, step 0.5 and headOffset 100 give 1050.
            audioPosition = block.start + headOffset * block.step;

            if (headOffset >= block.frames)
            {
                // The release store tells the decoder that the slot may be overwritten.
                readCount.store (++r, std::memory_order_release);
                headOffset = 0;

                if (block.endsPass)
                {
                    // The decoder went on at the start of the file: the next blocks are its beginning.
                    audioPosition = 0.0;

                    if (! loop)
                    {
                        result.reachedEnd = true;
                        break;
                    }
                }
            }
        }

        heardPosition.store (audioPosition);
        return result;
    }

    //==============================================================================
    void PlaybackStream::run()
    {
        auto started = false;

        while (! threadShouldExit())
        {
            const auto word = requestWord.load (std::memory_order_acquire);

            // started forces a first restart even though the initial word's serial equals the
            // initial value of serial.
            if (! started || serialOf (word) != serial)
            {
                restart (word);
                started = true;
            }

            const auto w = writeCount.load (std::memory_order_relaxed);

            if (w - readCount.load (std::memory_order_acquire) >= (juce::uint64) numSlots)
            {
                // The audio thread never signals (that could lock): look again shortly.
                wait (3);
                continue;
            }

            const auto slot = (size_t) (w % (juce::uint64) numSlots);
            float* out[8] {};

            for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
                out[ch] = ring[ch].data() + slot * blockFrames;

            Block block;
            decodeBlock (block, out);
            blocks[slot] = block;
            // This is stored after the samples and the block header, so render's acquire load sees
            // both complete.
            writeCount.store (w + 1, std::memory_order_release);
        }
    }

    void PlaybackStream::restart (juce::uint64 word)
    {
        serial = serialOf (word);
        // Step is file frames per output frame: a 44100 Hz file for 48000 Hz output gives 0.91875.
        step = fileRate / requestedRate.load();
        const auto start = juce::jlimit<juce::int64> (0, length, frameOf (word));
        passStart = (double) start;
        producedInPass = 0;
        // Output frames left before the end: 441000 file frames from frame 0 at step 0.91875 give
        // 480000.
        framesLeftInPass = (juce::int64) std::ceil ((double) (length - start) / step);
        readPosition = start;
        stagingFill = 0;

        for (auto& i : interpolators)
            i.reset();

        decodingSerial.store (serial);
    }

    int PlaybackStream::fillStaging (int needed)
    {
        if (stagingFill >= needed)
            return stagingFill;

        const auto wanted = needed - stagingFill;
        // Clamped to the frames the file still holds, so reading never goes past length.
        const auto available = (int) std::min<juce::int64> (wanted, std::max<juce::int64> (0, length - readPosition));
        float* to[8] {};

        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
            to[ch] = staging[ch].data() + stagingFill;

        if (available > 0)
            reader->read (to, numChannels, readPosition, available);

        // Past the end the interpolator is fed silence to finish the pass.
        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
            std::fill (to[ch] + available, to[ch] + wanted, 0.0f);

        readPosition += available;
        stagingFill = needed;
        return stagingFill;
    }

    bool PlaybackStream::decodeBlock (Block& block, float* const* out)
    {
        const auto frames = (int) std::min<juce::int64> (blockFrames, framesLeftInPass);
        block.serial = serial;
        block.frames = frames;
        block.start = passStart + (double) producedInPass * step;
        block.step = step;

        if (step == 1.0)
        {
            if (frames > 0)
                reader->read (out, numChannels, readPosition, frames);

            readPosition += frames;
        }
        else if (frames > 0)
        {
            // This is the input for the block plus a margin: 512 frames at step 0.91875 need 471 +
            // 8 = 479 staged frames.
            fillStaging ((int) std::ceil (frames * step) + 8);
            auto used = 0;

            // Every channel resamples with the same step, and the input count of the last channel
            // is used to advance the staging buffers.
            for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
                used = interpolators[ch].process (step, staging[ch].data(), out[ch], frames, stagingFill, 0);

            used = std::min (used, stagingFill);

            for (auto& s : staging)
                std::memmove (s.data(), s.data() + used, (size_t) (stagingFill - used) * sizeof (float));

            stagingFill -= used;
        }

        producedInPass += frames;
        framesLeftInPass -= frames;

        // At the end of a pass, the next block starts the file again at frame 0 with fresh
        // interpolators, and this block carries endsPass.
        if (framesLeftInPass <= 0)
        {
            block.endsPass = true;
            passStart = 0.0;
            producedInPass = 0;
            framesLeftInPass = (juce::int64) std::ceil ((double) length / step);
            readPosition = 0;
            stagingFill = 0;

            for (auto& i : interpolators)
                i.reset();
        }

        return true;
    }
} // namespace KelvoAudio
