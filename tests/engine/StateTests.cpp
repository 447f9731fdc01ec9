/*
 * Tests saving and restoring the processor's state: exact round trips, which restored curves are
 * kept or refused, blobs that must change nothing, non-finite parameter values, and states missing
 * the Quality parameter. The helpers build state blobs in two ways. blobFromXml goes through
 * JUCE's copyXmlToBinary, while rawBlob and bytesBlob write the same header by hand, so the text
 * inside need not be valid XML or UTF-8. Most tests give a processor threeNodes, save its state,
 * restore a crafted blob and compare against what they saved or expected.
 */
#include "ProcessorHarness.h"
#include "engine/NodeArray.h"

#include <gtest/gtest.h>

using namespace kelvo;
namespace ids = kelvo::ids;

namespace
{
    juce::MemoryBlock blobFromXml (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        // The parsed XML is dereferenced without a check, so the text must be well-formed XML.
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
        return block;
    }

    juce::MemoryBlock stateWithNodes (const juce::String& nodesJson, float attack = 55.5f)
    {
        // The curve text is pasted unescaped into a single-quoted attribute, so XML entities in it
        // are decoded by the parser. That is how a later case gets a quote character in through
        // &apos;.
        return blobFromXml ("<Parameters curveNodes='" + nodesJson + "'><PARAM id='attackMs' value='" + juce::String (attack) + "'/></Parameters>");
    }

    // Three nodes of six floats each. Their count of 3 is what expectedNodes uses to mean that the
    // curve already in place survived the restore.
    const CurveNodes threeNodes { { 0, 0.1f, 0, 0.1f, 0.2f, 0.1f }, { 0.5f, 0.9f, 0.4f, 0.9f, 0.6f, 0.9f }, { 1, 0.2f, 0.9f, 0.2f, 1, 0.2f } };

    struct CurveCase
    {
        // Label streamed into every failure message, so the failing case can be identified.
        const char* what;
        juce::String nodes;
        size_t expectedNodes; // 3: the curve in place is kept
    };

    /** Restores a state with each case's curve text (and attack 77 ms) into a processor that holds threeNodes:
        the parameters always arrive, the curve only when it is usable. */
    void expectCurveRestores (std::initializer_list<CurveCase> cases)
    {
        for (const auto& c : cases)
        {
            // A fresh processor for each case, so one case's restore cannot leak into the next.
            KelvoTorvicAudioProcessor p;
            p.applyCurve (threeNodes);
            const auto blob = stateWithNodes (c.nodes, 77.0f);
            p.setStateInformation (blob.getData(), (int) blob.getSize());
            EXPECT_EQ (p.getCurveNodes().size(), c.expectedNodes) << c.what;
            // Attack at 77 shows that the parameter part was applied even when the curve text was
            // refused.
            EXPECT_NEAR (p.parameters.getRawParameterValue (ids::attackMs)->load(), 77.0f, 0.01f) << c.what;
        }
    }
} // namespace

TEST (State, RoundTripIsExactAndByteIdentical)
{
    KelvoTorvicAudioProcessor a;
    // The values span several parameter types. Each is set through convertTo0to1, the normalised
    // path a host uses.
    const std::pair<const char*, float> values[] = { { ids::attackMs, 123.4f }, { ids::driveMode, 7.0f }, { ids::distortionBias, -0.37f }, { ids::sidechainEnabled, 1.0f }, { ids::limiterEnabled, 0.0f }, { ids::bitDepth, 3.0f } };
    for (auto [id, v] : values)
    {
        auto* p = a.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    a.applyCurve (threeNodes);

    juce::MemoryBlock saved;
    a.getStateInformation (saved);

    KelvoTorvicAudioProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    for (auto [id, v] : values)
    {
        auto* p = b.parameters.getParameter (id);
        // The expected value has also been through one normalise and denormalise trip. A range
        // that snaps a value, as it may for driveMode at 7, therefore gives the same value on both
        // sides.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValue()), p->convertFrom0to1 (p->convertTo0to1 (v))) << id;
    }
    EXPECT_EQ (b.getCurveNodes(), threeNodes);

    juce::MemoryBlock again;
    b.getStateInformation (again);
    // Saving the restored processor gives the very same bytes, so save followed by restore changes
    // nothing.
    EXPECT_EQ (again, saved);

    // The blob layout: magic, XML length (text only), XML text, one zero byte.
    const auto* bytes = static_cast<const uint8_t*> (saved.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The length covers only the text: 4 magic bytes, 4 length bytes, n text bytes and 1 zero byte
    // give a size of n + 9.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), saved.getSize() - 9);
    EXPECT_EQ (bytes[saved.getSize() - 1], 0);
}

TEST (State, RestoreRebuildsTheCurveTable)
{
    ProcessorHarness h;
    h.prepare();
    // Both nodes and their handles sit at y 0.7, so every point of the curve is 0.7.
    const CurveNodes flat { { 0, 0.7f, 0, 0.7f, 0.3f, 0.7f }, { 1, 0.7f, 0.7f, 0.7f, 1, 0.7f } };
    const auto blob = stateWithNodes (nodesToJson (flat));
    h.processor.setStateInformation (blob.getData(), (int) blob.getSize());

    // Checked before any audio runs, so the table must be rebuilt by setStateInformation itself.
    EXPECT_NEAR (h.processor.getActiveCurveTable()[0], 0.7f, 1.0e-6f);
    h.run (ProcessorHarness::constant (0.0f, 512));
    // After a silent 512-sample block the curve meter reads 0.7, so the audio path uses the
    // restored table.
    EXPECT_NEAR (h.processor.meterCurve.load(), 0.7f, 1.0e-6f);
}

TEST (State, UnusableCurvesKeepTheCurrentCurveButRestoreParameters)
{
    // A five-number middle node is skipped, and the two ends still form a usable curve, hence 2.
    // Numbers past the sixth are ignored and both nodes stay. One node, an empty array or
    // non-array text keeps the current 3.
    expectCurveRestores ({
        { "one node", "[[0,0,0,0,0.3,0]]", 3 },
        { "empty array", "[]", 3 },
        { "not JSON", "{{{", 3 },
        { "an object", "{\"nodes\": 1}", 3 },
        { "empty text", "", 3 },
        { "middle element short", "[[0,0,0,0,0.3,0],[0.5,0.5,0.4,0.5,0.6],[1,1,0.7,1,1,1]]", 2 },
        { "extra numbers dropped", "[[0,0,0,0,0.3,0,9,9],[1,1,0.7,1,1,1,9]]", 2 },
    });
}

TEST (State, MalformedBlobsChangeNothing)
{
    // Valid XML and a valid curve, but the root tag is not Parameters.
    auto wrongRoot = blobFromXml ("<Other curveNodes='[[0,0,0,0,0.3,0],[1,1,0.7,1,1,1]]'><PARAM id='attackMs' value='99'/></Other>");
    auto truncated = stateWithNodes ("[[0,0,0,0,0.3,0],[1,1,0.7,1,1,1]]", 99.0f);
    // Halving the block leaves the length field claiming more bytes than remain.
    truncated.setSize (truncated.getSize() / 2);
    auto badMagic = stateWithNodes ("[]", 99.0f);
    // Only the first magic byte changes. Everything after it is still a valid state.
    static_cast<char*> (badMagic.getData())[0] = 'X';
    auto zeroLength = stateWithNodes ("[]", 99.0f);
    // The length field is zeroed while the text still follows it.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    // Four bytes, fewer than the 8-byte header needs.
    juce::MemoryBlock tiny ("VC2!", 4);
    juce::MemoryBlock garbage ("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10);

    for (const juce::MemoryBlock* blob : { &wrongRoot, &truncated, &badMagic, &zeroLength, &tiny, &garbage })
    {
        KelvoTorvicAudioProcessor p;
        // A non-default curve in "before" makes any partial restore show up as a byte difference.
        p.applyCurve (threeNodes);
        juce::MemoryBlock before;
        p.getStateInformation (before);

        p.setStateInformation (blob->getData(), (int) blob->getSize());

        juce::MemoryBlock after;
        p.getStateInformation (after);
        EXPECT_EQ (after, before);
    }

    KelvoTorvicAudioProcessor p;
    // Null data with size 0 has no expectation. The test only requires that the call returns.
    p.setStateInformation (nullptr, 0);
}

namespace
{
    // A blob around any text, the way copyXmlToBinary lays it out.
    juce::MemoryBlock rawBlob (const juce::String& xmlText)
    {
        juce::MemoryOutputStream out;
        // MemoryOutputStream::writeInt writes little-endian, matching the layout the round-trip
        // test checks.
        out.writeInt (0x21324356);
        // The length counts UTF-8 bytes, not characters, so multi-byte characters are fully
        // covered.
        out.writeInt ((int) xmlText.getNumBytesAsUTF8());
        out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // A blob around raw bytes, which need not be text at all.
    juce::MemoryBlock bytesBlob (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        // The bytes are written as given, with no conversion through juce::String, so truncated or
        // invalid UTF-8 reaches the reader intact.
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::String repeated (const char* piece, int times)
    {
        std::string s;
        for (int i = 0; i < times; ++i)
            s += piece;
        return juce::String (s);
    }
} // namespace

TEST (StateHostile, CurvesNoCurveCanBeAreRefusedPieceByPiece)
{
    // A middle node with its trailing comma, repeated to pad a curve up to maxCurveNodes.
    const auto node = juce::String ("[0.5,0.5,0.5,0.5,0.5,0.5],");

    // Two ends plus maxCurveNodes - 2 padding nodes is exactly the cap, and it is accepted whole,
    // while 200000 nodes are refused. The 1e999 value overflows float, so only its node is dropped
    // and 2 remain. Trailing text after the array refuses the whole curve.
    expectCurveRestores ({
        { "nested 60000 levels deep", repeated ("[", 60000) + repeated ("]", 60000), 3 },
        { "200000 nodes", "[" + repeated ("[0.5,0.5,0.5,0.5,0.5,0.5],", 200000) + "[1,1,1,1,1,1]]", 3 },
        { "as many nodes as a curve can hold", "[[0,0,0,0,0,0]," + repeated (node.toRawUTF8(), maxCurveNodes - 2) + "[1,1,1,1,1,1]]",
          (size_t) maxCurveNodes },
        { "a number beyond float range drops its node", "[[0,0,0,0,0.3,0],[0.5,1e999,0.4,0.5,0.6,0.5],[1,1,0.7,1,1,1]]", 2 },
        { "text after the array", "[[0,0,0,0,0.3,0],[1,1,0.7,1,1,1]] [[0,0,0,0,0,0]]", 3 },
        // JUCE's parser reads a number's whole part into a 64-bit integer without an overflow check.
        { "a whole part of 24 digits", "[[066666666666666666666666.2,0,0,0,0,0],[0,0,0,0,0.3,0],[1,1,0.7,1,1,1]]", 3 },
        { "a fraction without a whole part", "[[0,-.33000001311333000001113022,0,0,0,0],[0,0,0,0,0.3,0],[1,1,0.7,1,1,1]]", 3 },
        { "a quote inside a number", "[[0,-&apos;3362266600020001629,0,0,0,0],[0,0,0,0,0.3,0],[1,1,0.7,1,1,1]]", 3 },
        { "a control character before a long whole part", "[[0,-&#19;305000001311333007,0,0,0,0],[0,0,0,0,0.3,0],[1,1,0.7,1,1,1]]", 3 },
    });
}

// An earlier version could save more nodes than a curve may have (double-clicks had no limit): the
// project reopens with that curve, cleaned down, instead of another one.
TEST (State, CurvesLongerThanACurveMayHaveAreCleanedNotRefused)
{
    CurveNodes spread;
    for (int i = 0; i < 150; ++i)
    {
        // x runs evenly from 0 at i = 0 to 1 at i = 149, with no duplicates.
        const auto x = (float) i / 149.0f;
        spread.push_back ({ x, x, x, x, x, x });
    }

    // As those versions saved 112 nodes: some fanned past the left end and out of order.
    CurveNodes broken { { 0, 0, 0, 0, 0.3f, 0 } };
    for (int i = 0; i < 110; ++i)
        broken.push_back ({ 0.6f - 0.01f * (float) i, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f });
    broken.push_back ({ 1, 1, 0.7f, 1, 1, 1 });

    for (const auto& [what, nodes] : { std::pair { "150 nodes", spread }, std::pair { "112 nodes, some below x 0", broken } })
    {
        KelvoTorvicAudioProcessor p;
        p.applyCurve (threeNodes);
        const auto blob = stateWithNodes (nodesToJson (nodes));
        p.setStateInformation (blob.getData(), (int) blob.getSize());

        // Cleaned by the reader, then as every curve the processor takes.
        CurveNodes expected;
        // The expected curve comes from the same reader and normaliser, so the test checks that
        // the processor applies them rather than checking particular values.
        ASSERT_TRUE (nodesFromJson (nodesToJson (nodes), expected).wasOk()) << what;
        normaliseCurveNodes (expected);
        // Cleaning must bring each list down to the cap, or the comparison below would not show
        // cleaning.
        ASSERT_LE (expected.size(), (size_t) maxCurveNodes) << what;
        EXPECT_EQ (p.getCurveNodes(), expected) << what;

        // What is saved again is the cleaned curve, and reads back as it is.
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        KelvoTorvicAudioProcessor reopened;
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        // Reopening the re-saved state yields the same curve, so the cleaned curve stays the same
        // through another save and restore.
        EXPECT_EQ (reopened.getCurveNodes(), expected) << what;
    }

    // Stacked nodes beyond the cap: one of them stays.
    expectCurveRestores ({ { "one node more than a curve can hold, all at one x",
                             "[" + repeated ("[0.5,0.5,0.5,0.5,0.5,0.5],", maxCurveNodes) + "[1,1,1,1,1,1]]", 3 } });
}

TEST (StateHostile, BlobsThatAreNotWholeStatesChangeNothing)
{
    KelvoTorvicAudioProcessor source;
    source.parameters.getParameter (ids::attackMs)->setValueNotifyingHost (0.9f);
    source.parameters.getParameter (ids::dryWetPct)->setValueNotifyingHost (0.3f);
    juce::MemoryBlock real;
    source.getStateInformation (real);

    // Cut to a third, its length field still saying more follows.
    juce::MemoryBlock third (real.getData(), real.getSize() / 3);
    // Whole, but its XML stops early: the fields agree and the text is still incomplete.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (real.getData()) + 8, (int) real.getSize() - 9);
    // Cutting before the last <PARAM leaves unclosed XML, while the header's length still matches
    // the shortened text exactly.
    const auto cutText = rawBlob (text.substring (0, text.lastIndexOf ("<PARAM")));

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "cut to a third", third },
        { "XML cut short", cutText },
        { "elements nested 200000 deep", rawBlob ("<Parameters>" + repeated ("<a>", 200000) + repeated ("</a>", 200000) + "</Parameters>") },
        { "a million elements", rawBlob ("<Parameters>" + repeated ("<a/>", 1000000) + "</Parameters>") },
        { "a DTD", rawBlob ("<!DOCTYPE p [<!ENTITY a \"aaaaaaaa\">]><Parameters curveNodes='&a;'/>") },
        // JUCE's UTF-8 decoder trusts a lead byte and read past the end of the text (found by fuzzing).
        { "a multi-byte character cut off at the end", bytesBlob ("<Parameters><PARAM id='attackMs' value='50'/></Parameters>\xf0\x9f") },
        { "bytes that are not UTF-8", bytesBlob ("<Parameters><PARAM id='attackMs' value='50'/>\xff\xff\xff</Parameters>") },
    };

    for (const auto& [what, blob] : cases)
    {
        KelvoTorvicAudioProcessor p;
        // A default processor, so "before" is the default state and any partial restore changes
        // the bytes.
        juce::MemoryBlock before;
        p.getStateInformation (before);

        p.setStateInformation (blob.getData(), (int) blob.getSize());

        juce::MemoryBlock after;
        p.getStateInformation (after);
        EXPECT_EQ (after, before) << what;
    }
}

TEST (StateHostile, NonFiniteValuesKeepTheParameterAsItIs)
{
    ProcessorHarness h;
    // driveMax is first set to 30, away from its start value, so a refused -inf is seen to keep
    // 30.
    h.set (ids::driveMax, 30.0f);
    const auto blob = blobFromXml ("<Parameters><PARAM id='dryWetPct' value='nan'/><PARAM id='driveMin' value='nan'/>"
                                   "<PARAM id='driveMax' value='-inf'/><PARAM id='outputGainDb' value='inf'/>"
                                   "<PARAM id='attackMs' value='77'/></Parameters>");
    h.processor.setStateInformation (blob.getData(), (int) blob.getSize());

    auto value = [&h] (const char* id) { return h.processor.parameters.getRawParameterValue (id)->load(); };
    // 100, 1 and 0 are what this fresh harness held before the restore, so each non-finite entry
    // was skipped.
    EXPECT_EQ (value (ids::dryWetPct), 100.0f);
    EXPECT_EQ (value (ids::driveMin), 1.0f);
    EXPECT_EQ (value (ids::driveMax), 30.0f);
    EXPECT_EQ (value (ids::outputGainDb), 0.0f);
    // The finite attack value in the same state is still applied.
    EXPECT_NEAR (value (ids::attackMs), 77.0f, 0.01f);

    h.prepare();
    // 9600 samples of a 300 Hz sine at amplitude 0.5. Every output sample must be finite, with a
    // peak above 0.3 and at most 1.
    const auto out = h.run (ProcessorHarness::sine (300.0f, 0.5f, 9600));
    float peak = 0.0f;
    for (auto v : out[0])
    {
        ASSERT_TRUE (std::isfinite (v));
        peak = std::max (peak, std::abs (v));
    }
    EXPECT_GT (peak, 0.3f);
    EXPECT_LE (peak, 1.0f);
}

// Projects saved before "Quality" existed carry every other parameter but not that one: they must sound
// as they did, whatever this instance was set to before.
TEST (State, AStateWithoutQualityLoadsAsStandard)
{
    KelvoTorvicAudioProcessor older;
    auto* attack = older.parameters.getParameter (ids::attackMs);
    attack->setValueNotifyingHost (attack->convertTo0to1 (42.0f));
    auto tree = older.parameters.copyState();
    // Drops the PARAM child whose id is quality, leaving every other parameter in the saved tree.
    tree.removeChild (tree.getChildWithProperty ("id", ids::quality), nullptr);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), blob);

    KelvoTorvicAudioProcessor p;
    auto* quality = p.parameters.getParameter (ids::quality);
    // Setting Quality to normalised 1 first shows that the restore resets it instead of leaving it
    // as it was.
    quality->setValueNotifyingHost (1.0f);
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (p.parameters.getRawParameterValue (ids::quality)->load(), 0.0f);
    EXPECT_NEAR (p.parameters.getRawParameterValue (ids::attackMs)->load(), 42.0f, 0.01f);
}
