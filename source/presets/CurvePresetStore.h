#pragma once

#include "engine/TransferCurve.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>

namespace kelvo
{
    /** One preset slot: a name and a curve. An empty node list means the slot is empty. */
    struct CurvePresetSlot
    {
        juce::String name;
        CurveNodes nodes;

        /** The slot's entry as the file held it, when no node could be read from it and it is no empty
            slot: written back as it was, so that saving another slot never erases it. */
        juce::var unread;

        bool isFilled() const noexcept { return ! nodes.empty(); }

        bool operator== (const CurvePresetSlot& o) const
        {
            return name == o.name && nodes == o.nodes && juce::JSON::toString (unread) == juce::JSON::toString (o.unread);
        }
        bool operator!= (const CurvePresetSlot& o) const { return ! operator== (o); }
    };

    using CurvePresetSlots = std::vector<CurvePresetSlot>;

    inline constexpr int numCurvePresetSlots = 100;

    /** Reads the text of a preset file into exactly 100 slots. Entries past the hundredth, entries and
        node elements of the wrong type, and nodes holding non-finite numbers are skipped one by one; an
        entry that yields no node is kept unread (CurvePresetSlot::unread) unless it is an empty slot.
        Returns nothing when the text is not a preset file at all: not JSON, nested absurdly deep, followed
        by more than whitespace, or without a "slots" array in a root object. Any thread. */
    std::optional<CurvePresetSlots> parsePresetText (const juce::String& text);

    /** The JSON text of a preset file holding these slots, in JUCE's multi-line layout. Any thread. */
    juce::String presetsToJson (const CurvePresetSlots& slots);

    /** The 100 curve slots and the JSON file behind them, shared by every instance of the plug-in.

        The file is read when the store is made. Saving or deleting a slot reads the file again, changes only
        that slot and replaces the file in one step, so presets that another instance stored meanwhile
        survive, also when another process saves at the same moment (an inter-process lock is held from the
        read to the replacement); a file that exists but cannot be read as a preset file is kept as
        "<file>.bak" before it is replaced. A slot whose change could not be written stays changed in memory and is written again with
        the next successful save.

        Message thread only: every call may touch the file system. */
    class CurvePresetStore
    {
    public:
        /** Files larger than this are not read: no preset file comes anywhere near it. */
        static constexpr juce::int64 maxFileSize = 16 * 1024 * 1024;

        /** `documentsFolder` is the base of the presets folder; tests pass a folder of their own. */
        explicit CurvePresetStore (const juce::String& prefix,
                                   const juce::File& documentsFolder = getDefaultDocumentsFolder());

        /** The user's documents folder. */
        static juce::File getDefaultDocumentsFolder();

        /** documentsFolder / "KelvoSound" / "Presets". */
        static juce::File getPresetsFolder (const juce::File& documentsFolder = getDefaultDocumentsFolder());

        /** The presets folder / prefix + "_presets.json". */
        juce::File getPresetFile() const;

        /** Where an unreadable preset file is kept before it is replaced: the file's name + ".bak". */
        juce::File getBackupFile() const;

        /** Replaces every slot with what the file holds; a missing or unreadable file gives 100 empty slots. */
        void loadAll();

        /** Writes this store's 100 slots over whatever the file holds, including other instances' changes.
            Prefer saveSlot and deleteSlot. Returns false when the file could not be written. */
        bool saveAll();

        /** Stores a curve in one slot of the file. An empty name becomes "Preset " + the slot's number.
            The other slots take what the file holds now. Does nothing for an index outside 0..99.
            Returns false when the file could not be written; the slot is changed in memory either way. */
        bool saveSlot (int index, const CurveNodes& nodes, const juce::String& name);

        /** Empties one slot of the file, as saveSlot does for storing. */
        bool deleteSlot (int index);

        /** The slot's nodes, or an empty list for an index outside 0..99. */
        const CurveNodes& getSlotNodes (int index) const;

        /** The slot's name, or an empty string for an index outside 0..99. */
        juce::String getSlotName (int index) const;

        bool isFilled (int index) const { return ! getSlotNodes (index).empty(); }

        const CurvePresetSlots& getSlots() const noexcept { return slots; }

    private:
        enum class FileState
        {
            missing,
            readable,
            unreadable, // exists but holds no preset file we can read: keep a backup before replacing it
            blocked     // something other than a file (a folder) sits at the file's path
        };

        struct FileContents
        {
            FileState state = FileState::missing;
            CurvePresetSlots slots;
        };

        // The inter-process lock on the preset file, entered on construction (when it can be within
        // lockTimeoutMs) and left on destruction.
        class FileLock
        {
        public:
            explicit FileLock (const juce::String& name);
            ~FileLock();
            bool isLocked() const noexcept { return locked; }

        private:
            juce::InterProcessLock lock;
            bool locked = false;
        };

        static constexpr int lockTimeoutMs = 10000;

        std::unique_ptr<FileLock> lockFile() const;
        FileContents readFile() const;
        bool writeFile (const CurvePresetSlots& slotsToWrite, FileState currentState) const;
        bool changeSlot (int index, CurvePresetSlot newSlot);

        juce::String prefix;
        juce::File documentsFolder;
        CurvePresetSlots slots;
        std::array<bool, numCurvePresetSlots> unsaved {};
    };
} // namespace kelvo
