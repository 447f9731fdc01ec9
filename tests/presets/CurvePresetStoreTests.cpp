/*
 * Tests how CurvePresetStore reads, writes and shares its hundred-slot JSON preset file. The
 * helpers build exact file bytes (slot lists, UTF-16 with a byte-order mark), write them into a
 * fresh PresetTestFolder, construct a store with "torvic" and that folder, and check all 100 slots
 * against a map in which any slot not listed must be empty. The loading tests feed damaged,
 * oversized or oddly encoded files. The saving and sharing tests check the written format, merging
 * between instances and processes, and the backup of unreadable files. The failure tests block
 * paths with files, folders or permissions and check that changes stay in memory.
 */
#include "PresetTestFolder.h"

#include "presets/CurvePresetStore.h"
#include "engine/NodeArray.h"

#include <gtest/gtest.h>

#include <map>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

using namespace kelvo;
using kelvo::test::PresetTestFolder;
using kelvo::test::recognisableCurve;

namespace
{
    // Two nodes of six numbers each, as JSON text; tests only compare the node count, 2.
    const std::string twoNodes = "[[0,0,0,0,0.33,0],[1,1,0.66,1,1,1]]";

    // Entries are spliced in verbatim, so a case can place non-object values in the array. For
    // example, entries a and b give {"slots": [ then a line "  a,", a line "  b", and ]}.
    std::string slotsFile (const std::vector<std::string>& entries)
    {
        std::string text = "{\"slots\": [";
        for (size_t i = 0; i < entries.size(); ++i)
            text += (i > 0 ? ",\n  " : "\n  ") + entries[i];
        return text + "\n]}";
    }

    // The name is not escaped, so callers pass JSON-escaped text, as the case with \"q\" does.
    std::string entry (const std::string& name, const std::string& nodes)
    {
        return "{\"name\": \"" + name + "\", \"nodes\": " + nodes + "}";
    }

    // Writes the bytes unchanged, so byte-order marks, UTF-16 and invalid UTF-8 reach the store
    // exactly as given; the parent folder does not exist yet in a fresh PresetTestFolder.
    void writeRaw (const juce::File& file, const std::string& bytes)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    // Used to compare the exact bytes the store wrote, line endings included.
    std::string readRaw (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data.toString().toStdString();
    }

    // The default, an empty name and zero nodes, is what an empty slot reads as.
    struct Expected
    {
        juce::String name;
        size_t nodeCount = 0;
    };

    // The size is asserted first so the loop never asks for a slot the store does not have.
    void expectSlots (const CurvePresetStore& store, const std::map<int, Expected>& expected)
    {
        ASSERT_EQ (store.getSlots().size(), 100u);

        for (int i = 0; i < 100; ++i)
        {
            const auto it = expected.find (i);
            const auto want = it != expected.end() ? it->second : Expected {};
            EXPECT_EQ (store.getSlotName (i), want.name) << "slot " << i;
            EXPECT_EQ (store.getSlotNodes (i).size(), want.nodeCount) << "slot " << i;
        }
    }

    // Text as a Windows editor saves "Unicode": UTF-16 after its byte-order mark.
    std::string utf16 (const juce::String& text, bool littleEndian)
    {
        // The byte-order mark in the chosen order comes first, as the store must detect it.
        std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
        // The UTF-16 text ends with a zero unit, and a character beyond the basic plane takes two
        // units.
        const auto* units = text.toUTF16().getAddress();

        for (size_t i = 0; units[i] != 0; ++i)
        {
            // Each unit splits into two bytes; for example, unit 0x00E9 gives lo 0xE9 and hi 0x00,
            // written E9 00 in little-endian order.
            const auto lo = (char) (units[i] & 0xff), hi = (char) (units[i] >> 8);
            bytes += littleEndian ? std::string { lo, hi } : std::string { hi, lo };
        }

        return bytes;
    }

    juce::var parseFile (const juce::File& file)
    {
        // Parses what the store wrote so the tests can inspect slots without going through the
        // store.
        return juce::JSON::parse (file.loadFileAsString());
    }
} // namespace

//==============================================================================
TEST (CurvePresetLoading, FileContentsGiveSlots)
{
    // 101 entries E0 to E100; only E0 to E99 are expected, so the store must drop the 101st.
    std::vector<std::string> hundredAndOne;
    std::map<int, Expected> firstHundred;
    for (int i = 0; i < 101; ++i)
    {
        hundredAndOne.push_back (entry ("E" + std::to_string (i), twoNodes));
        if (i < 100)
            firstHundred[i] = { "E" + juce::String (i), 2 };
    }

    const std::string empty;
    // 100000 unclosed brackets; the store must give empty slots rather than fail on the nesting.
    const std::string deep (100000, '[');

    // A label for SCOPED_TRACE, the exact file bytes, and the slots expected, with unlisted slots
    // empty.
    struct Case
    {
        const char* what;
        std::string bytes;
        std::map<int, Expected> slots;
    };

    // In the half-character case the text has 24 UTF-16 units before 'A', so the pair is units 25
    // and 26; with 2 mark bytes, unit 26 starts at byte 2 + 52 = 54, and erasing bytes 54 and 55
    // leaves a lone first half. In the wrong-type case, the three non-objects give empty slots 0
    // to 2; a missing name gives an empty name; name 7 reads as "7"; and nodes that are not an
    // array give zero nodes. Of the eight node elements, only two survive: 1e39 and -1e300 lie
    // outside float range.
    const std::vector<Case> cases {
        { "well-formed slots", slotsFile ({ entry ("Warm", twoNodes), entry ("", "[]"), entry ("Lone", "[[0.5,0.5,0,0,1,1]]"), entry (R"(Odd [1] {x} \"q\" 'a')", twoNodes) }),
          { { 0, { "Warm", 2 } }, { 2, { "Lone", 1 } }, { 3, { "Odd [1] {x} \"q\" 'a'", 2 } } } },
        { "UTF-16, little-endian", utf16 (juce::String::fromUTF8 (slotsFile ({ entry ("Caf\xC3\xA9 \xE2\x98\x95", twoNodes) }).c_str()), true),
          { { 0, { juce::String::fromUTF8 ("Caf\xC3\xA9 \xE2\x98\x95"), 2 } } } },
        { "UTF-16, big-endian, a character beyond the basic plane", utf16 (juce::String::fromUTF8 (slotsFile ({ entry ("\xF0\x9F\x8E\xB8", twoNodes) }).c_str()), false),
          { { 0, { juce::String::fromUTF8 ("\xF0\x9F\x8E\xB8"), 2 } } } },
        // A lone surrogate (here half of a character beyond the basic plane) reads as U+FFFD, as JUCE read it.
        { "UTF-16 with half a character", utf16 (juce::String::fromUTF8 (slotsFile ({ entry ("A\xF0\x9F\x8E\xB8", twoNodes) }).c_str()), true).erase (54, 2),
          { { 0, { juce::String::fromUTF8 ("A\xEF\xBF\xBD"), 2 } } } },
        { "only the first hundred entries are read", slotsFile (hundredAndOne), firstHundred },
        { "entries of the wrong type are skipped one by one",
          slotsFile ({ "5", "\"text\"", "null", "{\"nodes\": " + twoNodes + "}", "{\"name\": 7, \"nodes\": \"none\"}",
                       "{\"name\": {\"a\": 1}, \"nodes\": " + twoNodes + "}", "{\"name\": [1], \"nodes\": {}}" }),
          { { 3, { "", 2 } }, { 4, { "7", 0 } }, { 5, { "", 2 } } } },
        { "short, foreign and out-of-range node elements are skipped",
          slotsFile ({ entry ("A", "[[1,2,3,4,5], [0,0,0,0,0.33,0], 3, \"n\", {}, [0.1,0.2,0.3,0.4,0.5,0.6,0.7],"
                                   " [1,2,3,4,5,1e39], [-1e300,0,0,0,0,0]]") }),
          { { 0, { "A", 2 } } } },
        { "byte-order mark, tabs and CR LF", "\xEF\xBB\xBF{\r\n\t\"slots\" :\r\n[\t" + entry ("Tab", twoNodes) + "\r\n]\r\n}\r\n",
          { { 0, { "Tab", 2 } } } },
        { "bytes that are not UTF-8 in a name", slotsFile ({ entry ("Caf\xE9", twoNodes) }), { { 0, { juce::String::fromUTF8 ("Caf\xC3\xA9"), 2 } } } },
        { "empty file", empty, {} },
        { "stray comma", slotsFile ({ "{\"name\": \"A\",, \"nodes\": " + twoNodes + "}" }), {} },
        { "root is an array", "[" + entry ("A", twoNodes) + "]", {} },
        { "no slots member", "{\"presets\": [" + entry ("A", twoNodes) + "]}", {} },
        { "slots is no array", "{\"slots\": {\"0\": " + entry ("A", twoNodes) + "}}", {} },
        { "text after the root", slotsFile ({ entry ("A", twoNodes) }) + " ]}, {\"name\": \"B\"}", {} },
        { "nested far too deep", "{\"slots\": " + deep, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new folder per case, so no file from an earlier case is read.
        PresetTestFolder folder;
        writeRaw (folder.presetFile(), c.bytes);
        // The file is written before the store is built, because the store reads it on
        // construction.
        expectSlots (CurvePresetStore ("torvic", folder.documents), c.slots);
    }
}

// An earlier version could save more nodes than a curve may have; a slot that yields no curve at all
// stays in the file as it was for whoever can mend it.
TEST (CurvePresetLoading, LongCurvesAreCleanedDownAndUnreadSlotsSurviveSaving)
{
    // 150 nodes, more than maxCurveNodes; the loaded curve must be cut to at most that many while
    // keeping over 50.
    std::string spread = "[";
    for (int i = 0; i < 150; ++i)
    {
        // std::to_string gives six decimals; for example, i = 1 gives 0.006711.
        const auto x = std::to_string ((double) i / 149.0);
        spread += (i > 0 ? "," : "") + ("[" + x + "," + x + "," + x + "," + x + "," + x + "," + x + "]");
    }
    spread += "]";

    // Three entries that yield no curve: a numeric name with string nodes, a node of three numbers
    // with an unknown member, and a bare string.
    const std::vector<std::string> unread { R"({"name": 7, "nodes": "none"})", R"({"nodes": [[1,2,3]], "future": true})", R"("text")" };
    // Compares by reserialising, so spacing in the raw file does not matter.
    const auto asSaved = [] (const juce::var& v) { return juce::JSON::toString (v, true); };

    PresetTestFolder folder;
    writeRaw (folder.presetFile(), slotsFile ({ entry ("Long", spread), unread[0], unread[1], unread[2] }));

    CurvePresetStore store ("torvic", folder.documents);
    const auto longCurve = store.getSlotNodes (0);
    EXPECT_GT (longCurve.size(), 50u);
    EXPECT_LE (longCurve.size(), (size_t) maxCurveNodes);

    // Normalising the loaded curve keeps its size, so loading already left it normalised.
    auto cleaned = longCurve;
    normaliseCurveNodes (cleaned);
    EXPECT_EQ (cleaned.size(), longCurve.size());

    for (int i = 1; i <= 3; ++i)
        EXPECT_FALSE (store.isFilled (i)) << "slot " << i;

    // A save of unrelated slot 9 rewrites the whole file: slot 0 must hold the trimmed curve, and
    // slots 1 to 3 must keep their original JSON.
    ASSERT_TRUE (store.saveSlot (9, recognisableCurve (0.4f), {}));

    const auto saved = parseFile (folder.presetFile())["slots"];
    EXPECT_EQ (nodesFromVar (saved[0]["nodes"]), longCurve);

    // Slots 1 to 3 map to unread[0] to unread[2].
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ (asSaved (saved[i]), asSaved (juce::JSON::fromString (unread[(size_t) i - 1]))) << "slot " << i;

    // Saving over an unread slot, or deleting it, replaces it.
    ASSERT_TRUE (store.saveSlot (1, recognisableCurve (0.6f), "New"));
    ASSERT_TRUE (store.deleteSlot (2));
    const auto replaced = parseFile (folder.presetFile())["slots"];
    EXPECT_EQ (replaced[1]["name"].toString(), "New");
    // A deleted slot is written with an empty nodes array.
    EXPECT_EQ (replaced[2]["nodes"].size(), 0);
    // Slot 3, untouched, keeps its original JSON through both writes.
    EXPECT_EQ (asSaved (replaced[3]), asSaved (juce::JSON::fromString (unread[2])));
}

TEST (CurvePresetLoading, MissingFileOrFolderInItsPlaceGivesEmptySlots)
{
    PresetTestFolder folder;
    expectSlots (CurvePresetStore ("torvic", folder.documents), {});

    // A folder with the file's name must also load as empty slots.
    folder.presetFile().createDirectory();
    expectSlots (CurvePresetStore ("torvic", folder.documents), {});
}

TEST (CurvePresetLoading, NodeValuesAreReadAsWrittenAndKeepTheFirstSix)
{
    PresetTestFolder folder;
    // 2 and -1 lie outside 0..1 and are still kept; the seventh number of the first node is
    // dropped.
    writeRaw (folder.presetFile(), slotsFile ({ entry ("A", "[[0.1,0.2,0.3,0.4,0.5,0.6,0.7],[2,-1,0.5,0.5,0.5,0.5]]") }));

    CurvePresetStore store ("torvic", folder.documents);
    const CurveNodes expected { { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }, { 2.0f, -1.0f, 0.5f, 0.5f, 0.5f, 0.5f } };
    EXPECT_EQ (store.getSlotNodes (0), expected);
}

//==============================================================================
TEST (CurvePresetSaving, FirstSaveCreatesTheFoldersAndAHundredSlotFile)
{
    PresetTestFolder folder;
    CurvePresetStore store ("torvic", folder.documents);
    // An empty name gives the 1-based label, so slot 36 becomes "Preset 37".
    ASSERT_TRUE (store.saveSlot (36, defaultCurve(), {}));

    const auto raw = readRaw (folder.presetFile());
    ASSERT_FALSE (raw.empty());
    // The first byte is '{', so no UTF-8 byte-order mark is written.
    EXPECT_EQ (raw.front(), '{') << "no byte-order mark";
    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (raw[i] == '\n')
        {
            // Every LF must follow a CR, so the file uses CR LF throughout.
            ASSERT_TRUE (i > 0 && raw[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    // In the first entry written, the name key comes before the nodes key.
    EXPECT_LT (raw.find ("\"name\""), raw.find ("\"nodes\""));

    const auto root = parseFile (folder.presetFile());
    const auto* slots = root["slots"].getArray();
    ASSERT_NE (slots, nullptr);
    // All 100 slots are written, even though only one holds a curve.
    ASSERT_EQ (slots->size(), 100);
    for (int i = 0; i < 100; ++i)
    {
        const auto& s = slots->getReference (i);
        EXPECT_EQ (s["name"].toString(), i == 36 ? "Preset 37" : "") << i;
        ASSERT_NE (s["nodes"].getArray(), nullptr) << i;
        EXPECT_EQ (s["nodes"].getArray()->size(), i == 36 ? 2 : 0) << i;
    }

    // The written numbers read back to the very same floats.
    EXPECT_EQ (CurvePresetStore ("torvic", folder.documents).getSlotNodes (36), defaultCurve());
    // No backup is made when there was no file to replace.
    EXPECT_FALSE (folder.backupFile().exists());
}

TEST (CurvePresetSaving, SavedSlotsAreNamedAfterTheirNumberUnlessNamed)
{
    PresetTestFolder folder;
    writeRaw (folder.presetFile(), slotsFile ({ entry ("From file", twoNodes), entry ("Kept", twoNodes) }));
    CurvePresetStore store ("torvic", folder.documents);

    struct Case
    {
        int index;
        const char* name;
        const char* expected;
    };

    // Empty names give index + 1: slot 0 becomes "Preset 1" and slot 99 becomes "Preset 100"; a
    // given name is kept.
    for (const auto& c : { Case { 0, "", "Preset 1" }, Case { 4, "", "Preset 5" }, Case { 99, "", "Preset 100" }, Case { 7, "Mine", "Mine" } })
    {
        ASSERT_TRUE (store.saveSlot (c.index, recognisableCurve (0.1f), c.name));
        EXPECT_EQ (store.getSlotName (c.index), c.expected);
        // A new store reads the file, proving the name was written and not only held in memory.
        EXPECT_EQ (CurvePresetStore ("torvic", folder.documents).getSlotName (c.index), c.expected);
    }

    // Slot 1 from the file is untouched by the saves to other slots.
    EXPECT_EQ (store.getSlotName (1), "Kept");
}

TEST (CurvePresetSaving, IndicesOutsideTheSlotsChangeNothing)
{
    PresetTestFolder folder;
    CurvePresetStore store ("torvic", folder.documents);

    // Indices -1 and 100 lie outside 0..99, so the call returns false and no file is created.
    EXPECT_FALSE (store.saveSlot (-1, defaultCurve(), {}));
    EXPECT_FALSE (store.saveSlot (100, defaultCurve(), {}));
    EXPECT_FALSE (store.deleteSlot (100));
    EXPECT_FALSE (folder.presetFile().exists());
    EXPECT_TRUE (store.getSlotNodes (-1).empty());
    EXPECT_TRUE (store.getSlotNodes (100).empty());
    // Reads outside the range give an empty name and no nodes.
    EXPECT_EQ (store.getSlotName (100), "");
}

TEST (CurvePresetSaving, EntriesPastTheHundredthAreDroppedOnSave)
{
    PresetTestFolder folder;
    // 120 entries, of which only the first 100 are kept.
    std::vector<std::string> entries (120, entry ("E", twoNodes));
    writeRaw (folder.presetFile(), slotsFile (entries));

    CurvePresetStore store ("torvic", folder.documents);
    // Deleting slot 0 rewrites the file with 100 entries; the file was readable, so no backup is
    // made.
    ASSERT_TRUE (store.deleteSlot (0));
    EXPECT_EQ (parseFile (folder.presetFile())["slots"].getArray()->size(), 100);
    EXPECT_FALSE (folder.backupFile().exists());
}

//==============================================================================
TEST (CurvePresetSharing, InstancesDoNotEraseEachOthersPresets)
{
    PresetTestFolder folder;
    writeRaw (folder.presetFile(), slotsFile ({ entry ("", "[]"), entry ("", "[]"), entry ("", "[]"), entry ("By hand", twoNodes) }));

    // Both stores load the same file before either saves.
    CurvePresetStore a ("torvic", folder.documents);
    CurvePresetStore b ("torvic", folder.documents);

    ASSERT_TRUE (a.saveSlot (0, recognisableCurve (0.1f), {}));
    ASSERT_TRUE (b.saveSlot (1, recognisableCurve (0.2f), {}));
    // Store a saves after b has saved slot 1; a must merge with the file on disk rather than write
    // its own stale copy.
    ASSERT_TRUE (a.saveSlot (2, recognisableCurve (0.3f), "Third"));

    const std::map<int, Expected> allFour { { 0, { "Preset 1", 2 } }, { 1, { "Preset 2", 2 } }, { 2, { "Third", 2 } }, { 3, { "By hand", 2 } } };
    expectSlots (CurvePresetStore ("torvic", folder.documents), allFour);
    expectSlots (a, allFour);
    // Store a now holds b's curve for slot 1, so saving also took in the file's current slots.
    EXPECT_EQ (a.getSlotNodes (1), recognisableCurve (0.2f));

    // Deleting in one instance removes only that slot, even one the other instance saved.
    ASSERT_TRUE (b.deleteSlot (0));
    const std::map<int, Expected> withoutFirst { { 1, { "Preset 2", 2 } }, { 2, { "Third", 2 } }, { 3, { "By hand", 2 } } };
    expectSlots (CurvePresetStore ("torvic", folder.documents), withoutFirst);
    expectSlots (b, withoutFirst);
}

TEST (CurvePresetSaving, NamesBeyondTheBasicPlaneSurviveSaving)
{
    PresetTestFolder folder;
    const auto name = juce::String::fromUTF8 ("Crunch \xf0\x9f\x8e\xb8 \xf0\xa4\x84\xbb");
    // The name holds two characters beyond the basic plane.
    CurvePresetStore ("torvic", folder.documents).saveSlot (3, recognisableCurve (0.4f), name);

    // Loaded, saved by another instance and loaded again: the name stays as it was.
    CurvePresetStore second ("torvic", folder.documents);
    EXPECT_EQ (second.getSlotName (3), name);
    // The second instance rewrites the whole file, slot 3 included.
    second.saveSlot (4, recognisableCurve (0.5f), {});
    EXPECT_EQ (CurvePresetStore ("torvic", folder.documents).getSlotName (3), name);
}

TEST (CurvePresetSharing, TwoProcessesSavingAtOnceKeepEverySlot)
{
    PresetTestFolder folder;
    // Each writer waits, up to about ten seconds, for this file to exist, so that both start
    // saving together.
    const auto go = folder.documents.getChildFile ("go");

    juce::ChildProcess first, second;
    // The first writer saves slots 0 to 49 and the second slots 50 to 99; the arguments are
    // documents folder, first slot, count and go file.
    ASSERT_TRUE (first.start (juce::StringArray { KELVO_PRESET_WRITER, folder.documents.getFullPathName(), "0", "50", go.getFullPathName() }));
    ASSERT_TRUE (second.start (juce::StringArray { KELVO_PRESET_WRITER, folder.documents.getFullPathName(), "50", "50", go.getFullPathName() }));
    // Created only after both processes have started.
    go.create();

    ASSERT_TRUE (first.waitForProcessToFinish (60000));
    ASSERT_TRUE (second.waitForProcessToFinish (60000));
    // A writer's exit code is its number of failed saves, so 0 means every save succeeded.
    EXPECT_EQ (first.getExitCode(), 0u);
    EXPECT_EQ (second.getExitCode(), 0u);

    CurvePresetStore store ("torvic", folder.documents);
    // Every slot present with its default name shows that neither process overwrote the other's
    // slots.
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (store.getSlotName (i), "Preset " + juce::String (i + 1)) << "slot " << i;
        EXPECT_EQ (store.getSlotNodes (i).size(), 2u) << "slot " << i;
    }
}

TEST (CurvePresetSharing, UnreadableFileIsKeptAsBackupBeforeItIsReplaced)
{
    const auto valid = slotsFile ({ entry ("Old", twoNodes) });

    struct Case
    {
        const char* what;
        std::string bytes;
    };

    // The last case is valid JSON padded past maxFileSize with spaces, so only its size makes it
    // unreadable.
    const std::vector<Case> cases {
        { "stray comma", slotsFile ({ "{\"name\": \"A\",, \"nodes\": " + twoNodes + "}", entry ("B", twoNodes) }) },
        { "not a preset file", "[1, 2, 3]" },
        { "text after the root", valid + "\n, {\"name\": \"Lost\"}]}" },
        { "larger than any preset file", valid + std::string ((size_t) CurvePresetStore::maxFileSize, ' ') },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PresetTestFolder folder;
        writeRaw (folder.presetFile(), c.bytes);

        CurvePresetStore store ("torvic", folder.documents);
        // An unreadable file loads as all-empty slots.
        expectSlots (store, {});
        ASSERT_TRUE (store.saveSlot (3, recognisableCurve (0.4f), {}));

        // The first save copies the damaged bytes to the backup before replacing the file.
        EXPECT_TRUE (readRaw (folder.backupFile()) == c.bytes);
        expectSlots (CurvePresetStore ("torvic", folder.documents), { { 3, { "Preset 4", 2 } } });

        // Once the file is sound again, saving leaves the backup alone.
        ASSERT_TRUE (store.saveSlot (4, recognisableCurve (0.5f), {}));
        EXPECT_TRUE (readRaw (folder.backupFile()) == c.bytes);
    }
}

TEST (CurvePresetSharing, NewerDamageReplacesAnOlderBackup)
{
    PresetTestFolder folder;
    writeRaw (folder.presetFile(), "{ first damage");
    // Writes the first backup.
    ASSERT_TRUE (CurvePresetStore ("torvic", folder.documents).saveSlot (0, defaultCurve(), {}));

    writeRaw (folder.presetFile(), "{ second damage");
    // Once the file is damaged again, the next write replaces the older backup.
    ASSERT_TRUE (CurvePresetStore ("torvic", folder.documents).deleteSlot (0));
    EXPECT_EQ (readRaw (folder.backupFile()), "{ second damage");
}

TEST (CurvePresetSharing, DamagedFileThatCannotBeBackedUpIsNotReplaced)
{
    PresetTestFolder folder;
    writeRaw (folder.presetFile(), "{ damaged");
    // Creating a child makes the backup path a folder, so no backup can be written there.
    ASSERT_TRUE (folder.backupFile().getChildFile ("in the way").create());

    CurvePresetStore store ("torvic", folder.documents);
    // With no backup possible, the save fails and the damaged file is left as it was.
    EXPECT_FALSE (store.saveSlot (0, defaultCurve(), {}));
    EXPECT_EQ (readRaw (folder.presetFile()), "{ damaged");
    EXPECT_EQ (store.getSlotNodes (0), defaultCurve()) << "the change stays in memory";
}

//==============================================================================
TEST (CurvePresetFailures, FolderWhereTheFileShouldBeIsLeftAlone)
{
    PresetTestFolder folder;
    // Creating a child makes the preset file path a folder holding a file.
    const auto inTheWay = folder.presetFile().getChildFile ("keep me");
    ASSERT_TRUE (inTheWay.create());

    CurvePresetStore store ("torvic", folder.documents);
    EXPECT_FALSE (store.saveSlot (5, defaultCurve(), {}));
    EXPECT_FALSE (store.deleteSlot (5));
    EXPECT_TRUE (inTheWay.existsAsFile());
    // Neither call touched the folder or made a backup.
    EXPECT_FALSE (folder.backupFile().exists());
}

TEST (CurvePresetFailures, UnwritableChangesStayInMemoryAndAreWrittenByTheNextSave)
{
    PresetTestFolder folder;
    const auto blocker = folder.documents.getChildFile ("KelvoSound");
    // A file where a folder on the presets path must be created, so saving cannot create the
    // presets folder.
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder belongs"));

    CurvePresetStore store ("torvic", folder.documents);
    EXPECT_FALSE (store.saveSlot (1, recognisableCurve (0.1f), {}));
    // The failed save still names the slot and keeps its curve in memory.
    EXPECT_EQ (store.getSlotName (1), "Preset 2");
    EXPECT_EQ (store.getSlotNodes (1), recognisableCurve (0.1f));

    ASSERT_TRUE (blocker.deleteFile());
    // With the path clear, this save also writes slot 1, which was held only in memory.
    ASSERT_TRUE (store.saveSlot (2, recognisableCurve (0.2f), {}));
    expectSlots (CurvePresetStore ("torvic", folder.documents), { { 1, { "Preset 2", 2 } }, { 2, { "Preset 3", 2 } } });
}

TEST (CurvePresetFailures, ReadOnlyFolderKeepsTheFileAsItWas)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "a read-only attribute does not protect a Windows folder";
#else
    // Root ignores permission bits, so the read-only folder would not block writing.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
#endif

    PresetTestFolder folder;
    const auto original = slotsFile ({ entry ("Old", twoNodes) });
    writeRaw (folder.presetFile(), original);
    // Makes the presets folder and its contents read-only; the PresetTestFolder destructor clears
    // this before deleting.
    ASSERT_TRUE (folder.presetFile().getParentDirectory().setReadOnly (true, true));

    CurvePresetStore store ("torvic", folder.documents);
    // The save fails, the file keeps its bytes, and the change stays in memory.
    EXPECT_FALSE (store.saveSlot (0, defaultCurve(), {}));
    EXPECT_EQ (readRaw (folder.presetFile()), original);
    EXPECT_EQ (store.getSlotNodes (0), defaultCurve());
}
