// What a musician playing live through the plug-in hears: the cost of small blocks, and the slowest block.
//
// `blockSweep/...`: the cost per channel-sample at each block size from 16 to 2048, as a multiple of the
// same configuration at 512, for "Standard" and "High", fully wet and at 50 %, limiter on and off. Each
// benchmark runs the same audio through two processors in turn, one in blocks of the size under test
// and one in blocks of 512, 8192 samples each, and times both with the thread's CPU clock, so that
// preemptions do not count and the machine's slow spells fall on both alike.
//
// `worstBlock/...`: every 64-sample block's CPU time (the thread's own clock, so preemptions by other
// processes do not count) while the parameters move as a host automates them, next to a processor that
// gets the same input with nothing changing, block by block in turn. A minute of input that jumps
// between silence, -60 dBFS and full scale, then a second of full scale and two minutes of silence.
#include "engine/ParameterIds.h"
#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace livebench
{
    constexpr double sampleRate = 48000.0;
    constexpr int numChannels = 2;
    constexpr int referenceBlock = 512;
    const int sweepSizes[] = { 16, 32, 64, 128, 256, 512, 1024, 2048 };

    struct Config
    {
        bool high;
        float dryWetPct;
        bool limiter;

        std::string name() const
        {
            return std::string (high ? "High" : "Standard") + (dryWetPct < 100.0f ? "_mix50" : "_wet") + (limiter ? "_limiter" : "_nolimiter");
        }
    };

    const std::vector<Config>& sweepConfigs()
    {
        static const std::vector<Config> configs { { false, 100.0f, true }, { false, 50.0f, true }, { false, 100.0f, false },
                                                   { false, 50.0f, false }, { true, 100.0f, true },  { true, 50.0f, true },
                                                   { true, 100.0f, false }, { true, 50.0f, false } };
        return configs;
    }

    void setParameter (juce::AudioProcessor& processor, juce::RangedAudioParameter& p, float value)
    {
        juce::ignoreUnused (processor);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    void setParameter (KelvoTorvicAudioProcessor& processor, const char* id, float value)
    {
        setParameter (processor, *processor.parameters.getParameter (id), value);
    }

    // A sine plus noise peaking near -12 dBFS, scaled per sample by `level`.
    float testSample (int channel, int64_t index)
    {
        static const std::vector<float> noise = []
        {
            std::vector<float> v (65536);
            juce::Random random (1234);
            for (auto& x : v)
                x = random.nextFloat() * 2.0f - 1.0f;
            return v;
        }();

        const auto phase = juce::MathConstants<double>::twoPi * 220.0 * (double) index / sampleRate + channel;
        return 0.2f * (float) std::sin (phase) + 0.05f * noise[(size_t) ((index * 2 + channel) & 65535)];
    }

    void fillTest (juce::AudioBuffer<float>& buffer, int channels, int64_t start, int n, float level)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, level * testSample (ch, start + i));
    }

    // The thread's own CPU time: a preemption by another process does not count.
    double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    // Each run of the sweep processes this much audio, so that reading the clock costs next to nothing.
    constexpr int sweepSpan = 8192;

    //==============================================================================
    void blockSweep (benchmark::State& state, Config config, int blockSize)
    {
        const auto span = sweepSpan;
        KelvoTorvicAudioProcessor tested, reference;

        for (auto* p : { &tested, &reference })
        {
            setParameter (*p, kelvo::ids::quality, config.high ? 1.0f : 0.0f);
            setParameter (*p, kelvo::ids::dryWetPct, config.dryWetPct);
            setParameter (*p, kelvo::ids::limiterEnabled, config.limiter ? 1.0f : 0.0f);
            const auto block = p == &tested ? blockSize : referenceBlock;
            p->setRateAndBufferSizeDetails (sampleRate, block);
            p->prepareToPlay (sampleRate, block);
        }

        juce::AudioBuffer<float> work (numChannels, span);
        juce::MidiBuffer midi;
        int64_t position = 0;
        double spent[2] {};
        int first = 0;

        auto run = [&] (int which) {
            const auto block = which == 0 ? blockSize : referenceBlock;
            auto& processor = which == 0 ? tested : reference;
            fillTest (work, numChannels, position, span, 1.0f);
            const auto start = threadSeconds();

            for (int offset = 0; offset < span; offset += block)
            {
                float* channels[numChannels] { work.getWritePointer (0) + offset, work.getWritePointer (1) + offset };
                juce::AudioBuffer<float> view (channels, numChannels, block);
                processor.processBlock (view, midi);
            }

            benchmark::DoNotOptimize (work.getReadPointer (0));
            benchmark::ClobberMemory();
            return threadSeconds() - start;
        };

        // Past the envelope's attack and every smoother's ramp.
        for (int i = 0; i < 10; ++i, position += span)
            for (int which = 0; which < 2; ++which)
                run (which);

        for (auto _ : state)
        {
            for (int k = 0; k < 2; ++k)
                spent[(first + k) % 2] += run ((first + k) % 2);
            first ^= 1;
            position = (position + span) % (int64_t) sampleRate;
        }

        const auto channelSamples = (double) state.iterations() * span * numChannels;
        state.counters["nsPerChannelSample"] = spent[0] * 1.0e9 / channelSamples;
        state.counters["reference512NsPerChannelSample"] = spent[1] * 1.0e9 / channelSamples;
        state.counters["per512"] = spent[1] > 0.0 ? spent[0] / spent[1] : 0.0;
    }

    std::string sweepName (const Config& c, int blockSize) { return "blockSweep/" + c.name() + "/" + std::to_string (blockSize); }

    //==============================================================================
    struct Figures
    {
        double median = 0.0, p999 = 0.0, max = 0.0;
    };

    Figures figuresOf (std::vector<double> times)
    {
        Figures f;
        if (times.empty())
            return f;
        std::sort (times.begin(), times.end());
        const auto at = [&] (double q) { return times[std::min (times.size() - 1, (size_t) (q * (double) (times.size() - 1) + 0.5))]; };
        f.median = at (0.5);
        f.p999 = at (0.999);
        f.max = times.back();
        return f;
    }

    /** The automation a host sends, block by block, ahead of each block (on the audio thread, as a VST3
        host delivers it), and a new curve from the message thread ten times a second. */
    class Automation
    {
    public:
        explicit Automation (KelvoTorvicAudioProcessor& p)
            : processor (p)
        {
        }

        // What the last automation event changed, for the figures per kind of change.
        enum Event
        {
            curve,
            driveMode,
            quality,
            limiter,
            lookahead,
            sidechain,
            numEvents
        };
        static constexpr const char* eventNames[] { "new curve", "Drive Mode", "Quality", "Limiter", "Lookahead", "Side-chain" };
        int lastEvent = -1;

        // Before block `b` (750 blocks a second).
        void beforeBlock (int64_t b)
        {
            lastEvent = -1;
            const auto seconds = (double) b * 64.0 / sampleRate;
            set (kelvo::ids::dryWetPct, (float) std::clamp (55.0 + 60.0 * std::sin (seconds * 0.9), 0.0, 100.0));
            set (kelvo::ids::driveMax, (float) (25.5 + 24.5 * std::sin (seconds * 2.3)));

            if (b % 730 == 11)
                set (kelvo::ids::driveMode, (float) random.nextInt (10), driveMode);
            if (b % 770 == 400)
                set (kelvo::ids::quality, (float) random.nextInt (2), quality);
            if (b % 2250 == 100)
                set (kelvo::ids::limiterEnabled, (float) ((b / 2250) % 2), limiter);
            if (b % 3750 == 200)
                set (kelvo::ids::lookaheadMs, random.nextFloat() * 500.0f, lookahead);
            if (b % 1500 == 300)
                set (kelvo::ids::sidechainEnabled, (float) ((b / 1500) % 2), sidechain);
        }

        // A curve change is the message thread's, between blocks.
        void betweenBlocks (int64_t b)
        {
            if (b % 75 != 37)
                return;

            kelvo::CurveNodes nodes;
            const auto count = 2 + random.nextInt (6);
            for (int i = 0; i < count; ++i)
            {
                const auto x = (float) i / (float) (count - 1);
                const auto y = random.nextFloat();
                nodes.push_back ({ x, y, x - 0.05f, y, x + 0.05f, y });
            }
            processor.applyCurve (nodes);
            curveBefore = b + 1;
        }

        int64_t curveBefore = -1; // the block that first reads the last new curve

    private:
        void set (const char* id, float value, int event = -1)
        {
            if (event >= 0)
                lastEvent = event;
            auto* p = processor.parameters.getParameter (id);
            const auto normalised = p->convertTo0to1 (value);
            // As JUCE's VST3 wrapper delivers a host's automation.
            p->setValue (normalised);
            p->sendValueChangedMessageToListeners (normalised);
        }

        KelvoTorvicAudioProcessor& processor;
        juce::Random random { 27 };
    };

    // An automated block above 250 us, with what the kernel counted for the thread during it: a page fault
    // (fresh memory touched) or a switch away shows the plug-in's doing; neither, with the real-time
    // thread, points at the machine (an interrupt, or the hypervisor taking the virtual CPU).
    struct SlowBlock
    {
        int64_t block = 0;
        double seconds = 0;
        long minorFaults = 0, majorFaults = 0, switches = 0;
        bool silence = false;
    };

    struct WorstBlockResult
    {
        Figures steadySignal, automatedSignal, automatedCall, steadySilence, automatedSilence;
        bool realTime = false;
        std::vector<SlowBlock> slowBlocks;
        // Per kind of change: the block that carries it, and the 20 blocks after it.
        Figures atChange[Automation::numEvents], afterChange[Automation::numEvents];
    };

    std::vector<std::pair<std::string, WorstBlockResult>>& worstBlockResults()
    {
        static std::vector<std::pair<std::string, WorstBlockResult>> results;
        return results;
    }

    // Hosts run their audio thread at a real-time priority, so the kernel's own housekeeping does not fall
    // inside a block; the benchmark's thread asks for the same (it gets it as root, or with an rtprio
    // limit) and says whether it did.
    bool runAtRealTimePriority()
    {
        sched_param param {};
        param.sched_priority = 50;
        return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
    }

    void runAtNormalPriority()
    {
        sched_param param {};
        pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
    }

    rusage threadUsage()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage;
    }

    void worstBlock (benchmark::State& state, std::string name, int signalSeconds, int silenceSeconds)
    {
        constexpr int block = 64;
        KelvoTorvicAudioProcessor automated, steady;

        for (auto* p : { &automated, &steady })
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses = { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() };
            layout.outputBuses = { juce::AudioChannelSet::stereo() };
            p->setBusesLayout (layout);
            p->setRateAndBufferSizeDetails (sampleRate, block);
            p->prepareToPlay (sampleRate, block);
        }

        Automation automation (automated);
        juce::AudioBuffer<float> input (4, block), buffer (4, block);
        juce::MidiBuffer midi;
        juce::Random random (60);

        const auto signalBlocks = (int64_t) (signalSeconds * sampleRate / block);
        const auto loudBlocks = (int64_t) (sampleRate / block);
        const auto silenceBlocks = (int64_t) (silenceSeconds * sampleRate / block);
        std::vector<double> steadySignal, automatedSignal, automatedCall, steadySilence, automatedSilence;
        std::vector<double> atChange[Automation::numEvents], afterChange[Automation::numEvents];
        int64_t eventBlock[Automation::numEvents];
        std::fill (std::begin (eventBlock), std::end (eventBlock), (int64_t) -100);

        std::vector<SlowBlock> slowBlocks;
        const auto realTime = runAtRealTimePriority();

        for (auto _ : state)
        {
            float level = 1.0f;
            int64_t levelLeft = 0;

            for (int64_t b = 0; b < signalBlocks + loudBlocks + silenceBlocks; ++b)
            {
                // The input jumps between silence, -60 dBFS and full scale every 0.1 to 2 s.
                if (b < signalBlocks && levelLeft-- <= 0)
                {
                    const float levels[] { 0.0f, 0.001f / 0.25f, 1.0f / 0.25f };
                    level = levels[random.nextInt (3)];
                    levelLeft = 75 + random.nextInt (1425);
                }
                else if (b >= signalBlocks)
                {
                    level = b < signalBlocks + loudBlocks ? 4.0f : 0.0f;
                }

                fillTest (input, 4, b * block, block, level);
                automation.betweenBlocks (b);

                // In turn, so that the machine's state falls on both alike.
                for (int k = 0; k < 2; ++k)
                {
                    const auto isAutomated = ((b + k) & 1) == 0;
                    buffer.makeCopyOf (input, true);
                    const auto usageBefore = threadUsage();
                    const auto callStart = threadSeconds();

                    if (isAutomated)
                        automation.beforeBlock (b);

                    const auto start = threadSeconds();
                    (isAutomated ? automated : steady).processBlock (buffer, midi);
                    const auto end = threadSeconds();
                    benchmark::DoNotOptimize (buffer.getReadPointer (0));

                    if (isAutomated && end - callStart > 250.0e-6)
                    {
                        const auto usageAfter = threadUsage();
                        slowBlocks.push_back ({ b, end - callStart, usageAfter.ru_minflt - usageBefore.ru_minflt,
                                                usageAfter.ru_majflt - usageBefore.ru_majflt,
                                                (usageAfter.ru_nvcsw - usageBefore.ru_nvcsw) + (usageAfter.ru_nivcsw - usageBefore.ru_nivcsw),
                                                b >= signalBlocks });
                    }

                    if (isAutomated)
                    {
                        if (automation.lastEvent >= 0)
                            eventBlock[automation.lastEvent] = b;
                        if (automation.curveBefore == b)
                            eventBlock[Automation::curve] = b;
                        for (int e = 0; e < Automation::numEvents; ++e)
                        {
                            if (b == eventBlock[e])
                                atChange[e].push_back (end - start);
                            else if (b - eventBlock[e] <= 20)
                                afterChange[e].push_back (end - start);
                        }
                    }

                    if (b < signalBlocks)
                    {
                        (isAutomated ? automatedSignal : steadySignal).push_back (end - start);
                    }
                    else if (b >= signalBlocks + loudBlocks)
                    {
                        (isAutomated ? automatedSilence : steadySilence).push_back (end - start);
                    }

                    if (isAutomated)
                        automatedCall.push_back (end - callStart);
                }
            }
        }

        if (realTime)
            runAtNormalPriority();

        WorstBlockResult r;
        r.realTime = realTime;
        r.slowBlocks = slowBlocks;
        r.steadySignal = figuresOf (steadySignal);
        r.automatedSignal = figuresOf (automatedSignal);
        r.automatedCall = figuresOf (automatedCall);
        r.steadySilence = figuresOf (steadySilence);
        r.automatedSilence = figuresOf (automatedSilence);
        for (int e = 0; e < Automation::numEvents; ++e)
        {
            r.atChange[e] = figuresOf (atChange[e]);
            r.afterChange[e] = figuresOf (afterChange[e]);
        }
        worstBlockResults().emplace_back (name, r);

        state.counters["automatedMaxUs"] = r.automatedCall.max * 1.0e6;
        state.counters["automatedP999Us"] = r.automatedSignal.p999 * 1.0e6;
        state.counters["steadyP999Us"] = r.steadySignal.p999 * 1.0e6;
    }

    void printSweep (const std::map<std::string, double>& per512)
    {
        if (per512.empty())
            return;

        std::printf ("\nCost per channel-sample re the same configuration at 512 (stereo, 48 kHz; each size timed in turn with a 512 run)\n");
        std::printf ("  %-28s", "configuration");
        for (auto size : sweepSizes)
            std::printf (" %7d", size);
        std::printf ("\n");

        for (const auto& c : sweepConfigs())
        {
            std::printf ("  %-28s", c.name().c_str());
            for (auto size : sweepSizes)
            {
                const auto it = per512.find (sweepName (c, size));
                if (it == per512.end())
                    std::printf (" %7s", "-");
                else
                    std::printf (" %6.2fx", it->second);
            }
            std::printf ("\n");
        }
    }

    void printWorstBlocks()
    {
        if (worstBlockResults().empty())
            return;

        std::printf ("\nCPU time per 64-sample block at 48 kHz (1.33 ms of audio), thread clock, in microseconds\n");
        std::printf ("  (\"automated + delivery\" is every automated call, signal, loud second and silence, with the host's setting of the values)\n");
        std::printf ("  %-34s %-26s %8s %8s %8s\n", "run", "part", "median", "99.9 %", "max");
        for (const auto& [name, r] : worstBlockResults())
        {
            const std::pair<const char*, const Figures*> rows[] {
                { "signal, steady", &r.steadySignal },
                { "signal, automated", &r.automatedSignal },
                { "automated + delivery, all", &r.automatedCall },
                { "silence, steady", &r.steadySilence },
                { "silence, automated", &r.automatedSilence },
            };
            for (const auto& [part, f] : rows)
                std::printf ("  %-34s %-26s %8.1f %8.1f %8.1f\n", name.c_str(), part, f->median * 1.0e6, f->p999 * 1.0e6, f->max * 1.0e6);
            std::printf ("  %-34s thread: %s; automated 99.9 %% re steady: %.2fx; automated calls above 250 us: %zu\n", name.c_str(),
                         r.realTime ? "real-time (SCHED_FIFO 50)" : "normal priority (no permission for real-time)",
                         r.automatedSignal.p999 / std::max (1.0e-9, r.steadySignal.p999), r.slowBlocks.size());
            for (const auto& slow : r.slowBlocks)
                std::printf ("  %-34s   block %lld (%s): %.1f us, %ld minor and %ld major page faults, %ld switches away\n", "",
                             (long long) slow.block, slow.silence ? "silence" : "signal", slow.seconds * 1.0e6, slow.minorFaults,
                             slow.majorFaults, slow.switches);
            std::printf ("  %-34s %-26s %8s %8s %8s %8s\n", "", "change (signal and silence)", "median", "max", "next 20", "max");
            for (int e = 0; e < Automation::numEvents; ++e)
                std::printf ("  %-34s %-26s %8.1f %8.1f %8.1f %8.1f\n", "", Automation::eventNames[e], r.atChange[e].median * 1.0e6,
                             r.atChange[e].max * 1.0e6, r.afterChange[e].median * 1.0e6, r.afterChange[e].max * 1.0e6);
        }
    }
} // namespace livebench

void registerLiveBenchmarks()
{
    using namespace livebench;

    for (const auto& c : sweepConfigs())
        for (auto size : sweepSizes)
            benchmark::RegisterBenchmark (sweepName (c, size).c_str(), blockSweep, c, size)->MinTime (0.2);

    const std::string worstName = "worstBlock/60s_then_120s_silence";
    benchmark::RegisterBenchmark (worstName.c_str(), worstBlock, worstName, 60, 120)->Iterations (1)->Unit (benchmark::kMillisecond);
}

void printLiveBenchmarks (const std::map<std::string, double>& per512)
{
    livebench::printSweep (per512);
    livebench::printWorstBlocks();
}
