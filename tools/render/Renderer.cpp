/*
 * Does the processor-facing work of the render tool: applies a saved state, a curve file and --set
 * values to the processor, lists its parameters, renders an input file through it and writes the
 * results. checkReadable runs before any read so that errors say why a file cannot be used, and
 * openReader also limits channel counts and sample rates. renderFile sets the bus layout, opens
 * the output, prepares the processor as an offline host, then loops block by block over the input
 * plus the latency tail. Outputs go to a hidden temporary file beside the target and are moved
 * into place only on success, so a failed render leaves the target as it was.
 */
#include "Renderer.h"
#include "NumberText.h"

#include "engine/GuardedReader.h"
#include "engine/NodeArray.h"
#include "engine/ParameterIds.h"
#include "engine/Parameters.h"
#include "player/CheckedAudioFile.h"

#include <cmath>

namespace kelvo::render
{
    namespace
    {

        juce::String quoted (const juce::File& f)
        {
            return "\"" + f.getFullPathName() + "\"";
        }

        // Distinguishes the reasons a file cannot be opened, so the message says which one it is.
        juce::Result checkReadable (const juce::File& file, const juce::String& what)
        {
            // Folders are tested first because existsAsFile is false for a folder, which would
            // otherwise be reported as missing.
            if (file.isDirectory())
                return juce::Result::fail (what + " " + quoted (file) + " is a folder, not a file");

            if (! file.existsAsFile())
                return juce::Result::fail (what + " " + quoted (file) + " does not exist");

            // Actually opening a stream reveals permission problems that the existence checks
            // miss. The stream closes again when this function returns.
            juce::FileInputStream stream (file);

            if (stream.failedToOpen())
                return juce::Result::fail ("cannot read " + what + " " + quoted (file) + ": " + stream.getStatus().getErrorMessage());

            return juce::Result::ok();
        }

        // Choice, int and bool parameters hold only whole values, so setParameterFromText refuses
        // fractions for them.
        bool isDiscrete (juce::RangedAudioParameter& p)
        {
            return dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr || dynamic_cast<juce::AudioParameterInt*> (&p) != nullptr || dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr;
        }

        juce::String choiceList (const juce::AudioParameterChoice& choice)
        {
            juce::StringArray items;

            // Each entry is an index followed by a name, and entries are separated by commas. Both
            // forms are accepted by --set.
            for (int i = 0; i < choice.choices.size(); ++i)
                items.add (juce::String (i) + " " + choice.choices[i]);

            return items.joinIntoString (", ");
        }

        // The valid range in the parameter's own words, e.g. "0.1 ms .. 2000.0 ms" or "0 .. 9".
        juce::String rangeText (juce::RangedAudioParameter& p)
        {
            const auto& range = p.getNormalisableRange();

            // Choices and switches show their numeric ends, because their text would be a name or
            // on/off. Other parameters show the texts of normalised 0 and 1, which carry their
            // unit.
            if (dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr || dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
                return formatNumber (range.start) + " .. " + formatNumber (range.end);

            return p.getText (0.0f, 64) + " .. " + p.getText (1.0f, 64);
        }

        std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                             const juce::String& what, juce::Result& result)
        {
            result = checkReadable (file, what);

            if (result.failed())
                return {};

            // A null reader means that no registered format could read the file.
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

            if (reader == nullptr || ! KelvoAudio::hasUsableLayout (*reader, file))
            {
                result = juce::Result::fail (what + " " + quoted (file) + " is not a supported audio file (WAV, AIFF, FLAC, Ogg Vorbis or MP3)");
                return {};
            }

            if (reader->numChannels < 1 || reader->numChannels > 2)
            {
                result = juce::Result::fail (what + " " + quoted (file) + " has " + juce::String (reader->numChannels) + " channels; the plug-in takes mono or stereo");
                return {};
            }

            // The negated form also refuses a NaN sample rate, because NaN fails both comparisons.
            if (! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 1.0e6) || reader->lengthInSamples < 0)
            {
                result = juce::Result::fail (what + " " + quoted (file) + " has an unusable sample rate or length");
                return {};
            }

            return reader;
        }

        /** Reads the part of [position, position + n) that lies within the stated length. Readers zero-fill
            what they cannot deliver; once one fails it counts as ended and is not asked again, and
            `endedAt` keeps the block where that happened. */
        void readBlock (juce::AudioFormatReader& reader, float* const* channels, int numChannels, juce::int64 position,
                        int n, juce::int64& endedAt, juce::int64 statedLength)
        {
            // With a stated length of 1000, position 960 and n 512, 40 samples are read. At or
            // past the stated length nothing is read, and the buffer cleared by the caller stays
            // silent.
            const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, statedLength - position);

            if (available <= 0 || endedAt >= 0)
                return;

            // A failed read marks the reader as ended at this block. Later calls return early
            // because endedAt is no longer negative, so a failing reader is never read again.
            if (! reader.read (channels, numChannels, position, available))
                endedAt = position;
        }

        juce::AudioChannelSet channelSetFor (int numChannels)
        {
            // Only 1 or 2 arrive here, because openReader refuses other channel counts.
            return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        }
    } // namespace

    //==============================================================================
    juce::Result setParameterFromText (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                       const juce::String& text)
    {
        // The lookup is exact. On a miss, every parameter is scanned for an ID that differs only
        // in case, so a case-only typo gets a "did you mean" hint.
        auto* param = state.getParameter (id);

        if (param == nullptr)
        {
            juce::String hint;

            for (auto* p : state.processor.getParameters())
                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                    if (withId->paramID.equalsIgnoreCase (id))
                        hint = " (did you mean " + withId->paramID + "?)";

            return juce::Result::fail ("unknown parameter ID \"" + id + "\"" + hint + "; kelvo-render --list-params lists them");
        }

        const auto& range = param->getNormalisableRange();
        const auto trimmed = text.trim();
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param);
        const auto isSwitch = dynamic_cast<juce::AudioParameterBool*> (param) != nullptr;
        const auto assignment = id + "=" + trimmed;
        double number = 0.0;

        // Text that parses as a number is always used as a number. Names are tried only when the
        // text is not numeric.
        if (! parseNumber (trimmed, number))
        {
            // Choice names are matched ignoring case and become their index. Switches accept
            // on/true/yes and off/false/no, also ignoring case.
            if (choice != nullptr && choice->choices.contains (trimmed, true))
            {
                number = choice->choices.indexOf (trimmed, true);
            }
            else if (isSwitch && juce::StringArray { "on", "true", "yes" }.contains (trimmed, true))
            {
                number = 1.0;
            }
            else if (isSwitch && juce::StringArray { "off", "false", "no" }.contains (trimmed, true))
            {
                number = 0.0;
            }
            else
            {
                juce::String expected = "a number";

                if (choice != nullptr)
                    expected = "an index or a name: " + choiceList (*choice);
                else if (isSwitch)
                    expected = "0 or 1 (or on/off)";

                return juce::Result::fail (assignment + ": " + id + " takes " + expected);
            }
        }

        // In the unit the text shows (per cent for the Shape), compared in the parameter's own precision: -0.1
        // is the end of a range that stores -0.1f.
        const auto value = (float) (number / (double) kelvo::textScale (id));

        // Both ends of the range are valid. For a choice, the message also lists the choices with
        // their indices.
        if (value < range.start || value > range.end)
        {
            auto message = assignment + " is out of range: " + id + " takes " + rangeText (*param);

            if (choice != nullptr)
                message << " (" << choiceList (*choice) << ")";

            return juce::Result::fail (message);
        }

        // This runs after the range check, so an in-range fraction such as 2.5 for an index
        // parameter gets the whole-number message.
        if (isDiscrete (*param) && value != std::floor (value))
            return juce::Result::fail (assignment + ": " + id + " takes whole numbers, " + rangeText (*param));

        // The host path: a normalised value, announced as a gesture.
        param->beginChangeGesture();
        // convertTo0to1 maps the checked value into the normalised range. The begin/end pair
        // around it is the sequence a host sends for one edit, so listeners see one complete
        // gesture.
        param->setValueNotifyingHost (param->convertTo0to1 (value));
        param->endChangeGesture();
        return juce::Result::ok();
    }

    juce::String describeParameters (KelvoTorvicAudioProcessor& processor)
    {
        juce::String text;
        text << "Parameters (set with --set id=value, in the unit shown):\n";

        for (auto* p : processor.getParameters())
        {
            // Parameters without a range are left out of the list.
            auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);

            if (param == nullptr)
                continue;

            // The default is held in normalised form. A choice shows it as an index and a name,
            // followed by the full choice list on an indented line; other parameters show the
            // default's text.
            const auto defaultNorm = param->getDefaultValue();
            auto line = "  " + param->paramID.paddedRight (' ', 20) + param->getName (64).paddedRight (' ', 20) + rangeText (*param).paddedRight (' ', 24) + "default ";

            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
                line << formatNumber (param->convertFrom0to1 (defaultNorm)) << " (" << param->getText (defaultNorm, 64)
                     << ")\n      " << choiceList (*choice);
            else
                line << param->getText (defaultNorm, 64);

            text << line.trimEnd() << "\n";
        }

        return text;
    }

    //==============================================================================
    juce::Result readCurveFile (const juce::File& file, CurveNodes& nodes, int& skipped)
    {
        const juce::String what = "curve file";

        // Each failure message names the curve file with its full path, so the user can tell which
        // file failed.
        if (auto r = checkReadable (file, what); r.failed())
            return r;

        juce::String text;

        // The read is given the byte cap from nodeArrayLimits. JSON parsing below uses the same
        // limits, before any node is built.
        if (auto r = readTextFileGuarded (file, nodeArrayLimits.maxBytes, text); r.failed())
            return juce::Result::fail ("cannot read " + what + " " + quoted (file) + ": " + r.getErrorMessage());

        juce::var json;

        if (auto r = parseJsonGuarded (text, nodeArrayLimits, json); r.failed())
            return juce::Result::fail (what + " " + quoted (file) + " is not valid JSON: " + r.getErrorMessage());

        // A top level that is not an array skips this check and is left to nodesFromJson to judge.
        if (const auto* elements = json.getArray())
        {
            // Short or non-array elements are skipped by the node reader; a six-entry element with text in
            // it would silently become zeros, so that is refused here.
            for (int i = 0; i < elements->size(); ++i)
            {
                // Only elements with at least six entries are checked, and only their first six
                // entries. For example, [0, 0, "a", 0, 0, 0] as the first element fails as node 1.
                if (const auto* values = elements->getReference (i).getArray(); values != nullptr && values->size() >= 6)
                {
                    for (int k = 0; k < 6; ++k)
                    {
                        const auto& v = values->getReference (k);

                        if (! (v.isInt() || v.isInt64() || v.isDouble()))
                            return juce::Result::fail (what + " " + quoted (file) + ": node " + juce::String (i + 1) + " has an entry that is not a number");
                    }
                }
            }
        }

        // skipped receives the number of elements the node reader passed over. configureProcessor
        // turns a non-zero count into a warning.
        if (auto r = nodesFromJson (text, nodes, &skipped); r.failed())
            return juce::Result::fail (what + " " + quoted (file) + " " + r.getErrorMessage());

        return juce::Result::ok();
    }

    juce::Result readStateFile (const juce::File& file, const juce::String& expectedRootTag, juce::MemoryBlock& blob)
    {
        const juce::String what = "state file";

        if (auto r = checkReadable (file, what); r.failed())
            return r;

        juce::MemoryBlock data;

        // The read is capped at stateLimits.maxBytes, and its failure message suggests size as a
        // possible cause.
        if (auto r = readFileGuarded (file, stateLimits.maxBytes, data); r.failed())
            return juce::Result::fail ("cannot read " + what + " " + quoted (file) + ": " + r.getErrorMessage()
                                       + " (too large to be a plug-in state?)");

        juce::String error;
        const auto xml = readStateBlob (data.getData(), data.getSize(), error);

        if (xml == nullptr)
            return juce::Result::fail (what + " " + quoted (file) + " is not a plug-in state (" + error + "; expected the binary state that --save-state writes)");

        // The root tag must match the processor's own state type. A state with another root is
        // refused, by its tag name, before setStateInformation ever sees it.
        if (! xml->hasTagName (expectedRootTag))
            return juce::Result::fail (what + " " + quoted (file) + " holds a \"" + xml->getTagName() + "\" state, not a Kelvo Torvic state (\"" + expectedRootTag + "\")");

        // blob is replaced only on success. It holds the raw bytes, not the parsed XML, because
        // setStateInformation takes the binary form.
        blob = std::move (data);
        return juce::Result::ok();
    }

    juce::Result configureProcessor (KelvoTorvicAudioProcessor& processor, const RenderOptions& options,
                                     juce::StringArray& warnings)
    {
        // The order matters. The state comes first, then the curve, then the side-chain switch,
        // then the --set values, so each later step overrides the earlier ones; a --set on the
        // side-chain switch overrides what --sidechain sets.
        if (options.state != juce::File())
        {
            juce::MemoryBlock blob;

            // The expected root tag is the type of the processor's own parameter tree.
            if (auto r = readStateFile (options.state, processor.parameters.state.getType().toString(), blob); r.failed())
                return r;

            processor.setStateInformation (blob.getData(), (int) blob.getSize());
        }

        if (options.curve != juce::File())
        {
            CurveNodes nodes;
            int skipped = 0;

            if (auto r = readCurveFile (options.curve, nodes, skipped); r.failed())
                return r;

            // Skipped elements only produce a warning. The curve is still applied with the nodes
            // that were read.
            if (skipped > 0)
                warnings.add ("curve file " + quoted (options.curve) + ": skipped " + juce::String (skipped) + " element(s) that are not arrays of six numbers");

            processor.applyCurve (nodes);
        }

        // The switch goes through the same text path as --set, with "1" meaning on.
        if (options.sidechain != juce::File())
            if (auto r = setParameterFromText (processor.parameters, ids::sidechainEnabled, "1"); r.failed())
                return r;

        // The first failure returns at once, and the settings before it stay applied.
        for (const auto& s : options.settings)
            if (auto r = setParameterFromText (processor.parameters, s.id, s.value); r.failed())
                return r;

        return juce::Result::ok();
    }

    //==============================================================================
    juce::Result checkWritableTarget (const juce::File& target)
    {
        if (target.isDirectory())
            return juce::Result::fail ("cannot write " + quoted (target) + ": it is a folder");

        // Only the parent folder's existence is checked here. A missing write permission shows up
        // later, when the stream opens.
        if (! target.getParentDirectory().isDirectory())
            return juce::Result::fail ("cannot write " + quoted (target) + ": folder " + quoted (target.getParentDirectory()) + " does not exist");

        return juce::Result::ok();
    }

    AtomicWavFile::~AtomicWavFile()
    {
        // The writer owns the stream on the temporary file: close it before the file is deleted.
        writer.reset();
        // Destroying the TemporaryFile deletes the temporary, unless commit has already moved it
        // onto the target.
        temporary.reset();
    }

    juce::Result AtomicWavFile::open (const juce::File& targetFile, double sampleRate, int numChannels, SampleFormat format)
    {
        // target is kept for the final move and for the messages in commit.
        target = targetFile;

        if (auto r = checkWritableTarget (target); r.failed())
            return r;

        // The temporary is created beside the target with a hidden name, so the final move stays
        // within one folder.
        temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
        auto fileStream = std::make_unique<juce::FileOutputStream> (temporary->getFile());

        if (fileStream->failedToOpen())
            return juce::Result::fail ("cannot write output " + quoted (target) + ": " + fileStream->getStatus().getErrorMessage());

        juce::WavAudioFormat wav;
        const auto bits = format == SampleFormat::float32 ? 32 : 24;
        // The writer uses 24 bits unless float32 was asked for, with no metadata. If
        // createWriterFor returns null, fileStream still owns the stream and closes it when this
        // function returns.
        writer.reset (wav.createWriterFor (fileStream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));

        if (writer == nullptr)
            return juce::Result::fail ("cannot create a " + juce::String (bits) + "-bit WAV writer for " + juce::String (numChannels) + " channels at " + formatNumber (sampleRate) + " Hz");

        // The raw pointer is kept only so commit can flush the stream and read its status. The
        // writer remains its owner.
        stream = fileStream.release(); // now owned by the writer
        return juce::Result::ok();
    }

    juce::Result AtomicWavFile::commit()
    {
        // commit needs a successful open and can run once, because it resets the writer.
        jassert (writer != nullptr);

        // Completes the header and flushes; a full disk shows up in the stream's status.
        const auto flushed = writer->flush();
        // The stream is flushed explicitly so that a write error appears in its status before the
        // writer, and the stream with it, is destroyed.
        stream->flush();
        const auto status = stream->getStatus();
        // Resetting the writer closes the file before it is moved into place.
        writer.reset();
        stream = nullptr;

        if (! flushed || status.failed())
            return juce::Result::fail ("could not finish the output " + quoted (target) + ": " + (status.failed() ? status.getErrorMessage() : juce::String ("write error")));

        // Nothing has touched the target until this point. The move happens only once every write
        // has succeeded.
        if (! temporary->overwriteTargetFileWithTemporary())
            return juce::Result::fail ("cannot move the finished output into place at " + quoted (target));

        return juce::Result::ok();
    }

    juce::Result writeWavFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                               SampleFormat format)
    {
        // The whole buffer is written in one call. On any failure, the AtomicWavFile destructor
        // removes the temporary file.
        AtomicWavFile file;

        if (auto r = file.open (target, sampleRate, audio.getNumChannels(), format); r.failed())
            return r;

        if (! file.getWriter().writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return juce::Result::fail ("could not write " + quoted (target));

        return file.commit();
    }

    juce::Result writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
    {
        if (auto r = checkWritableTarget (target); r.failed())
            return r;

        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

        {
            // The stream closes when this inner scope ends, before the temporary is moved,
            // following the same order as AtomicWavFile.
            juce::FileOutputStream stream (temporary.getFile());

            if (stream.failedToOpen())
                return juce::Result::fail ("cannot write " + quoted (target) + ": " + stream.getStatus().getErrorMessage());

            stream.write (data.getData(), data.getSize());
            stream.flush();

            if (stream.getStatus().failed())
                return juce::Result::fail ("cannot write " + quoted (target) + ": " + stream.getStatus().getErrorMessage());
        }

        if (! temporary.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("cannot move the finished file into place at " + quoted (target));

        return juce::Result::ok();
    }

    //==============================================================================
    juce::Result renderFile (KelvoTorvicAudioProcessor& processor, const RenderOptions& options,
                             const RenderCallbacks& callbacks, RenderReport& report)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto result = juce::Result::ok();

        // openReader fills result, and returning it keeps the reason the input was refused.
        const auto reader = openReader (formats, options.input, "input", result);

        if (reader == nullptr)
            return result;

        std::unique_ptr<juce::AudioFormatReader> sideReader;

        if (options.sidechain != juce::File())
        {
            sideReader = openReader (formats, options.sidechain, "side-chain file", result);

            if (sideReader == nullptr)
                return result;

            // The rates may differ by up to half a hertz. The side-chain is never resampled, so
            // rates further apart are refused.
            if (std::abs (sideReader->sampleRate - reader->sampleRate) > 0.5)
                return juce::Result::fail ("side-chain file runs at " + formatNumber (sideReader->sampleRate) + " Hz but the input at " + formatNumber (reader->sampleRate) + " Hz; give both the same sample rate");
        }

        const auto sampleRate = reader->sampleRate;
        const auto numChannels = (int) reader->numChannels;
        const auto numSideChannels = sideReader != nullptr ? (int) sideReader->numChannels : 0;
        const auto length = reader->lengthInSamples;
        const auto blockSize = options.blockSize;

        auto layout = processor.getBusesLayout();
        // The main buses follow the input's channel count, so a mono file renders mono and the
        // output has the same channel count as the input.
        layout.inputBuses.getReference (0) = channelSetFor (numChannels);
        layout.outputBuses.getReference (0) = channelSetFor (numChannels);

        // The second input bus, if the processor has one, takes the side-chain file's layout, or
        // is disabled when no side-chain file is given.
        if (layout.inputBuses.size() > 1)
            layout.inputBuses.getReference (1) = sideReader != nullptr ? channelSetFor (numSideChannels)
                                                                       : juce::AudioChannelSet::disabled();
        else if (sideReader != nullptr)
            return juce::Result::fail ("the plug-in has no side-chain input");

        // This fails when the processor refuses the layout. No output file has been opened yet.
        if (! processor.setBusesLayout (layout))
            return juce::Result::fail ("the plug-in does not accept " + juce::String (numChannels) + "-channel input" + (sideReader != nullptr ? " with a " + juce::String (numSideChannels) + "-channel side-chain" : juce::String()));

        AtomicWavFile output;

        // The output is opened before any processing, so path and writer errors appear before the
        // work starts. The target itself is replaced only by commit at the end.
        if (auto r = output.open (options.output, sampleRate, numChannels, options.format); r.failed())
            return r;

        // As an offline host: non-realtime, rate and block size announced, then prepared.
        processor.setNonRealtime (true);
        // These are the same rate and block size the loop uses. No block is ever longer than
        // blockSize; the last one may be shorter.
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        report = {};
        report.sampleRate = sampleRate;
        report.numChannels = numChannels;
        report.numSamples = length;
        // The latency is read after prepareToPlay, and a negative value counts as zero.
        report.latencySamples = juce::jmax (0, processor.getLatencySamples());
        report.latencyCompensated = options.compensateLatency;

        // With compensation the first `latency` output samples are dropped and as many samples of
        // silence flushed through at the end, so the output lines up with the input, same length.
        const juce::int64 skip = options.compensateLatency ? report.latencySamples : 0;
        // For example, 48000 input samples with 64 samples of latency give a total of 48064: the
        // first 64 outputs are dropped, and the last 64 inputs are read as silence.
        const auto total = length + skip;

        // One buffer is made wide enough for every bus, as processBlock expects. The main and
        // side-chain pointers index into it through the processor's channel mapping.
        const auto totalChannels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> storage (totalChannels, blockSize);
        juce::MidiBuffer midi;

        // Two slots are enough because openReader refuses more than two channels. A mono file
        // leaves the second slot null, and readBlock uses only numChannels entries.
        float* mainChannels[2] = {};
        float* sideChannels[2] = {};

        for (int ch = 0; ch < numChannels; ++ch)
            mainChannels[ch] = storage.getWritePointer (processor.getChannelIndexInProcessBlockBuffer (true, 0, ch));

        for (int ch = 0; ch < numSideChannels; ++ch)
            sideChannels[ch] = storage.getWritePointer (processor.getChannelIndexInProcessBlockBuffer (true, 1, ch));

        // Where a reader stopped delivering before its stated length (MP3 lengths are estimates).
        juce::int64 mainEnd = -1, sideEnd = -1;
        juce::int64 position = 0;

        while (position < total)
        {
            // With blockSize 512 and 100 samples left, the final block holds 100 samples.
            const auto n = (int) juce::jmin ((juce::int64) blockSize, total - position);
            // The buffer is cleared on each pass, so samples past a file's end or after a failed
            // read are silence and nothing carries over from the previous block.
            storage.clear();

            readBlock (*reader, mainChannels, numChannels, position, n, mainEnd, length);

            if (sideReader != nullptr)
                readBlock (*sideReader, sideChannels, numSideChannels, position, n, sideEnd, sideReader->lengthInSamples);

            // block wraps storage's channels without copying, and its length of n lets a short
            // final block be processed at its true length.
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), totalChannels, n);
            processor.processBlock (block, midi);

            // This is the part of the block still inside the latency skip: with skip 64, position
            // 0 and n 512 it is 64, and from position 64 onwards it is 0.
            const auto dropped = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, skip - position);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto* data = block.getReadPointer (processor.getChannelIndexInProcessBlockBuffer (false, 0, ch));

                for (int i = dropped; i < n; ++i)
                {
                    // Any NaN or infinity ends the whole render, and the temporary file goes away
                    // with output. The reported position counts output samples, after the skip.
                    if (! std::isfinite (data[i]))
                        return juce::Result::fail ("the plug-in produced a non-finite sample at output sample " + juce::String (position + i - skip) + ", channel " + juce::String (ch) + "; no output was written");

                    const auto magnitude = std::abs (data[i]);
                    report.peak = juce::jmax (report.peak, magnitude);

                    // The peak and the clip count cover only samples that are written. Each sample
                    // above 1.0 in each channel counts once.
                    if (magnitude > 1.0f)
                        ++report.numClipped;
                }
            }

            // Only the samples after the skip are written, so the file ends up holding exactly
            // length samples per channel.
            if (dropped < n)
            {
                // The writer takes the buffer's first channels, which are the main output's.
                if (! output.getWriter().writeFromAudioSampleBuffer (block, dropped, n - dropped))
                    return juce::Result::fail ("could not write the output (is the disk full?)");
            }

            position += n;

            // The progress fraction includes the latency tail and reaches 1.0 on the last block.
            if (callbacks.progress)
                callbacks.progress (total > 0 ? (double) position / (double) total : 1.0);

            // The stop request is checked after each block, so an interrupt takes effect within
            // one block. Returning discards output along with its temporary file.
            if (callbacks.shouldStop && callbacks.shouldStop())
                return juce::Result::fail ("interrupted; no output was written");
        }

        processor.releaseResources();

        // The missing part of the input was rendered as silence. The render still succeeds, and
        // this only adds a warning.
        if (mainEnd >= 0)
            report.warnings.add ("the input ended near sample " + juce::String (mainEnd) + ", before its stated length of " + juce::String (length) + " samples (usual for MP3); the rest was rendered as silence");

        if (sideEnd >= 0)
            report.warnings.add ("the side-chain file ended near sample " + juce::String (sideEnd) + ", before its stated length; the rest was taken as silence");

        // The target is replaced only here, after every block has been processed and written.
        return output.commit();
    }
} // namespace kelvo::render
