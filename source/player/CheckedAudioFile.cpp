/*
 * Loads an audio file whole into one shared memory block, checks it, and then hands out readers
 * that decode from that block. open reads the bytes while polling for cancel and storing progress,
 * asks the format manager for a reader, and checks the sample layout, channel count and sample
 * rate. It then recomputes the length from the bytes themselves: from the data chunk for WAV/AIFF,
 * the chain of frames for MP3, and the last frame header for FLAC. createReader later wraps a
 * fresh format reader in GuardedReader, which keeps reads within that checked length and zeroes
 * non-finite float samples. Every stream holds the block through SharedBytesStream, so the bytes
 * outlive the CheckedAudioFile for as long as a stream needs them.
 */
#include "player/CheckedAudioFile.h"

#include <cmath>
#include <cstring>

namespace KelvoAudio
{
    namespace
    {
        /** Reads from the shared copy of a file and keeps it alive while the stream exists. */
        class SharedBytesStream : public juce::MemoryInputStream
        {
        public:
            // The false asks MemoryInputStream not to copy the data, so the stream points into the
            // block. The base is built from b before keep takes it over, because bases are
            // initialised before members.
            explicit SharedBytesStream (std::shared_ptr<const juce::MemoryBlock> b)
                : juce::MemoryInputStream (b->getData(), b->getSize(), false), keep (std::move (b))
            {
            }

        private:
            std::shared_ptr<const juce::MemoryBlock> keep;
        };

        /** Wraps a format's reader: reads stop at the checked length, and non-finite float samples
            become silence. Allocates nothing while reading. */
        class GuardedReader : public juce::AudioFormatReader
        {
        public:
            // The base gets no stream, and every read goes to inner. The reader reports the
            // format's own properties, but the length it reports is the checked one passed in, not
            // inner's.
            GuardedReader (std::unique_ptr<juce::AudioFormatReader> r, juce::int64 length)
                : juce::AudioFormatReader (nullptr, r->getFormatName()), inner (std::move (r))
            {
                sampleRate = inner->sampleRate;
                bitsPerSample = inner->bitsPerSample;
                lengthInSamples = length;
                numChannels = inner->numChannels;
                usesFloatingPointData = inner->usesFloatingPointData;
            }

            bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples) override
            {
                // This JUCE helper zeroes the part of the request past lengthInSamples and shrinks
                // numSamples by reference. For example, with a length of 1000, a start of 990 and
                // a request for 20 samples, the last 10 are cleared and numSamples becomes 10.
                clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                                   startSampleInFile, numSamples, lengthInSamples);

                // A start at or past the end leaves nothing to read, and the helper has already
                // silenced the buffer.
                if (numSamples <= 0)
                    return true;

                const auto ok = inner->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer,
                                                    startSampleInFile, numSamples);

                // Only float data can hold NaN or infinity, and in that case the int* channels
                // really hold floats, hence the cast. A null channel is one the caller did not ask
                // for.
                if (usesFloatingPointData)
                    for (int ch = 0; ch < numDestChannels; ++ch)
                        if (destChannels[ch] != nullptr)
                            for (auto *s = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer,
                                      *end = s + numSamples;
                                 s != end; ++s)
                                if (! std::isfinite (*s))
                                    *s = 0.0f;

                // Returns inner's result; the cleaning above runs even when the read failed.
                return ok;
            }

        private:
            std::unique_ptr<juce::AudioFormatReader> inner;
        };

        // Each call builds its own stream over the shared block, so no two readers share a read
        // position.
        std::unique_ptr<juce::AudioFormatReader> createFormatReader (juce::AudioFormatManager& formats,
                                                                     std::shared_ptr<const juce::MemoryBlock> bytes)
        {
            return std::unique_ptr<juce::AudioFormatReader> (
                formats.createReaderFor (std::make_unique<SharedBytesStream> (std::move (bytes))));
        }

        //==============================================================================
        // Container checks on the raw bytes, for what the format readers let through: an MPEG decoder
        // takes a single chance sync word in random bytes for a stream, and WAV/AIFF headers may claim
        // more frames than the file holds.

        // The length of the MPEG audio frame whose header starts at p (0 if it is no valid header);
        // `signature` receives the fields that stay the same from frame to frame.
        int mpegFrameLength (const juce::uint8* p, int& signature)
        {
            // Requires the frame sync: 0xff followed by the top three bits of the next byte set.
            if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
                return 0;

            const auto version = (p[1] >> 3) & 3; // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
            const auto layer = (p[1] >> 1) & 3; // 3: I, 2: II, 1: III
            const auto bitrateIndex = (p[2] >> 4) & 15;
            const auto rateIndex = (p[2] >> 2) & 3;
            const auto padding = (p[2] >> 1) & 1;

            // None of these values yields a usable length: bitrate index 0 maps to a zero bitrate,
            // index 15 lies past the table's 15 columns, and rate index 3 lies past the three
            // rates.
            if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
                return 0;

            static constexpr short bitrates[5][15] {
                { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 }, // MPEG 1, layer I
                { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 }, // MPEG 1, layer II
                { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 }, // MPEG 1, layer III
                { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 }, // MPEG 2/2.5, layer I
                { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 }, // MPEG 2/2.5, layers II, III
            };
            static constexpr int rates[3] { 44100, 48000, 32000 };

            const auto isMpeg1 = version == 3;
            const auto table = isMpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
            const auto bitrate = bitrates[table][bitrateIndex] * 1000;
            // MPEG 2 halves the base rate and 2.5 quarters it, so rate index 0 gives 44100, 22050
            // or 11025.
            const auto rate = rates[rateIndex] >> (isMpeg1 ? 0 : (version == 2 ? 1 : 2));
            // Bitrate and padding may change from frame to frame, so they are left out. The
            // signature ties a chain of frames to one version, layer and rate.
            signature = (version << 4) | (layer << 2) | rateIndex;

            if (layer == 3)
                return (12 * bitrate / rate + padding) * 4;

            // For example, MPEG 1 layer III at 128 kbps and 44100 Hz without padding gives 144 *
            // 128000 / 44100 = 417 bytes. MPEG 2/2.5 layer III uses 72 instead of 144.
            return (layer == 1 && ! isMpeg1 ? 72 : 144) * bitrate / rate + padding;
        }

        /** The size of an ID3v2 tag, header and footer included (the bytes start with "ID3"). */
        size_t id3TagSize (const juce::uint8* bytes)
        {
            // Each size byte holds 7 bits, so its top bit is masked off, and flag bit 0x10 in byte
            // 5 adds a 10-byte footer. For example, size bytes 00 00 02 01 give 256 + 1 = 257,
            // plus the 10-byte header, 267. Callers must supply at least 10 bytes.
            return 10 + (size_t) (((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f)) + ((bytes[5] & 0x10) != 0 ? 10 : 0);
        }

        /** Where a chain of consistent MPEG audio frames starts in the first bytes of a file (`size` of
            them, of a file of `fileSize` bytes), after an optional ID3v2 tag and within 64 kB of it:
            several frames in a row, or every frame of a short file. -1 if there is none. */
        juce::int64 findMpegFrames (const juce::uint8* bytes, size_t size, juce::int64 fileSize)
        {
            // If the tag claims more bytes than are given, the search loop below simply runs zero
            // times.
            size_t start = 0;

            if (size >= 10 && std::memcmp (bytes, "ID3", 3) == 0)
                start = id3TagSize (bytes);

            const auto isEnd = [&] (size_t pos) {
                // A chain ends properly at the file's last byte, or just before a trailing
                // 128-byte block that starts with "TAG".
                return (juce::int64) pos == fileSize || ((juce::int64) pos + 128 == fileSize && pos + 3 <= size && std::memcmp (bytes + pos, "TAG", 3) == 0);
            };

            // Tries each byte offset in the 64 kB after the tag as the first frame.
            for (auto first = start; first + 4 <= size && first < start + 65536; ++first)
            {
                int firstSignature = 0;
                auto pos = first;
                auto frames = 0;

                // Follows at most four frames by their computed lengths. A frame of 4 bytes or
                // fewer, or one whose signature differs from the first, ends the chain.
                for (; frames < 4 && pos + 4 <= size; ++frames)
                {
                    int signature = 0;
                    const auto length = mpegFrameLength (bytes + pos, signature);

                    if (length <= 4 || (frames > 0 && signature != firstSignature))
                        break;

                    firstSignature = signature;
                    pos += (size_t) length;
                }

                // Four linked frames count as a stream. Fewer count only if they reach the file's
                // end exactly: for example, two 417-byte frames at offset 0 in an 834-byte file.
                if (frames >= 4 || (frames > 0 && isEnd (pos)))
                    return (juce::int64) first;
            }

            return -1;
        }

        bool holdsMpegFrames (const juce::uint8* bytes, size_t size, juce::int64 fileSize)
        {
            return findMpegFrames (bytes, size, fileSize) >= 0;
        }

        /** The samples per channel that the whole MPEG frames of a file hold (a cut-off last frame and
            anything after the chain of frames does not count). */
        juce::int64 mpegSamplesHeld (const juce::uint8* bytes, size_t size)
        {
            // Passes size as the file size because open hands in the whole file.
            auto pos = findMpegFrames (bytes, size, (juce::int64) size);

            if (pos < 0)
                return 0;

            juce::int64 samples = 0;
            int firstSignature = -1;

            while ((size_t) pos + 4 <= size)
            {
                int signature = 0;
                const auto length = mpegFrameLength (bytes + pos, signature);

                // Stops at the first frame that is invalid, has another signature or runs past the
                // bytes, so a cut-off last frame adds nothing.
                if (length <= 4 || (firstSignature >= 0 && signature != firstSignature) || (size_t) (pos + length) > size)
                    break;

                firstSignature = signature;
                const auto version = (signature >> 4) & 3;
                const auto layer = (signature >> 2) & 3;
                // Counts 384 samples for layer I, 1152 for layer II or MPEG 1 layer III, and 576
                // for MPEG 2/2.5 layer III.
                samples += layer == 3 ? 384 : (layer == 2 || version == 3 ? 1152 : 576);
                pos += length;
            }

            return samples;
        }

        // A bitwise CRC-8, most significant bit first, starting from 0. flacSamplesHeld compares
        // it with the byte that follows a frame header.
        juce::uint8 crc8 (const juce::uint8* p, size_t n)
        {
            juce::uint8 crc = 0;

            for (size_t i = 0; i < n; ++i)
            {
                crc ^= p[i];

                for (int bit = 0; bit < 8; ++bit)
                    crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
            }

            return crc;
        }

        /** The samples per channel a FLAC stream's bytes hold, from the last frame header in them (whose
            frame the end of the bytes may cut off); -1 when no header is found. `claimed` is the length
            its STREAMINFO block gives. */
        juce::int64 flacSamplesHeld (const juce::uint8* bytes, size_t size, int numChannels, juce::int64 claimed)
        {
            // 42 bytes cover the marker and the STREAMINFO fields read here. Bytes 8 and 9 serve
            // as the block size of fixed-blocksize streams.
            if (size < 42 || std::memcmp (bytes, "fLaC", 4) != 0)
                return -1;

            const auto fixedBlockSize = (juce::int64) ((bytes[8] << 8) | bytes[9]);

            // Scans backwards, so the first header that passes is the last one in the bytes.
            // Stopping at 42 keeps the scan out of the marker and STREAMINFO, and starting at size
            // - 6 leaves room for the fixed header fields.
            for (auto i = (juce::int64) size - 6; i >= 42; --i)
            {
                const auto* h = bytes + i;

                // The sync is 0xff followed by 0xf8 or 0xf9; the low bit chooses variable block
                // size, as used further down.
                if (h[0] != 0xff || (h[1] & 0xfe) != 0xf8)
                    continue;

                const auto blockCode = h[2] >> 4, rateCode = h[2] & 15, channelCode = h[3] >> 4, sizeCode = (h[3] >> 1) & 7;

                // Skips codes treated as reserved, and headers whose channel count differs from
                // the reader's: codes 0..7 mean 1..8 channels, and codes 8..10 mean 2.
                if (blockCode == 0 || rateCode == 15 || channelCode > 10 || sizeCode == 3 || sizeCode == 7 || (h[3] & 1) != 0 || (channelCode < 8 ? channelCode + 1 : 2) != numChannels)
                    continue;

                // The frame (or first sample) number, UTF-8 coded.
                auto pos = (size_t) i + 4;
                const auto lead = bytes[pos];
                // The lead byte's high bits give the number of continuation bytes; a stray
                // continuation byte (10xxxxxx) gives -1.
                const auto extra = lead < 0x80 ? 0 : lead >= 0xfe ? 6
                                                 : lead >= 0xfc   ? 5
                                                 : lead >= 0xf8   ? 4
                                                 : lead >= 0xf0   ? 3
                                                 : lead >= 0xe0   ? 2
                                                 : lead >= 0xc0   ? 1
                                                                  : -1;

                if (extra < 0 || pos + (size_t) extra + 4 > size)
                    continue;

                // For example, lead 0xc3 has extra 1 and mask 0x3f >> 1 = 0x1f, which gives 3. A
                // continuation byte 0x85 then makes 3 << 6 | 5 = 197.
                auto number = (juce::int64) (extra == 0 ? lead : lead & (0x3f >> extra));
                auto valid = true;

                for (int k = 1; k <= extra; ++k)
                {
                    valid = valid && (bytes[pos + (size_t) k] & 0xc0) == 0x80;
                    number = (number << 6) | (bytes[pos + (size_t) k] & 0x3f);
                }

                pos += 1 + (size_t) extra;
                juce::int64 blockSize = 0;

                // The block code maps to a size: 1 gives 192, 2..5 give 576 doubled per step, 6
                // and 7 read the next 8 or 16 bits plus one, and 8..15 give 256 doubled per step.
                if (blockCode == 1)
                    blockSize = 192;
                else if (blockCode <= 5)
                    blockSize = 576 << (blockCode - 2);
                else if (blockCode == 6)
                    blockSize = bytes[pos++] + 1;
                else if (blockCode == 7)
                {
                    blockSize = ((bytes[pos] << 8) | bytes[pos + 1]) + 1;
                    pos += 2;
                }
                else
                    blockSize = 256 << (blockCode - 8);

                // Rate codes 12..14 carry one or two extra bytes, after which pos points at the
                // CRC byte.
                pos += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14 ? 2 : 0);

                // A header counts only if its CRC over the bytes from h up to pos matches the byte
                // at pos.
                if (! valid || pos >= size || crc8 (h, pos - (size_t) i) != bytes[pos])
                    continue;

                const auto first = (h[1] & 1) != 0 ? number : number * fixedBlockSize;

                // A header at or past the claimed length cannot belong to the stream. For example,
                // with a claimed length of 10000, a 4096-sample frame at 8192 reaches the end and
                // returns 10000, while a frame at 4096 returns 4096 because that frame may be cut.
                if (first >= claimed)
                    continue;

                // The last whole frame ends where the stream says it ends; otherwise this one is cut.
                return first + blockSize >= claimed ? claimed : first;
            }

            return -1;
        }

        /** Whether the bytes start like one of the formats the player reads, so that a reader's refusal
            means damage rather than some other kind of file. */
        bool looksLikeAudio (const juce::MemoryBlock& block)
        {
            const auto* b = static_cast<const char*> (block.getData());
            const auto size = block.getSize();

            // Requiring 12 bytes keeps every tag comparison below inside the block.
            if (size < 12)
                return false;

            const auto is = [&] (size_t at, const char* tag) { return std::memcmp (b + at, tag, std::strlen (tag)) == 0; };
            // Matches WAV/RF64, AIFF/AIFC, FLAC, Ogg and ID3-tagged files; a bare MPEG stream
            // without a tag does not match.
            return ((is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE")) || (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC"))) || is (0, "fLaC") || is (0, "OggS") || is (0, "ID3");
        }

        juce::uint32 readLittleEndian32 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
        juce::uint32 readBigEndian32 (const juce::uint8* p) { return juce::ByteOrder::bigEndianInt (p); }

        /** Where the sample data of a WAV ("data") or AIFF ("SSND") file starts, or -1 if there is no such
            chunk within the file. */
        juce::int64 pcmDataStart (const juce::MemoryBlock& block, bool isAiff)
        {
            const auto* bytes = static_cast<const juce::uint8*> (block.getData());
            const auto size = (juce::int64) block.getSize();

            // Walks the chunks after the 12-byte form header. Each chunk is a 4-byte id and a
            // 4-byte length in the file's byte order, then a payload padded to an even size.
            for (juce::int64 pos = 12; pos + 8 <= size;)
            {
                const auto* chunk = bytes + pos;
                const auto length = (juce::int64) (isAiff ? readBigEndian32 (chunk + 4) : readLittleEndian32 (chunk + 4));

                if (! isAiff && std::memcmp (chunk, "data", 4) == 0)
                    return pos + 8;

                if (isAiff && std::memcmp (chunk, "SSND", 4) == 0)
                    return pos + 16 + (pos + 12 <= size ? (juce::int64) readBigEndian32 (chunk + 8) : 0);

                // For example, a chunk of length 16 at pos 12 moves pos to 36; a length of 17
                // moves it to 38.
                pos += 8 + length + (length & 1);
            }

            return -1;
        }

        std::shared_ptr<const juce::MemoryBlock> readWholeFile (const juce::File& file, juce::int64 size, LoadControl control)
        {
            juce::FileInputStream in (file);

            if (! in.openedOk())
                return {};

            // Allocates the whole size up front; a bad_alloc here reaches open's handler.
            auto block = std::make_shared<juce::MemoryBlock> ((size_t) size);
            auto* dest = static_cast<char*> (block->getData());

            for (juce::int64 done = 0; done < size;)
            {
                // Cancel is polled before each chunk of at most 4 MiB.
                if (control.cancel != nullptr && control.cancel->load())
                    return {};

                const auto chunk = (int) std::min<juce::int64> (size - done, 1 << 22);
                const auto got = in.read (dest + done, chunk);

                // A read error, or a file that shrank since getSize, yields no block.
                if (got <= 0)
                    return {};

                done += got;

                if (control.progress != nullptr)
                    control.progress->store (0.95f * (float) ((double) done / (double) size));
            }

            return block;
        }
    } // namespace

    juce::String describe (LoadError error)
    {
        switch (error)
        {
            case LoadError::notAudio: return "Not an audio file";
            case LoadError::damaged: return "Damaged file";
            case LoadError::tooLong: return "Longer than 3 hours";
            case LoadError::tooLarge: return "Larger than 1 GiB";
            case LoadError::tooManyChannels: return "More than 8 channels";
            case LoadError::sampleRateOutOfRange: return "Sample rate out of range";
            // These two cases fall through to the empty string.
            case LoadError::none:
            case LoadError::cancelled: break;
        }

        return {};
    }

    bool hasUsableLayout (const juce::AudioFormatReader& reader, const juce::File& file)
    {
        // Only MP3 needs the file's bytes; the other checks use the reader alone.
        if (reader.getFormatName() != "MP3 file")
            return hasUsableLayout (reader, nullptr, 0, 0);

        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        juce::uint8 header[10] {};
        // In a file shorter than 10 bytes, the rest of header stays zero and matches no tag.
        in.read (header, 10);
        const auto tagSize = std::memcmp (header, "ID3", 3) == 0 ? id3TagSize (header) : 0;
        // Covers the tag, the 64 kB search window and 12000 more bytes for the frames that follow
        // a start near the end of the window.
        const auto headSize = std::min<juce::int64> (in.getTotalLength(), (juce::int64) tagSize + 65536 + 4 * 3000);

        try
        {
            juce::MemoryBlock head ((size_t) headSize);
            in.setPosition (0);
            const auto got = in.read (head.getData(), (int) headSize);
            // Passes the true file length so that the end-of-file test in findMpegFrames sees the
            // real end.
            return got > 0 && hasUsableLayout (reader, head.getData(), (size_t) got, in.getTotalLength());
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }

    bool hasUsableLayout (const juce::AudioFormatReader& reader, const void* head, size_t headSize, juce::int64 fileSize)
    {
        const auto formatName = reader.getFormatName();

        // Other sample sizes make JUCE's PCM readers loop without end or misread.
        if (formatName == "WAV file" || formatName == "AIFF file")
            return juce::Array<unsigned int> { 8, 16, 24, 32, 64 }.contains (reader.bitsPerSample);

        // An MP3 with no bytes to inspect is refused.
        if (formatName == "MP3 file")
            return head != nullptr && holdsMpegFrames (static_cast<const juce::uint8*> (head), headSize, fileSize);

        return true;
    }

    CheckedAudioFile::CheckedAudioFile (juce::AudioFormatManager& f, std::shared_ptr<const juce::MemoryBlock> b)
        : formats (f), bytes (std::move (b))
    {
    }

    std::unique_ptr<CheckedAudioFile> CheckedAudioFile::open (juce::AudioFormatManager& formats, const juce::File& file,
                                                              const AudioFileLimits& limits, LoadError* error,
                                                              LoadControl control)
    {
        LoadError ignored;
        // why writes through to error, or to a local when the caller passed none, so fail never
        // dereferences null.
        auto& why = error != nullptr ? *error : ignored;

        const auto fail = [&] (LoadError e) {
            // A cancelled read also fails, as damaged, so a set cancel flag turns any failure into
            // cancelled.
            why = control.cancel != nullptr && control.cancel->load() ? LoadError::cancelled : e;
            return std::unique_ptr<CheckedAudioFile>();
        };

        try
        {
            if (! file.existsAsFile())
                return fail (LoadError::notAudio);

            const auto size = file.getSize();

            if (size <= 0)
                return fail (LoadError::notAudio);

            if (size > limits.maxFileBytes)
                return fail (LoadError::tooLarge);

            auto bytes = readWholeFile (file, size, control);

            if (bytes == nullptr)
                return fail (LoadError::damaged);

            auto reader = createFormatReader (formats, bytes);

            if (reader == nullptr)
                return fail (looksLikeAudio (*bytes) ? LoadError::damaged : LoadError::notAudio);

            const auto rate = reader->sampleRate;
            const auto channels = (int) reader->numChannels;
            auto length = reader->lengthInSamples;
            const auto formatName = reader->getFormatName();

            if (! hasUsableLayout (*reader, bytes->getData(), bytes->getSize(), size))
                return fail (formatName == "MP3 file" && ! looksLikeAudio (*bytes) ? LoadError::notAudio : LoadError::damaged);

            if (channels < 1)
                return fail (LoadError::damaged);

            if (channels > limits.maxChannels)
                return fail (LoadError::tooManyChannels);

            // The negated form makes a NaN rate fail as well.
            if (! (rate >= limits.minSampleRate && rate <= limits.maxSampleRate))
                return fail (LoadError::sampleRateOutOfRange);

            // Uncompressed data cannot hold more frames than the file has bytes for.
            const auto bytesPerFrame = (juce::int64) channels * (juce::int64) (reader->bitsPerSample / 8);

            if (formatName == "WAV file" || formatName == "AIFF file")
            {
                const auto dataStart = pcmDataStart (*bytes, formatName == "AIFF file");

                if (dataStart < 0)
                    return fail (LoadError::damaged);

                // For example, 16-bit stereo has 4 bytes per frame, so data starting at 44 in a
                // 4044-byte file caps the length at 1000 frames.
                length = std::min (length, std::max ((juce::int64) 0, size - dataStart) / bytesPerFrame);
            }

            // An MP3's length comes from its header's guess; its frames say what it really holds.
            if (formatName == "MP3 file")
                length = std::min (length, mpegSamplesHeld (static_cast<const juce::uint8*> (bytes->getData()), bytes->getSize()));

            // So does a FLAC's: its header gives the length it was meant to have.
            if (formatName == "FLAC file")
                if (const auto held = flacSamplesHeld (static_cast<const juce::uint8*> (bytes->getData()), bytes->getSize(), channels, length); held >= 0)
                    length = held;

            // A zero length here is refused, whether the header gave it or the byte checks above
            // cut it to zero.
            if (length < 1)
                return fail (LoadError::damaged);

            if ((double) length / rate > limits.maxSeconds)
                return fail (LoadError::tooLong);

            std::unique_ptr<CheckedAudioFile> checked (new CheckedAudioFile (formats, std::move (bytes)));
            checked->sampleRate = rate;
            checked->lengthInSamples = length;
            checked->numChannels = channels;
            // Built from path, size and modification time, so an edited file gets a new code.
            checked->hashCode = (file.getFullPathName() + "|" + juce::String (size) + "|" + juce::String (file.getLastModificationTime().toMilliseconds()))
                                    .hashCode64();

            if (control.progress != nullptr)
                control.progress->store (1.0f);

            why = LoadError::none;
            return checked;
        }
        catch (const std::bad_alloc&)
        {
            // Any allocation that fails, whether for the whole file or the reader, is reported as
            // tooLarge.
            return fail (LoadError::tooLarge);
        }
    }

    std::unique_ptr<juce::AudioFormatReader> CheckedAudioFile::createReader() const
    {
        try
        {
            // Each call makes a new format reader over the same block; if the format manager
            // returns null, so does this.
            if (auto reader = createFormatReader (formats, bytes))
                return std::make_unique<GuardedReader> (std::move (reader), lengthInSamples);
        }
        catch (const std::bad_alloc&)
        {
        }

        return {};
    }
} // namespace KelvoAudio
