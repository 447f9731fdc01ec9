// Every allocation, free and mutex lock made by a thread while it is "watched" is counted. The
// processor is then driven through the paths an audio thread can take, watched only inside processBlock.
#include "../player/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

namespace
{
    thread_local bool watched = false;
    std::atomic<int> allocations { 0 };
    std::atomic<int> locks { 0 };
    std::atomic<int> writes { 0 };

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

    // Posting a message to JUCE's message thread writes to a pipe.
    ssize_t write (int fd, const void* data, size_t n)
    {
        using Fn = ssize_t (*) (int, const void*, size_t);
        static const auto real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "write"));
        if (watched)
            writes.fetch_add (1, std::memory_order_relaxed);
        return real (fd, data, n);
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
            // The rest too, each read again by the block after it changed.
            h.set (kelvo::ids::attackMs, 0.1f + random.nextFloat() * 500.0f);
            h.set (kelvo::ids::releaseMs, 1.0f + random.nextFloat() * 2000.0f);
            h.set (kelvo::ids::inputMinDb, -120.0f + random.nextFloat() * 100.0f);
            h.set (kelvo::ids::inputMaxDb, -30.0f + random.nextFloat() * 30.0f);
            h.set (kelvo::ids::driveMin, 1.0f + random.nextFloat() * 20.0f);
            h.set (kelvo::ids::distortionShape, random.nextFloat());
            h.set (kelvo::ids::bitDepth, (float) (1 + i % 16));
            h.set (kelvo::ids::foldAmount, (float) (1 + i % 8));
            h.set (kelvo::ids::limiterThresholdDb, -12.0f + random.nextFloat() * 11.9f);
            if (i % 9 == 2)
            {
                h.set (kelvo::ids::lookaheadMs, random.nextFloat() * 500.0f);
                h.set (kelvo::ids::triggerDelaySec, random.nextFloat() * 10.0f);
                h.set (kelvo::ids::sidechainEnabled, (float) ((i / 9) % 2));
            }
            if (i % 10 == 5)
            {
                const auto v = random.nextFloat();
                h.processor.applyCurve ({ { 0, v, 0, v, 0.3f, v }, { 1, v, 0.7f, v, 1, v } });
            }

            // Normal, empty, oversized and non-finite blocks.
            const auto n = i % 17 == 3 ? 0 : (i % 13 == 7 ? c.block * 3 : c.block);
            buffer.setSize (buffer.getNumChannels(), n, false, false, true);
            // Loud, at -60 dBFS, or silent: below the input window the drive is worked out once per block.
            const auto level = (i / 5) % 3 == 0 ? 1.0f : ((i / 5) % 3 == 1 ? 0.001f : 0.0f);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int s = 0; s < n; ++s)
                    buffer.setSample (ch, s, level * (random.nextFloat() * 2.0f - 1.0f));
            if (i % 11 == 4 && n > 0)
                buffer.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());

            Watch w;
            h.processor.processBlock (buffer, midi);
        }

        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (locks.load(), 0);
    }
}

// A VST3 host's automation reaches the plug-in on the audio thread, with the block. Every parameter,
// Lookahead (which changes the latency the host must hear of) included, costs no allocation and no
// system call there, and no lock beyond the one JUCE's parameter takes to notify its listeners.
TEST (RealTime, AutomationOfEveryParameterOnTheAudioThread)
{
    ProcessorHarness h (2, true);
    h.prepare (48000.0, 64);
    const auto withoutLookahead = h.processor.getLatencySamples();

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (h.numChannels + h.sidechainChannels, 64);
        juce::MidiBuffer midi;
        h.processor.processBlock (buffer, midi);

        struct Cost
        {
            int allocations, locks, writes;
        };

        const auto automate = [&] (juce::AudioProcessorParameter& p, float value) {
            allocations = 0;
            locks = 0;
            writes = 0;
            {
                Watch w;
                p.setValueNotifyingHost (value);
                h.processor.processBlock (buffer, midi);
            }
            return Cost { allocations.load(), locks.load(), writes.load() };
        };

        const auto plain = automate (*h.processor.parameters.getParameter (kelvo::ids::dryWetPct), 0.3f);

        for (auto* p : h.processor.getParameters())
        {
            for (const auto value : { 1.0f, 0.0f, 0.37f })
            {
                const auto cost = automate (*p, value);
                const auto name = p->getName (50) + " at " + juce::String (value);
                EXPECT_EQ (cost.allocations, 0) << name;
                EXPECT_EQ (cost.writes, 0) << name;
                EXPECT_LE (cost.locks, plain.locks) << name;
            }
        }
    });
    audio.join();

    // The lookahead the audio thread last set reaches the latency from the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_GT (h.processor.getLatencySamples(), withoutLookahead);
}

TEST (RealTime, PlayingAFileOfEveryFormatNeitherAllocatesNorLocks)
{
    // The standalone player's path for every format it offers, at another rate than the output's, in
    // blocks of every size: playing, a seek, the end of the file with and without Loop, and a pause.
    // Between blocks (unwatched) the test gives the decoder the time a real device would.
    const auto folder = playertest::makeTestFolder();
    const auto signal = playertest::makeSignal (44100.0, 1.0, 2);

    for (const auto format : playertest::allFormats)
    {
        SCOPED_TRACE (playertest::extensionOf (format));
        const auto file = playertest::encode (format, folder, "tone", signal, 44100.0);
        playertest::PlayerRig rig (48000.0);
        rig.load (file);
        auto& playback = rig.player.getPlayback();

        juce::AudioBuffer<float> buffer (2, 8192);
        juce::MidiBuffer midi;
        allocations = 0;
        locks = 0;

        const auto block = [&] (int n) {
            for (int i = 0; i < 5000 && ! playback.isDecodedAhead(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            buffer.setSize (2, n, false, false, true);
            Watch w;
            rig.harness.processor.processBlock (buffer, midi);
        };

        playback.play();
        for (const auto n : { 512, 0, 1536, 1, 64, 4096, 8192, 512, 7 })
            block (n);

        playback.setPosition (0.5);
        block (0); // takes the seek
        EXPECT_NEAR (playback.getPosition(), 0.5, 1.0e-4);
        for (int i = 0; i < 12 && playback.isPlaying(); ++i)
            block (4096);
        EXPECT_FALSE (playback.isPlaying()) << "the file ended";
        EXPECT_EQ (playback.getPosition(), 0.0);

        playback.setLooping (true);
        playback.play();
        for (int i = 0; i < 30; ++i)
            block (4096);
        EXPECT_TRUE (playback.isPlaying()) << "Loop went on past the end";

        playback.pause();
        block (512);
        block (512);

        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (locks.load(), 0);
    }
}
