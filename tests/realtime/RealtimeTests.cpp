// Every allocation, free and mutex lock made by a thread while it is "watched" is counted. The
// processor is then driven through the paths an audio thread can take, watched only inside processBlock.
#include "ProcessorHarness.h"
#include "player/AudioPlayer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

namespace
{
    thread_local bool watched = false;
    std::atomic<int> allocations { 0 };
    std::atomic<int> locks { 0 };

    void noteAllocation() noexcept
    {
        if (watched)
            allocations.fetch_add (1, std::memory_order_relaxed);
    }

    struct Watch
    {
        Watch() { watched = true; }
        ~Watch() { watched = false; }
    };
} // namespace

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t n)
    {
        noteAllocation();
        return __libc_malloc (n);
    }

    void* calloc (size_t n, size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t n)
    {
        noteAllocation();
        return __libc_realloc (p, n);
    }

    void free (void* p)
    {
        if (p != nullptr)
            noteAllocation();
        __libc_free (p);
    }

    void* memalign (size_t alignment, size_t n)
    {
        noteAllocation();
        return __libc_memalign (alignment, n);
    }

    int posix_memalign (void** out, size_t alignment, size_t n)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, n);
        return *out != nullptr ? 0 : ENOMEM;
    }

    void* aligned_alloc (size_t alignment, size_t n)
    {
        noteAllocation();
        return __libc_memalign (alignment, n);
    }

    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        using Fn = int (*) (pthread_mutex_t*);
        static const auto real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        if (watched)
            locks.fetch_add (1, std::memory_order_relaxed);
        return real (m);
    }
}

void* operator new (size_t n)
{
    noteAllocation();
    if (auto* p = __libc_malloc (n > 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t n) { return operator new (n); }
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, size_t) noexcept { free (p); }
void operator delete[] (void* p, size_t) noexcept { free (p); }

TEST (RealTime, TheWatchSeesAllocationsAndLocks)
{
    allocations = 0;
    locks = 0;
    {
        Watch w;
        auto v = std::make_unique<std::vector<int>> (100);
        std::mutex m;
        const std::lock_guard<std::mutex> lock (m);
    }
    EXPECT_GE (allocations.load(), 2);
    EXPECT_EQ (locks.load(), 1);
}

TEST (RealTime, ProcessingNeitherAllocatesNorLocks)
{
    struct Case
    {
        bool sidechain;
        int block;
    };

    for (const auto& c : { Case { false, 512 }, Case { true, 512 }, Case { false, 64 }, Case { true, 1 } })
    {
        SCOPED_TRACE (testing::Message() << "sidechain " << c.sidechain << ", block " << c.block);
        ProcessorHarness h (2, c.sidechain);
        h.set (kelvo::ids::sidechainEnabled, c.sidechain ? 1.0f : 0.0f);
        h.set (kelvo::ids::lookaheadMs, 500.0f);
        h.set (kelvo::ids::triggerDelaySec, 10.0f);
        h.prepare (48000.0, c.block);

        juce::AudioBuffer<float> buffer (h.numChannels + h.sidechainChannels, c.block * 3);
        juce::MidiBuffer midi;
        juce::Random random (7);
        allocations = 0;
        locks = 0;

        for (int i = 0; i < 120; ++i)
        {
            // Automation between blocks, from the host's thread: every shape, every parameter moving.
            h.set (kelvo::ids::driveMode, (float) ((i / 6) % 10));
            h.set (kelvo::ids::detectorMode, (float) (i % 2));
            h.set (kelvo::ids::dryWetPct, random.nextFloat() * 100.0f);
            h.set (kelvo::ids::distortionBias, random.nextFloat() * 2.0f - 1.0f);
            h.set (kelvo::ids::outputGainDb, random.nextFloat() * 48.0f - 24.0f);
            h.set (kelvo::ids::driveMax, 1.0f + random.nextFloat() * 49.0f);
            h.set (kelvo::ids::limiterEnabled, (float) ((i / 3) % 2));
            h.set (kelvo::ids::quality, (float) ((i / 4) % 2)); // switches mid-fade too
            if (i % 10 == 5)
            {
                const auto v = random.nextFloat();
                h.processor.applyCurve ({ { 0, v, 0, v, 0.3f, v }, { 1, v, 0.7f, v, 1, v } });
            }

            // Normal, empty, oversized and non-finite blocks.
            const auto n = i % 17 == 3 ? 0 : (i % 13 == 7 ? c.block * 3 : c.block);
            buffer.setSize (buffer.getNumChannels(), n, false, false, true);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int s = 0; s < n; ++s)
                    buffer.setSample (ch, s, random.nextFloat() * 2.0f - 1.0f);
            if (i % 11 == 4 && n > 0)
                buffer.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());

            Watch w;
            h.processor.processBlock (buffer, midi);
        }

        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (locks.load(), 0);
    }
}

TEST (RealTime, PlayingAFileAllocatesNothing)
{
    // The standalone player's path: a checked file at another rate, resampled by the transport, in
    // blocks of every size up to the prepared maximum, until the file has ended.
    const auto file = juce::File::createTempFile (".wav");
    {
        juce::AudioBuffer<float> audio (2, 44100);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.5f * std::sin ((float) i * 0.03f * (float) (ch + 1)));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    ProcessorHarness h;
    h.prepare (48000.0, 512);
    KelvoAudio::AudioPlayer player;
    h.processor.setPlayerSource (&player.transportSource);
    player.prepare (512, 48000.0);
    player.loadAudioFile (file);
    player.transportSource.start();

    juce::AudioBuffer<float> buffer (2, 8192);
    juce::MidiBuffer midi;
    allocations = 0;
    locks = 0;
    auto blocks = 0;

    for (int pass = 0; pass < 4; ++pass)
        for (const auto n : { 512, 0, 1536, 1, 64, 4096, 8192, 512, 7 })
        {
            buffer.setSize (2, n, false, false, true);
            Watch w;
            h.processor.processBlock (buffer, midi);
            ++blocks;
        }

    EXPECT_FALSE (player.transportSource.isPlaying());
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_LE (locks.load(), 2 * blocks) << "only the locks of the transport and its resampler, once per block";
    h.processor.setPlayerSource (nullptr);
    file.deleteFile();
}
