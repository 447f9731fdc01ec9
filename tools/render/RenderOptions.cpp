/*
 * Turns the tool's arguments into a RenderOptions value and provides the usage text.
 * parseArguments walks the arguments once with a Parser, which tracks the next position and the
 * last error message. Each option either sets a flag or takes a value from "--opt=value" or from
 * the following argument; every other argument is collected as a positional path. After the loop,
 * the options are checked as a whole: help and parameter listing end the checks early, test-signal
 * generation excludes rendering, and a render needs an input and a .wav output that overwrites no
 * other named file. The first error ends parsing and comes back in ParsedArguments.error.
 */
#include "RenderOptions.h"
#include "NumberText.h"

namespace kelvo::render
{
    juce::String usageText()
    {
        return "Usage: kelvo-render [options] <input> <output.wav>\n"
               "       kelvo-render --generate-test-signal <out.wav> [--seconds S] [--sample-rate R] [--channels 1|2]\n"
               "       kelvo-render [--state file] [--curve file] [--set id=value ...] --save-state <file>\n"
               "       kelvo-render --list-params\n"
               "\n"
               "Renders an audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3; mono or stereo) through Kelvo Torvic\n"
               "and writes a WAV file of the same length, sample rate and channel count.\n"
               "\n"
               "Options:\n"
               "  --set id=value              set a parameter in its own unit (dB, ms, %, index...); repeatable.\n"
               "                              Choices and switches also take their names (\"Hard Clip\", on/off)\n"
               "  --curve file.json           transfer curve as a node array: [[x, y, inX, inY, outX, outY], ...]\n"
               "  --state file                start from a saved plug-in state (as --save-state writes it)\n"
               "  --save-state file           write the plug-in state after --state, --curve and --set\n"
               "  --sidechain file            feed this file to the side-chain input and switch the side-chain on\n"
               "  --format int24|float32      output sample format (default int24)\n"
               "  --block-size N              processing block size, 1..65536 (default 512)\n"
               "  --no-latency-compensation   keep the plug-in's reported latency at the start of the output\n"
               "  --quiet                     print errors only\n"
               "  --list-params               list the parameter IDs, ranges and defaults\n"
               "  --help                      show this text\n";
    }

    namespace
    {
        // Cursor shared by the value readers. index is the next argument to consume. error holds
        // the message of the last failed take, which parseArguments passes to fail.
        struct Parser
        {
            const juce::StringArray& args;
            const juce::File& cwd;
            int index = 0;
            juce::String error;

            bool atEnd() const { return index >= args.size(); }

            // "--opt value" or "--opt=value"; an absent value is an error.
            bool takeValue (const juce::String& option, const juce::String& inlineValue, bool hasInline, juce::String& value)
            {
                if (hasInline)
                {
                    value = inlineValue;
                }
                else if (atEnd())
                {
                    error = "option " + option + " needs a value";
                    return false;
                }
                else
                {
                    // Consumes the next argument whatever it looks like, so "--state --quiet"
                    // takes "--quiet" as the state path.
                    value = args[index++];
                }

                // An empty value fails in both forms, so "--state=" and an empty following
                // argument are refused with the same message.
                if (value.isEmpty())
                {
                    error = "option " + option + " needs a value";
                    return false;
                }

                return true;
            }

            bool takeFile (const juce::String& option, const juce::String& inlineValue, bool hasInline, juce::File& file)
            {
                juce::String path;

                if (! takeValue (option, inlineValue, hasInline, path))
                    return false;

                // Relative paths resolve against the working directory given to parseArguments;
                // getChildFile keeps absolute paths as they are.
                file = cwd.getChildFile (path);
                return true;
            }

            bool takeNumber (const juce::String& option, const juce::String& inlineValue, bool hasInline,
                             double minimum, double maximum, double& result)
            {
                juce::String text;

                if (! takeValue (option, inlineValue, hasInline, text))
                    return false;

                // Both limits are inclusive. For example, "--block-size 0" against 1..65536 fails
                // with: option --block-size takes a number from 1 to 65536, not "0".
                if (! parseNumber (text, result) || result < minimum || result > maximum)
                {
                    error = "option " + option + " takes a number from " + formatNumber (minimum) + " to "
                            + formatNumber (maximum) + ", not \"" + text + "\"";
                    return false;
                }

                return true;
            }
        };

        bool isWavName (const juce::File& f)
        {
            return f.hasFileExtension (".wav;.wave");
        }
    } // namespace

    ParsedArguments parseArguments (const juce::StringArray& args, const juce::File& workingDirectory)
    {
        ParsedArguments parsed;
        auto& o = parsed.options;
        Parser p { args, workingDirectory, 0, {} };
        juce::StringArray positional;
        bool optionsEnded = false;
        bool generatorSettingGiven = false;

        // Records the message and returns the partly filled result, so each check can end parsing
        // with a single return. The options read so far stay in that result.
        auto fail = [&parsed] (const juce::String& message)
        {
            parsed.error = message;
            return parsed;
        };

        while (! p.atEnd())
        {
            const auto arg = args[p.index++];

            // A lone "-" counts as a path, and so does every argument after "--". This lets a file
            // whose name starts with '-' be given after "--".
            if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
            {
                positional.add (arg);
                continue;
            }

            if (arg == "--")
            {
                optionsEnded = true;
                continue;
            }

            // Only the first '=' splits the argument. "--set=gain=3" therefore gives the name
            // "--set" and the inline value "gain=3", which the --set branch splits again.
            const auto hasInline = arg.containsChar ('=');
            const auto name = hasInline ? arg.upToFirstOccurrenceOf ("=", false, false) : arg;
            const auto inlineValue = hasInline ? arg.fromFirstOccurrenceOf ("=", false, false) : juce::String();
            bool ok = true;

            // Flags refuse an inline value: "--quiet=1" fails with "option --quiet takes no
            // value".
            auto flag = [&] (bool& target)
            {
                if (hasInline)
                {
                    p.error = "option " + name + " takes no value";
                    return false;
                }

                target = true;
                return true;
            };

            if (name == "--help" || name == "-h")
            {
                ok = flag (o.showHelp);
            }
            else if (name == "--list-params")
            {
                ok = flag (o.listParameters);
            }
            else if (name == "--quiet" || name == "-q")
            {
                ok = flag (o.quiet);
            }
            else if (name == "--no-latency-compensation")
            {
                // The flag goes into a local variable so this option can clear compensateLatency
                // rather than set it.
                bool off = false;
                ok = flag (off);
                o.compensateLatency = ! off;
            }
            else if (name == "--set")
            {
                juce::String assignment;
                ok = p.takeValue (name, inlineValue, hasInline, assignment);

                if (ok)
                {
                    // The assignment splits at its first '=' and both sides are trimmed, so "drive
                    // = 3" stores the id "drive" and the value "3". Whether the id and value are
                    // valid is checked later, against the processor.
                    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
                    const auto value = assignment.fromFirstOccurrenceOf ("=", false, false).trim();

                    // Text without '=', with nothing before it ("=3") or with nothing after it
                    // ("drive=") ends parsing here with the --set message.
                    if (! assignment.containsChar ('=') || id.isEmpty() || value.isEmpty())
                        return fail ("--set takes id=value (for example --set driveMode=3), not \"" + assignment + "\"");

                    // Settings keep their command-line order, and configureProcessor applies them
                    // in that order, so a later --set of the same id wins.
                    o.settings.push_back ({ id, value });
                }
            }
            else if (name == "--curve")
            {
                ok = p.takeFile (name, inlineValue, hasInline, o.curve);
            }
            else if (name == "--state")
            {
                ok = p.takeFile (name, inlineValue, hasInline, o.state);
            }
            else if (name == "--save-state")
            {
                ok = p.takeFile (name, inlineValue, hasInline, o.saveState);
            }
            else if (name == "--sidechain")
            {
                ok = p.takeFile (name, inlineValue, hasInline, o.sidechain);
            }
            else if (name == "--generate-test-signal")
            {
                ok = p.takeFile (name, inlineValue, hasInline, o.testSignal);
            }
            else if (name == "--format")
            {
                juce::String format;
                ok = p.takeValue (name, inlineValue, hasInline, format);

                if (ok)
                {
                    // Names match exactly, case included, so "INT24" is refused.
                    if (format == "int24")
                        o.format = SampleFormat::int24;
                    else if (format == "float32")
                        o.format = SampleFormat::float32;
                    else
                        return fail ("--format takes int24 or float32, not \"" + format + "\"");
                }
            }
            else if (name == "--block-size")
            {
                double size = 0.0;
                ok = p.takeNumber (name, inlineValue, hasInline, 1.0, 65536.0, size);

                // takeNumber accepts any decimal within the range, so this whole-number option
                // checks fractions itself: 512.5 fails, and 512.0 becomes 512.
                if (ok && size != std::floor (size))
                    return fail ("option --block-size takes a whole number, not \"" + formatNumber (size) + "\"");

                if (ok)
                    o.blockSize = (int) size;
            }
            else if (name == "--seconds")
            {
                // These generator options only mark that a generator setting was seen. The check
                // that they come with --generate-test-signal happens after the loop.
                ok = p.takeNumber (name, inlineValue, hasInline, 0.001, 3600.0, o.testSignalSeconds);
                generatorSettingGiven = true;
            }
            else if (name == "--sample-rate")
            {
                ok = p.takeNumber (name, inlineValue, hasInline, 8000.0, 384000.0, o.testSignalSampleRate);
                generatorSettingGiven = true;
            }
            else if (name == "--channels")
            {
                double channels = 0.0;
                ok = p.takeNumber (name, inlineValue, hasInline, 1.0, 2.0, channels);

                if (ok && channels != std::floor (channels))
                    return fail ("option --channels takes 1 or 2");

                if (ok)
                    o.testSignalChannels = (int) channels;
                generatorSettingGiven = true;
            }
            else
            {
                // Anything unmatched ends here, for example "-x" or "--blocksize=256". The message
                // names only the part before '='.
                return fail ("unknown option " + name);
            }

            // Every failure from a take or a flag reaches this point with p.error already filled
            // in.
            if (! ok)
                return fail (p.error);
        }

        // Help and the parameter list skip every check below, so "--help" with stray extra
        // arguments still succeeds.
        if (o.showHelp || o.listParameters)
            return parsed;

        // This check runs before the mode is known, so three paths fail even together with
        // --save-state.
        if (positional.size() > 2)
            return fail ("too many arguments: \"" + positional[2] + "\" (give one input and one output file)");

        if (positional.size() > 0)
            o.input = workingDirectory.getChildFile (positional[0]);

        if (positional.size() > 1)
            o.output = workingDirectory.getChildFile (positional[1]);

        // In test-signal mode, positional files, --sidechain and --save-state are refused;
        // generator settings are allowed only in this branch.
        if (o.testSignal != juce::File())
        {
            if (! positional.isEmpty() || o.sidechain != juce::File() || o.saveState != juce::File())
                return fail ("--generate-test-signal only writes a test signal; render it in a second call");

            if (! isWavName (o.testSignal))
                return fail ("the test signal is written as WAV: give it a .wav name");

            return parsed;
        }

        // This is reached only outside test-signal mode, so "--seconds 2 in.wav out.wav" fails
        // here.
        if (generatorSettingGiven)
            return fail ("--seconds, --sample-rate and --channels only apply to --generate-test-signal");

        // Without positional files, the only valid request is a state save: --state, --curve and
        // --set are applied and the result is written by --save-state. A side-chain makes no sense
        // there.
        if (positional.isEmpty())
        {
            if (o.saveState != juce::File())
            {
                if (o.sidechain != juce::File())
                    return fail ("--sidechain needs an input and an output file");

                return parsed;
            }

            return fail ("missing input and output files");
        }

        if (positional.size() == 1)
            return fail ("missing output file");

        // Only the output name is checked here. The input may be in any format a reader accepts
        // later, when it is opened.
        if (! isWavName (o.output))
            return fail ("the output is written as WAV: give it a .wav name, not \"" + o.output.getFileName() + "\"");

        // The comparison uses the resolved File values. An unset sidechain is an empty File, which
        // a .wav output never equals.
        if (o.output == o.input || o.output == o.sidechain)
            return fail ("the output file would overwrite an input file");

        // The state file must not replace the input, the output or the side-chain file of the same
        // call.
        if (o.saveState != juce::File()
            && (o.saveState == o.output || o.saveState == o.input || o.saveState == o.sidechain))
            return fail ("--save-state would overwrite an audio file");

        return parsed;
    }
} // namespace kelvo::render
