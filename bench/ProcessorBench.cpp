// Cost of processBlock for each distortion shape in both qualities, fully wet and at a 50 % mix, against
// JUCE's bare 2x oversampler (stereo, 48 kHz, blocks of 512). Ends with each cost as a multiple of the
// oversampler's, measured in the same run. The `processBlockPairWorst` benchmarks time the heaviest input
// for the shapes whose "High" work could grow with the signal: a full-scale 20 kHz sine at drive 50.
//
//   kelvo_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//
// The table comes from the `processBlockPair` benchmarks: each runs one block through the bare
// oversampler, "Standard" and "High" in turn, on the same input, and times each block on its own, so
// that the machine's slow spells fall on all three alike and cancel out of the ratios. With repetitions
// the table takes each ratio's median. Repetitions run interleaved in random order by default;
// `--benchmark_enable_random_interleaving=false` runs them back to back. The single `processBlock`
// benchmarks give each configuration's own time.
#include "engine/ParameterIds.h"
#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include <chrono>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numChannels = 2;
    constexpr int channelSamplesPerBlock = blockSize * numChannels;
    const std::string oversamplerName = "oversampler2x/reference";

    // A sine plus noise peaking near -12 dBFS, one second long, so consecutive blocks differ.
    const juce::AudioBuffer<float>& testInput()
    {
        static const auto buffer = []
        {
            juce::AudioBuffer<float> b (numChannels, (int) sampleRate);
            juce::Random random (1234);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (ch, i, 0.2f * std::sin (juce::MathConstants<float>::twoPi * 220.0f * (float) i / (float) sampleRate + (float) ch)
                                            + 0.05f * (random.nextFloat() * 2.0f - 1.0f));

            return b;
        }();

        return buffer;
    }

    // A full-scale 20 kHz sine: at drive 50 the square and the folder jump and fold most often per sample.
    const juce::AudioBuffer<float>& worstInput()
    {
        static const auto buffer = []
        {
            juce::AudioBuffer<float> b (numChannels, (int) sampleRate);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (ch, i, (float) std::sin (juce::MathConstants<double>::twoPi * 20000.0 * i / sampleRate + ch));

            return b;
        }();

        return buffer;
    }

    // The input and drive range a benchmark runs with.
    struct Load
    {
        bool worst = false;
        float driveMin = 1.0f, driveMax = 20.0f;
    };

    const Load typicalLoad {}, worstLoad { true, 50.0f, 50.0f };

    /** Copies the next block of the test input into `block`, wrapping around. */
    struct InputFeeder
    {
        int position = 0;
        bool worst = false;

        void fill (juce::AudioBuffer<float>& block)
        {
            const auto& input = worst ? worstInput() : testInput();

            if (position + blockSize > input.getNumSamples())
                position = 0;

            for (int ch = 0; ch < numChannels; ++ch)
                block.copyFrom (ch, 0, input, ch, position, blockSize);

            position += blockSize;
        }
    };

    void setParameter (KelvoTorvicAudioProcessor& processor, const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void prepare (KelvoTorvicAudioProcessor& processor, int shape, float dryWetPct, bool high, const Load& load = typicalLoad)
    {
        setParameter (processor, kelvo::ids::driveMode, (float) shape);
        setParameter (processor, kelvo::ids::quality, high ? 1.0f : 0.0f);
        setParameter (processor, kelvo::ids::dryWetPct, dryWetPct);
        setParameter (processor, kelvo::ids::driveMin, load.driveMin);
        setParameter (processor, kelvo::ids::driveMax, load.driveMax);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // Past the envelope's attack and every smoother's ramp before timing starts.
    constexpr int warmUpBlocks = 100;

    void processorBlock (benchmark::State& state, int shape, float dryWetPct, bool high)
    {
        KelvoTorvicAudioProcessor processor;
        prepare (processor, shape, dryWetPct, high);

        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;
        InputFeeder feeder;

        for (int i = 0; i < warmUpBlocks; ++i)
        {
            feeder.fill (block);
            processor.processBlock (block, midi);
        }

        for (auto _ : state)
        {
            feeder.fill (block);
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * channelSamplesPerBlock);
    }

    void bareOversampler (benchmark::State& state)
    {
        juce::dsp::Oversampling<float> oversampler ((size_t) numChannels, 1,
                                                    juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
        oversampler.initProcessing ((size_t) blockSize);

        juce::AudioBuffer<float> block (numChannels, blockSize);
        InputFeeder feeder;

        for (auto _ : state)
        {
            feeder.fill (block);
            juce::dsp::AudioBlock<float> audio (block);
            benchmark::DoNotOptimize (oversampler.processSamplesUp (audio).getChannelPointer (0));
            oversampler.processSamplesDown (audio);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * channelSamplesPerBlock);
    }

    // The three in turn, block by block, each timed on its own; the order rotates, so that none always
    // runs with the caches as the one before left them.
    void pairedBlocks (benchmark::State& state, int shape, float dryWetPct, Load load)
    {
        using Clock = std::chrono::steady_clock;
        KelvoTorvicAudioProcessor standard, high;
        prepare (standard, shape, dryWetPct, false, load);
        prepare (high, shape, dryWetPct, true, load);
        juce::dsp::Oversampling<float> oversampler ((size_t) numChannels, 1,
                                                    juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
        oversampler.initProcessing ((size_t) blockSize);

        juce::AudioBuffer<float> input (numChannels, blockSize), block (numChannels, blockSize);
        juce::MidiBuffer midi;
        InputFeeder feeder;
        feeder.worst = load.worst;

        auto run = [&] (int which)
        {
            if (which == 0)
            {
                juce::dsp::AudioBlock<float> audio (block);
                benchmark::DoNotOptimize (oversampler.processSamplesUp (audio).getChannelPointer (0));
                oversampler.processSamplesDown (audio);
            }
            else
            {
                (which == 1 ? standard : high).processBlock (block, midi);
            }
        };

        for (int i = 0; i < warmUpBlocks; ++i)
        {
            feeder.fill (input);
            for (int which = 1; which < 3; ++which)
            {
                block.makeCopyOf (input, true);
                run (which);
            }
        }

        double spent[3] {};
        int first = 0;

        for (auto _ : state)
        {
            feeder.fill (input);

            for (int k = 0; k < 3; ++k)
            {
                const auto which = (first + k) % 3;
                block.makeCopyOf (input, true);
                const auto start = Clock::now();
                run (which);
                benchmark::DoNotOptimize (block.getReadPointer (0));
                benchmark::ClobberMemory();
                spent[which] += std::chrono::duration<double> (Clock::now() - start).count();
            }

            first = (first + 1) % 3;
        }

        if (spent[0] > 0.0 && spent[1] > 0.0)
        {
            state.counters["standardPerOversampler"] = spent[1] / spent[0];
            state.counters["highPerOversampler"] = spent[2] / spent[0];
            state.counters["highPerStandard"] = spent[2] / spent[1];
            state.counters["oversamplerNsPerChannelSample"] = spent[0] * 1.0e9 / ((double) state.iterations() * channelSamplesPerBlock);
        }
    }

    std::string pairBenchmarkName (int shape, bool partialMix, bool worst = false)
    {
        auto name = kelvo::getShapeNames()[shape].retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ");
        return std::string ("processBlockPair") + (worst ? "Worst" : "") + (partialMix ? "Mix50/" : "/") + std::to_string (shape) + "_"
               + name.replaceCharacter (' ', '_').toStdString();
    }

    // Fully wet (the default) the dry path rests; at a partial mix it runs too.
    std::string shapeBenchmarkName (int shape, bool partialMix, bool high)
    {
        auto name = kelvo::getShapeNames()[shape].retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ");
        return std::string ("processBlock") + (high ? "High" : "") + (partialMix ? "Mix50/" : "/") + std::to_string (shape) + "_"
               + name.replaceCharacter (' ', '_').toStdString();
    }

    /** The normal console output, plus the paired benchmarks' ratios for the table. */
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        // Colours only on a terminal, so a log file stays readable.
        RatioReporter()
            : ConsoleReporter (isatty (STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular)
        {
        }

        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
            {
                if (run.error_occurred)
                    continue;

                const auto& name = run.run_name.function_name;

                for (const auto& [counter, value] : run.counters)
                {
                    const auto key = name + "|" + counter;

                    if (run.run_type == Run::RT_Iteration)
                    {
                        auto& total = iterationValues[key];
                        total.first += value.value;
                        total.second += 1;
                    }
                    else if (run.aggregate_name == "median")
                    {
                        medianValues[key] = value.value;
                    }
                }
            }
        }

        void printRatios() const
        {
            std::printf ("\nprocessBlock per shape as a multiple of the bare JUCE 2x oversampler "
                         "(stereo, %.0f kHz, block %d; the three timed block by block in turn)\n",
                         sampleRate / 1000.0, blockSize);

            std::printf ("  %-18s %10s %10s %10s %10s %12s %12s\n", "shape", "Standard", "Std 50 %", "High", "High 50 %",
                         "High/Std", "High/Std 50");

            auto reference = 0.0;
            auto count = 0;

            for (int shape = 0; shape < kelvo::numShapes; ++shape)
            {
                const auto full = pairBenchmarkName (shape, false), mix = pairBenchmarkName (shape, true);

                if (typical (full, "highPerStandard") <= 0.0 && typical (mix, "highPerStandard") <= 0.0)
                    continue;

                for (const auto& name : { full, mix })
                    if (const auto ns = typical (name, "oversamplerNsPerChannelSample"); ns > 0.0)
                    {
                        reference += ns;
                        ++count;
                    }

                const auto label = std::to_string (shape) + " " + kelvo::getShapeNames()[shape].toStdString();
                std::printf ("  %-18s %10.2f %10.2f %10.2f %10.2f %12.2f %12.2f\n", label.c_str(), typical (full, "standardPerOversampler"),
                             typical (mix, "standardPerOversampler"), typical (full, "highPerOversampler"), typical (mix, "highPerOversampler"),
                             typical (full, "highPerStandard"), typical (mix, "highPerStandard"));
            }

            if (count == 0)
            {
                std::printf ("  (the processBlockPair benchmarks were filtered out: no ratios)\n");
                return;
            }

            std::printf ("  %-18s %10.2f  (%.2f ns per channel-sample)\n", "bare oversampler", 1.0, reference / count);

            auto headed = false;
            for (int shape = 0; shape < kelvo::numShapes; ++shape)
            {
                const auto full = pairBenchmarkName (shape, false, true), mix = pairBenchmarkName (shape, true, true);
                if (typical (full, "highPerStandard") <= 0.0 && typical (mix, "highPerStandard") <= 0.0)
                    continue;
                if (! headed)
                    std::printf ("\nWorst block: a full-scale 20 kHz sine at drive 50\n  %-18s %10s %10s %10s %10s %12s %12s\n", "shape", "Standard",
                                 "Std 50 %", "High", "High 50 %", "High/Std", "High/Std 50");
                headed = true;
                const auto label = std::to_string (shape) + " " + kelvo::getShapeNames()[shape].toStdString();
                std::printf ("  %-18s %10.2f %10.2f %10.2f %10.2f %12.2f %12.2f\n", label.c_str(), typical (full, "standardPerOversampler"),
                             typical (mix, "standardPerOversampler"), typical (full, "highPerOversampler"), typical (mix, "highPerOversampler"),
                             typical (full, "highPerStandard"), typical (mix, "highPerStandard"));
            }
        }

        /** Every benchmark's typical value of one counter, by name. */
        std::map<std::string, double> counterByName (const std::string& counter) const
        {
            std::map<std::string, double> values;
            for (const auto& entry : iterationValues)
                if (const auto bar = entry.first.rfind ('|'); bar != std::string::npos && entry.first.substr (bar + 1) == counter)
                    values[entry.first.substr (0, bar)] = typical (entry.first.substr (0, bar), counter);
            return values;
        }

    private:
        std::map<std::string, std::pair<double, int>> iterationValues;
        std::map<std::string, double> medianValues; // with --benchmark_repetitions: steadier than the mean on a busy machine

        double typical (const std::string& name, const std::string& counter) const
        {
            const auto key = name + "|" + counter;

            if (const auto m = medianValues.find (key); m != medianValues.end())
                return m->second;

            const auto it = iterationValues.find (key);
            return it == iterationValues.end() || it->second.second == 0 ? 0.0 : it->second.first / it->second.second;
        }
    };
} // namespace

void registerLiveBenchmarks();
void printLiveBenchmarks (const std::map<std::string, double>& per512);

int main (int argc, char** argv)
{
    // The processor's parameter tree needs JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::RegisterBenchmark (oversamplerName.c_str(), bareOversampler);

    for (bool partialMix : { false, true })
        for (int shape = 0; shape < kelvo::numShapes; ++shape)
            benchmark::RegisterBenchmark (pairBenchmarkName (shape, partialMix).c_str(), pairedBlocks, shape, partialMix ? 50.0f : 100.0f, typicalLoad);

    // The shapes whose "High" has its own filter for jumps and folds.
    for (bool partialMix : { false, true })
        for (int shape : { 3, 4, 5 })
            benchmark::RegisterBenchmark (pairBenchmarkName (shape, partialMix, true).c_str(), pairedBlocks, shape, partialMix ? 50.0f : 100.0f, worstLoad);

    for (bool high : { false, true })
        for (bool partialMix : { false, true })
            for (int shape = 0; shape < kelvo::numShapes; ++shape)
                benchmark::RegisterBenchmark (shapeBenchmarkName (shape, partialMix, high).c_str(), processorBlock, shape,
                                              partialMix ? 50.0f : 100.0f, high);

    registerLiveBenchmarks();

    // The default goes first, so an explicit flag on the command line overrides it.
    std::vector<char*> args (argv, argv + argc);
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    args.insert (args.begin() + (argc > 0 ? 1 : 0), interleaving.data());
    auto numArgs = (int) args.size();
    args.push_back (nullptr);
    argv = args.data();
    argc = numArgs;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    printLiveBenchmarks (reporter.counterByName ("per512"));
    benchmark::Shutdown();
    return 0;
}
