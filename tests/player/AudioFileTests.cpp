// Every format the player offers, decoded through the player's own checked reader and compared with the
// signal the file was made from; damaged, missing and out-of-limit files are refused.
#include "PlayerTestSupport.h"
#include "player/CheckedAudioFile.h"

#include <unistd.h>

using KelvoAudio::CheckedAudioFile;

namespace
{
    // Reads the whole file into one buffer sized from the reader's own channel count and length,
    // so the result is exactly as long as the checked file claims; a failed read is recorded as a
    // non-fatal test failure and the buffer is still returned.
    juce::AudioBuffer<float> readAll (const CheckedAudioFile& file)
    {
        auto reader = file.createReader();
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        EXPECT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
        return audio;
    }

    /** Where a WAV file's sample data starts: just after the "data" chunk's header. */
    size_t dataOffset (const juce::MemoryBlock& wav)
    {
        // Starts at 12 to skip the RIFF header (the "RIFF" id, its size and "WAVE"), then scans
        // only the first 512 bytes for the chunk id; the loop bound keeps the 8-byte chunk header
        // inside the block.
        const auto* bytes = static_cast<const char*> (wav.getData());

        for (size_t i = 12; i + 8 < std::min<size_t> (wav.getSize(), 512); ++i)
            if (std::memcmp (bytes + i, "data", 4) == 0)
                return i + 8;

        // Reports a non-fatal failure and returns 0, so a caller cutting a file at this offset
        // gets an empty file instead of a crash.
        ADD_FAILURE() << "no data chunk";
        return 0;
    }

    /** The largest difference between the decoded audio, shifted by `lag` samples, and the source
        over the source's middle part (lossy codecs blur the edges). */
    float maxError (const juce::AudioBuffer<float>& decoded, const juce::AudioBuffer<float>& source, int lag)
    {
        // Compares only the middle 80 % of the source: for 1.5 s at 48 kHz, n = 72000 and samples
        // 7200 to 64799 are checked on every channel.
        float worst = 0.0f;
        const auto n = source.getNumSamples();

        // Any lag that pushes an index outside the decoded buffer ends the scan at once with 1.0,
        // so such a lag counts as a poor match instead of being read out of range.
        for (int ch = 0; ch < source.getNumChannels(); ++ch)
            for (int i = n / 10; i < n - n / 10; ++i)
                if (i + lag >= 0 && i + lag < decoded.getNumSamples())
                    worst = std::max (worst, std::abs (decoded.getSample (ch, i + lag) - source.getSample (ch, i)));
                else
                    return 1.0f;

        return worst;
    }

    /** The decoder delay of a lossy file: the lag (0..maxLag) that matches the source best. */
    int bestLag (const juce::AudioBuffer<float>& decoded, const juce::AudioBuffer<float>& source, int maxLag)
    {
        // Lag 0 is the answer when maxLag is 0, as it is for every lossless case.
        auto best = 0;
        // Starts above the 1.0 that maxError returns for an out-of-range lag, so some lag is
        // always chosen; because the comparison is strict, ties keep the smaller lag.
        auto bestError = 2.0f;

        for (int lag = 0; lag <= maxLag; ++lag)
            if (const auto e = maxError (decoded, source, lag); e < bestError)
            {
                bestError = e;
                best = lag;
            }

        return best;
    }
} // namespace

// Each case is written in its format, opened through the checked reader, then checked for its
// rate, channel count and length, and finally compared sample by sample with the signal it was
// made from.
TEST (PlayerFiles, EveryOfferedFormatDecodesToItsSource)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        int bits;
        // A 16-bit step is 1/32768, about 3e-5, which sits inside 1e-4; 32-bit and 24-bit files
        // are held to 1e-6, and the lossy codecs to 0.03.
        float tolerance; // largest sample error after alignment
        int lengthSlack; // decoded length may exceed the source by this much (encoder delay and padding)
        int maxLag;
    };

    // A WAV entry with 32 bits goes through writeWav, so the 1e-6 tolerance relies on that writer
    // keeping the samples at full precision.
    const Case cases[] {
        { "wav", 48000.0, 1, 32, 1.0e-6f, 0, 0 },
        { "wav", 44100.0, 2, 16, 1.0e-4f, 0, 0 },
        { "aiff", 96000.0, 2, 24, 1.0e-6f, 0, 0 },
        { "aif", 22050.0, 1, 16, 1.0e-4f, 0, 0 },
        { "flac", 44100.0, 2, 24, 1.0e-6f, 0, 0 },
        { "ogg", 44100.0, 2, 16, 0.03f, 0, 0 },
        { "mp3", 44100.0, 2, 16, 0.03f, 2 * 1152 + 1105, 2 * 1152 + 1105 },
        { "mp3", 48000.0, 1, 16, 0.03f, 2 * 1152 + 1105, 2 * 1152 + 1105 },
    };

    const auto folder = playertest::makeTestFolder();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& c : cases)
    {
        // Names the format, rate and channel count in any failure, because two rows share an
        // extension and the file names alone would not tell them apart.
        SCOPED_TRACE (juce::String (c.name) + " " + juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " ch");
        const auto source = playertest::makeSignal (c.rate, 1.5, c.channels);
        // The name joins the extension and the whole rate, e.g. "mp3_44100.mp3", so the two MP3
        // rows and the two WAV rows write to different files.
        const auto file = folder.getChildFile (juce::String (c.name) + "_" + juce::String ((int) c.rate) + "." + c.name);
        const juce::String ext (c.name);

        if (ext == "wav")
            playertest::writeWav (file, source, c.rate, c.bits);
        else if (ext == "aiff" || ext == "aif")
        {
            juce::AiffAudioFormat aiff;
            playertest::writeAudio (aiff, file, source, c.rate, c.bits);
        }
        else if (ext == "flac")
        {
            juce::FlacAudioFormat flac;
            playertest::writeAudio (flac, file, source, c.rate, c.bits);
        }
        else if (ext == "ogg")
        {
            juce::OggVorbisAudioFormat ogg;
            // Passes the last index of the quality options, which is the highest Ogg quality on
            // offer, keeping the Vorbis error within the tolerance.
            playertest::writeAudio (ogg, file, source, c.rate, c.bits, ogg.getQualityOptions().size() - 1);
        }
        else
        {
            // MP3 is encoded from a 16-bit WAV written beside it, e.g. "mp3_44100.source.wav"; the
            // case's bits field is not used on this path.
            const auto wav = file.withFileExtension ("source.wav");
            playertest::writeWav (wav, source, c.rate, 16);
            playertest::encodeMp3 (wav, file);
        }

        const auto checked = CheckedAudioFile::open (formats, file);
        ASSERT_NE (checked, nullptr);
        // Compares the rates as doubles with exact equality, so the reported rate must match the
        // written rate exactly.
        EXPECT_EQ (checked->getSampleRate(), c.rate);
        EXPECT_EQ (checked->getNumChannels(), c.channels);
        EXPECT_GE (checked->getLengthInSamples(), source.getNumSamples());
        // Together with the check above, this allows the length to be exact for lossless files and
        // up to lengthSlack longer for MP3.
        EXPECT_LE (checked->getLengthInSamples(), source.getNumSamples() + c.lengthSlack);

        const auto decoded = readAll (*checked);
        // Finds the decoder delay first, so the error is measured with the decoded audio aligned
        // to the source.
        const auto lag = bestLag (decoded, source, c.maxLag);
        EXPECT_LT (maxError (decoded, source, lag), c.tolerance) << "at a lag of " << lag;
    }
}

TEST (PlayerFiles, DamagedMissingAndOutOfLimitFilesAreRefused)
{
    const auto folder = playertest::makeTestFolder();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto good = folder.getChildFile ("good.wav");
    playertest::writeWav (good, playertest::makeSignal (44100.0, 0.5, 2), 44100.0);
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (good.loadFileAsData (goodBytes));

    // A fixed seed gives the same 20000 random bytes on every run, so each garbage file is the
    // same from one run to the next.
    juce::MemoryBlock garbage (20000);
    juce::Random random (3);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);

    // Writes the bytes under the given name and returns the file, so the table below can create
    // its cases inline.
    const auto write = [&] (const juce::String& name, const void* data, size_t size) {
        auto f = folder.getChildFile (name);
        f.replaceWithData (data, size);
        return f;
    };

    auto nineChannels = folder.getChildFile ("nine.wav");
    // Nine channels is one over the eight-channel limit described further down.
    playertest::writeWav (nineChannels, playertest::makeSignal (44100.0, 0.1, 9), 44100.0);
    auto tooSlow = folder.getChildFile ("slow.wav");
    // 4 kHz is expected to fall below the accepted sample-rate range.
    playertest::writeWav (tooSlow, playertest::makeSignal (4000.0, 0.5, 1), 4000.0);
    auto folderWithAudioName = folder.getChildFile ("folder.wav");
    // A directory whose name ends in ".wav" tests that open does not go by the extension alone.
    folderWithAudioName.createDirectory();

    // A sample size no reader handles (JUCE's AIFF reader would loop without end on it).
    const auto hugeAiff = folder.getChildFile ("huge samples.aiff");
    {
        juce::AiffAudioFormat aiff;
        // Offset 12 skips the 12-byte FORM header, where the COMM chunk begins; 12 + 14 passes its
        // 8-byte chunk header, 2 bytes of channels and 4 bytes of frames, and lands on the high
        // byte of the sample size. 0x60 × 256 + 24 gives 24600.
        playertest::writeAudio (aiff, hugeAiff, playertest::makeSignal (44100.0, 0.3, 2), 44100.0, 24);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (hugeAiff.loadFileAsData (bytes));
        auto* data = static_cast<char*> (bytes.getData());
        ASSERT_EQ (std::memcmp (data + 12, "COMM", 4), 0);
        data[12 + 14] = 0x60; // the big-endian sample size after channels and frames: 24 becomes 24600
        hugeAiff.replaceWithData (bytes.getData(), bytes.getSize());
    }

    // Larger than the limit without writing a GiB: a sparse file.
    const auto huge = folder.getChildFile ("huge.wav");
    {
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
        out.write (goodBytes.getData(), goodBytes.getSize());
    }
    // Extends the file to 2^30 + 1 = 1073741825 bytes, one byte past 1 GiB; everything after the
    // copied WAV reads as zeros.
    ASSERT_EQ (truncate (huge.getFullPathName().toRawUTF8(), (off_t) (juce::int64 (1) << 30) + 1), 0);

    // Three hours and a second of 8 kHz silence compresses to almost nothing.
    const auto long8k = folder.getChildFile ("long.flac");
    // sox with -n generates silence; 3:00:01 is 10801 s, or 86,408,000 mono samples at 8 kHz, one
    // second over the three-hour limit.
    playertest::runTool ({ "sox", "-n", "-r", "8000", "-c", "1", "-b", "16", long8k.getFullPathName(), "trim", "0", "3:00:01" });

    using E = KelvoAudio::LoadError;
    // Each case gives a label, a file and the error that open must report.
    const std::vector<std::tuple<const char*, juce::File, E>> cases {
        { "AIFF with 24600-bit samples", hugeAiff, E::damaged },
        { "garbage with a WAV name", write ("garbage.wav", garbage.getData(), garbage.getSize()), E::notAudio },
        { "garbage with an MP3 name", write ("garbage.mp3", garbage.getData(), garbage.getSize()), E::notAudio },
        { "garbage with an Ogg name", write ("garbage.ogg", garbage.getData(), garbage.getSize()), E::notAudio },
        { "garbage with a FLAC name", write ("garbage.flac", garbage.getData(), garbage.getSize()), E::notAudio },
        { "text", write ("notes.txt", "hello", 5), E::notAudio },
        { "empty file", write ("empty.wav", "", 0), E::notAudio },
        { "header cut short", write ("cut.wav", goodBytes.getData(), 30), E::damaged },
        { "header only", write ("header.wav", goodBytes.getData(), dataOffset (goodBytes)), E::damaged },
        { "a folder", folderWithAudioName, E::notAudio },
        { "a missing file", folder.getChildFile ("vanished.wav"), E::notAudio },
        { "nine channels", nineChannels, E::tooManyChannels },
        { "4 kHz", tooSlow, E::sampleRateOutOfRange },
        { "over 1 GiB", huge, E::tooLarge },
        { "over 3 hours", long8k, E::tooLong },
    };

    for (const auto& [what, file, expected] : cases)
    {
        // Preset to none, so if open never writes the error the comparison fails, unless none was
        // the expected value.
        auto error = E::none;
        EXPECT_EQ (CheckedAudioFile::open (formats, file, {}, &error), nullptr) << what;
        // Compares the describe texts rather than the enum values, so a mismatch prints readable
        // messages.
        EXPECT_EQ (KelvoAudio::describe (error), KelvoAudio::describe (expected)) << what;
    }

    EXPECT_EQ (KelvoAudio::describe (E::notAudio), "Not an audio file");
    EXPECT_EQ (KelvoAudio::describe (E::damaged), "Damaged file");
    EXPECT_EQ (KelvoAudio::describe (E::tooLong), "Longer than 3 hours");
    EXPECT_EQ (KelvoAudio::describe (E::tooLarge), "Larger than 1 GiB");
    EXPECT_EQ (KelvoAudio::describe (E::tooManyChannels), "More than 8 channels");
    EXPECT_EQ (KelvoAudio::describe (E::sampleRateOutOfRange), "Sample rate out of range");
    // The unmodified WAV still opens, which shows the refusals above come from the damage and not
    // from the setup.
    EXPECT_NE (CheckedAudioFile::open (formats, good), nullptr);

    // A cancelled load gives up and says so.
    std::atomic<bool> cancel { true };
    auto error = E::none;
    // The cancel flag is already true before open is called, so open must notice it and return
    // null with cancelled rather than finish loading.
    EXPECT_EQ (CheckedAudioFile::open (formats, good, {}, &error, { nullptr, &cancel }), nullptr);
    EXPECT_EQ (error, E::cancelled);
}

TEST (PlayerFiles, TruncatedFilesOfEveryFormatReportTheLengthTheyHold)
{
    const auto folder = playertest::makeTestFolder();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Ten seconds of 44.1 kHz stereo, the same signal for every format in allFormats.
    const auto signal = playertest::makeSignal (44100.0, 10.0, 2);

    for (const auto format : playertest::allFormats)
    {
        SCOPED_TRACE (playertest::extensionOf (format));
        const auto file = playertest::encode (format, folder, "ten seconds", signal, 44100.0);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto whole = CheckedAudioFile::open (formats, file);
        ASSERT_NE (whole, nullptr);
        // 0.06 s of slack covers padding that encoders add at the end.
        EXPECT_NEAR (whole->getLengthInSeconds(), 10.0, 0.06) << "a whole file keeps its length";

        // Cut in half (the headers still claim ten seconds; Ogg's headers take a good part of its bytes).
        const auto cut = folder.getChildFile (juce::String ("cut.") + playertest::extensionOf (format));
        // Keeps the first half of the bytes, which still hold the headers that claim ten seconds.
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));
        const auto checked = CheckedAudioFile::open (formats, cut);
        ASSERT_NE (checked, nullptr);
        // Must report no more than 5.5 s although the headers still claim 10; the lower bound is
        // 4.5 s, or 1.0 s for Ogg.
        EXPECT_LT (checked->getLengthInSeconds(), 5.5);
        EXPECT_GT (checked->getLengthInSeconds(), format == playertest::Format::ogg ? 1.0 : 4.5);

        // What it reports is what plays: its last tenth of a second is not silence.
        auto reader = checked->createReader();
        juce::AudioBuffer<float> tail (2, 4410);
        // Reads the 0.1 s window that ends 2000 samples before the reported end; for a length of
        // 220500 it starts at 214090, so audio must really be there.
        reader->read (&tail, 0, 4410, checked->getLengthInSamples() - 4410 - 2000, true, true);
        EXPECT_GT (tail.getMagnitude (0, 0, 4410), 0.1f);
    }
}

TEST (PlayerFiles, ShortDataPlaysWhatIsThereAndNonFiniteSamplesAreSilent)
{
    const auto folder = playertest::makeTestFolder();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // A 16-bit stereo WAV cut off in its data: the header still claims 22050 frames.
    auto source = playertest::makeSignal (44100.0, 0.5, 2);
    const auto full = folder.getChildFile ("full.wav");
    playertest::writeWav (full, source, 44100.0, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (full.loadFileAsData (bytes));
    const auto cut = folder.getChildFile ("cut.wav");
    // A 16-bit stereo frame is 4 bytes, so the cut keeps exactly 1000 whole frames after the data
    // chunk header.
    cut.replaceWithData (bytes.getData(), dataOffset (bytes) + 4 * 1000);

    const auto checked = CheckedAudioFile::open (formats, cut);
    ASSERT_NE (checked, nullptr);
    // The upper bound allows about dataOffset/4 extra frames beyond the 1000 kept, while the lower
    // bound requires all 1000 kept frames to be reported.
    EXPECT_LE (checked->getLengthInSamples(), 1000 + (juce::int64) dataOffset (bytes) / 4);
    EXPECT_GE (checked->getLengthInSamples(), 1000);

    // Non-finite float samples (a damaged float WAV) are read as silence; their neighbours survive.
    source.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    source.setSample (1, 200, std::numeric_limits<float>::infinity());
    const auto poisoned = folder.getChildFile ("poisoned.wav");
    // Written at 32 bits so that the NaN and the infinity are stored as float samples and reach
    // the reader unchanged.
    playertest::writeWav (poisoned, source, 44100.0, 32);
    const auto floatFile = CheckedAudioFile::open (formats, poisoned);
    ASSERT_NE (floatFile, nullptr);
    const auto decoded = readAll (*floatFile);
    EXPECT_EQ (decoded.getSample (0, 100), 0.0f);
    EXPECT_EQ (decoded.getSample (1, 200), 0.0f);
    // Exact equality checks that only the poisoned samples are replaced; the samples beside them
    // pass through unaltered.
    EXPECT_EQ (decoded.getSample (0, 101), source.getSample (0, 101));
    EXPECT_EQ (decoded.getSample (1, 199), source.getSample (1, 199));
}

TEST (PlayerFiles, DamagedFilesOfEveryFormatNeverCrashOrYieldNonFiniteAudio)
{
    const auto folder = playertest::makeTestFolder();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto source = playertest::makeSignal (44100.0, 0.3, 2);
    juce::Array<juce::File> originals;
    // Takes the format by rvalue so each call can pass a temporary format object; quality defaults
    // to option 0.
    const auto add = [&] (juce::AudioFormat&& format, const juce::String& ext, int bits, int quality = 0) {
        const auto f = folder.getChildFile ("original." + ext);
        playertest::writeAudio (format, f, source, 44100.0, bits, quality);
        originals.add (f);
    };
    add (juce::WavAudioFormat(), "wav", 32);
    add (juce::AiffAudioFormat(), "aiff", 24);
    add (juce::FlacAudioFormat(), "flac", 16);
    add (juce::OggVorbisAudioFormat(), "ogg", 16, 5);
    // MP3 again goes through a 16-bit WAV and the external encoder, and is added to the list of
    // originals by hand.
    playertest::writeWav (folder.getChildFile ("for mp3.wav"), source, 44100.0, 16);
    playertest::encodeMp3 (folder.getChildFile ("for mp3.wav"), folder.getChildFile ("original.mp3"));
    originals.add (folder.getChildFile ("original.mp3"));

    // A fixed seed makes every damaged variant the same on every run; the sequence runs on from
    // one format to the next.
    juce::Random random (2024);

    for (const auto& original : originals)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (original.loadFileAsData (bytes));

        // With 60 variants for each of the five originals, 300 damaged files are tried; variant %
        // 3 chooses between cutting the file short, overwriting bytes within the first 256 bytes,
        // and overwriting bytes anywhere.
        for (int variant = 0; variant < 60; ++variant)
        {
            SCOPED_TRACE (original.getFileName() + " variant " + juce::String (variant));
            juce::MemoryBlock damaged (bytes);

            // Cut short, or bytes overwritten (some near the start, where the headers are).
            if (variant % 3 == 0)
                damaged.setSize ((size_t) random.nextInt ((int) bytes.getSize()));
            else
                for (int i = 0; i < 1 + variant; ++i)
                {
                    const auto range = variant % 3 == 1 ? std::min<int> (256, (int) bytes.getSize()) : (int) bytes.getSize();
                    damaged[(size_t) random.nextInt (range)] = (char) random.nextInt (256);
                }

            // The same name is reused for every variant of a format and replaced each time,
            // keeping the extension of the original.
            const auto file = folder.getChildFile ("damaged." + original.getFileExtension().substring (1));
            ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));

            // A refusal is an acceptable outcome here; only the files that open are read through.
            if (const auto checked = CheckedAudioFile::open (formats, file))
            {
                auto reader = checked->createReader();
                ASSERT_NE (reader, nullptr);
                // Two channels match every original, which are all written from the stereo source.
                juce::AudioBuffer<float> audio (2, 4096);

                // Reads in 4096-sample blocks up to the reported length; the last block can reach
                // past the end, where the reader fills the rest of the buffer with zeros.
                for (juce::int64 pos = 0; pos < checked->getLengthInSamples(); pos += audio.getNumSamples())
                {
                    reader->read (&audio, 0, audio.getNumSamples(), pos, true, true);

                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < audio.getNumSamples(); ++i)
                            ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << "at " << pos + i;
                }
            }
        }
    }
}
