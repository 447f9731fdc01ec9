/*
 * Turns the tool's command-line arguments into one run and returns an exit code. runCommandLine
 * parses the arguments and then takes the first action that applies: printing help, writing a test
 * signal, listing parameters, or configuring the processor and then rendering and/or saving its
 * state. Errors and warnings go to console.err with the tool name in front, and summaries go to
 * console.out unless quiet is set. Progress drawing and the stop check reach renderFile only as
 * callbacks. State is captured before rendering but written only after the render succeeds.
 */
#include "CommandLine.h"
#include "NumberText.h"
#include "Renderer.h"
#include "TestSignal.h"

namespace kelvo::render
{
    namespace
    {
        constexpr const char* toolName = "kelvo-render";

        void printError (Console& console, const juce::String& message)
        {
            console.err << toolName << ": error: " << message << std::endl;
        }

        void printWarning (Console& console, const juce::String& message)
        {
            console.err << toolName << ": warning: " << message << std::endl;
        }

        juce::String channelsText (int numChannels)
        {
            // A count of 1 gives "mono", 2 gives "stereo", and any other count is spelled out, so
            // 6 gives "6 channels".
            return numChannels == 1 ? "mono" : numChannels == 2 ? "stereo" : juce::String (numChannels) + " channels";
        }

        juce::String formatText (SampleFormat format)
        {
            // Any format other than float32 is reported as int24.
            return format == SampleFormat::float32 ? "float32" : "int24";
        }

        juce::String decibelsText (float gain)
        {
            // Zero or negative gain has no finite decibel value, so it is named as silence
            // instead.
            if (gain <= 0.0f)
                return "silence";

            // Rounded first, so a peak a hair below full scale reads 0.0, not -0.0.
            const auto tenths = std::round (juce::Decibels::gainToDecibels (gain) * 10.0f);
            // For example, gain 0.5 is about -6.02 dB, which gives tenths of -60 and prints "-6.0
            // dBFS".
            return juce::String (tenths == 0.0f ? 0.0f : tenths / 10.0f, 1) + " dBFS";
        }

        /** A one-line bar redrawn in place with '\r'; only redrawn when the shown percentage changes. */
        class ProgressBar
        {
        public:
            explicit ProgressBar (std::ostream& s) : stream (s) {}

            void update (double fraction)
            {
                // The fraction is clamped and truncated, so 0.999 shows 99% and anything past 1
                // shows 100%.
                const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));

                if (percent == lastPercent)
                    return;

                lastPercent = percent;
                constexpr int width = 40;
                // With a width of 40, 50% fills 50 * 40 / 100 = 20 cells and pads the other 20
                // with spaces.
                const auto filled = percent * width / 100;
                stream << "\rRendering [" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ')
                       << "] " << percent << "%" << std::flush;
            }

            void finish()
            {
                // If update never ran, nothing was drawn and the line is left alone. Otherwise 60
                // spaces cover the widest bar text, which is 57 characters at 100%.
                if (lastPercent >= 0)
                    stream << "\r" << std::string (60, ' ') << "\r" << std::flush;
            }

        private:
            std::ostream& stream;
            // -1 never equals a clamped percentage, so the first update always draws.
            int lastPercent = -1;
        };

        int generateTestSignal (const RenderOptions& options, Console& console)
        {
            // This path never builds the processor; the signal is generated and written directly.
            const auto signal = makeTestSignal (options.testSignalSampleRate, options.testSignalSeconds, options.testSignalChannels);

            if (auto r = writeWavFile (options.testSignal, signal, options.testSignalSampleRate, options.format); r.failed())
            {
                printError (console, r.getErrorMessage());
                return exitFailure;
            }

            if (! options.quiet)
                console.out << "Wrote test signal " << options.testSignal.getFullPathName() << " ("
                            << formatNumber (options.testSignalSeconds) << " s, " << formatNumber (options.testSignalSampleRate)
                            << " Hz, " << channelsText (options.testSignalChannels) << ", " << formatText (options.format) << ")"
                            << std::endl;

            return exitSuccess;
        }
    } // namespace

    int runCommandLine (const juce::StringArray& args, const juce::File& workingDirectory, Console& console)
    {
        const auto parsed = parseArguments (args, workingDirectory);

        if (! parsed.ok())
        {
            printError (console, parsed.error);
            console.err << "Run " << toolName << " --help for the options." << std::endl;
            return exitUsage;
        }

        const auto& options = parsed.options;

        if (options.showHelp)
        {
            console.out << usageText();
            return exitSuccess;
        }

        // An empty File means the option was not given. A test-signal request returns here, so
        // listing, configuring and rendering are all skipped.
        if (options.testSignal != juce::File())
            return generateTestSignal (options, console);

        KelvoTorvicAudioProcessor processor;

        if (options.listParameters)
        {
            console.out << describeParameters (processor);
            return exitSuccess;
        }

        juce::StringArray warnings;
        const auto configured = configureProcessor (processor, options, warnings);

        // Warnings are printed even when configuration then fails, so the user sees them next to
        // the error.
        for (const auto& w : warnings)
            printWarning (console, w);

        if (configured.failed())
        {
            printError (console, configured.getErrorMessage());
            return exitFailure;
        }

        // The state is taken as configured, before rendering, but written only after a successful
        // render: a failed run leaves no file at all.
        juce::MemoryBlock state;

        if (options.saveState != juce::File())
        {
            processor.getStateInformation (state);

            // The target is checked before rendering, so an unwritable state path fails without
            // spending any render time.
            if (auto r = checkWritableTarget (options.saveState); r.failed())
            {
                printError (console, r.getErrorMessage());
                return exitFailure;
            }
        }

        // The no-render exit and the end of a successful render both call this, so saving behaves
        // the same on either path.
        auto saveState = [&]
        {
            if (options.saveState == juce::File())
                return exitSuccess;

            if (auto r = writeFileAtomically (options.saveState, state); r.failed())
            {
                printError (console, r.getErrorMessage());
                return exitFailure;
            }

            if (! options.quiet)
                console.out << "Saved state " << options.saveState.getFullPathName() << std::endl;

            return exitSuccess;
        };

        if (! options.wantsRender())
            return saveState();

        ProgressBar bar (console.err);
        const auto drawProgress = console.showProgress && ! options.quiet;
        RenderCallbacks callbacks;

        if (drawProgress)
            callbacks.progress = [&bar] (double fraction) { bar.update (fraction); };

        auto stopped = false;
        // stopped records whether the last poll asked to stop, so a failed render can return
        // exitInterrupted. If console.shouldStop is empty, the render is never stopped.
        callbacks.shouldStop = [&console, &stopped]
        {
            stopped = console.shouldStop && console.shouldStop();
            return stopped;
        };

        RenderReport report;
        const auto rendered = renderFile (processor, options, callbacks, report);
        // The bar is cleared before any error or summary is printed, so those messages start on a
        // clean line.
        bar.finish();

        if (rendered.failed())
        {
            printError (console, rendered.getErrorMessage());
            return stopped ? exitInterrupted : exitFailure;
        }

        for (const auto& w : report.warnings)
            printWarning (console, w);

        // Clipping is reported only for int24 output, because float32 keeps samples past full
        // scale.
        if (options.format == SampleFormat::int24 && report.numClipped > 0)
            printWarning (console, juce::String (report.numClipped) + " output samples went past full scale (peak "
                                       + decibelsText (report.peak) + ") and were clipped in the 24-bit file; "
                                       + "--format float32 keeps them");

        if (! options.quiet)
        {
            // A zero sample rate would divide by zero, so the duration is shown as 0 instead.
            const auto seconds = report.sampleRate > 0.0 ? (double) report.numSamples / report.sampleRate : 0.0;
            juce::String latency = "latency " + juce::String (report.latencySamples) + " samples";

            // Whether latency was compensated is mentioned only when there is latency to report.
            if (report.latencySamples > 0)
                latency << (report.latencyCompensated ? ", compensated" : ", kept");

            console.out << "Rendered " << options.input.getFileName() << " -> " << options.output.getFullPathName() << "\n"
                        << "  " << juce::String (seconds, 2) << " s, " << formatNumber (report.sampleRate) << " Hz, "
                        << channelsText (report.numChannels) << ", " << formatText (options.format) << ", " << latency
                        << ", peak " << decibelsText (report.peak) << std::endl;
        }

        return saveState();
    }
} // namespace kelvo::render
