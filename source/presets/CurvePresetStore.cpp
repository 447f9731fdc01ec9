#include "CurvePresetStore.h"

#include "engine/GuardedReader.h"
#include "engine/NodeArray.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvo
{
    namespace
    {
        // JUCE writes a character beyond U+FFFF (an emoji, say) as two \u escapes of UTF-16, and reads them
        // back as two separate characters: put the pair together again, or every save would change the name.
        juce::String joinSurrogatePairs (const juce::String& text)
        {
            juce::Array<juce::juce_wchar> chars;
            for (auto p = text.getCharPointer(); ! p.isEmpty();)
                chars.add (p.getAndAdvance());

            std::u32string joined;
            for (int i = 0; i < chars.size(); ++i)
            {
                const auto c = (char32_t) chars[i];
                const auto next = i + 1 < chars.size() ? (char32_t) chars[i + 1] : 0;

                if (c >= 0xd800 && c <= 0xdbff && next >= 0xdc00 && next <= 0xdfff)
                {
                    joined += (char32_t) (0x10000 + ((c - 0xd800) << 10) + (next - 0xdc00));
                    ++i;
                }
                else
                {
                    joined += c;
                }
            }

            return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (joined.c_str())));
        }

        // Names are written back to the file, so only values that read as a name are kept: an object would
        // otherwise turn into the text of its memory address.
        juce::String nameFrom (const juce::var& value)
        {
            if (value.isString())
                return joinSurrogatePairs (value.toString());

            if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
                return value.toString();

            return {};
        }

        // Writes a complete new version of `target` beside it, forces it to disk and only then moves it
        // over the target, so the target is never left half-written.
        template <typename Writer>
        bool replaceAtomically (const juce::File& target, Writer&& writeContent)
        {
            juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

            {
                juce::FileOutputStream out (temp.getFile());

                if (out.failedToOpen() || ! writeContent (out))
                    return false;

                out.flush();

                if (out.getStatus().failed())
                    return false;
            }

            return temp.overwriteTargetFileWithTemporary();
        }
    } // namespace

    std::optional<CurvePresetSlots> parsePresetText (const juce::String& text)
    {
        juce::var root;

        if (parseJsonGuarded (text, presetFileLimits, root).failed() || ! root.isObject())
            return std::nullopt;

        const auto* entries = root.getProperty ("slots", {}).getArray();

        if (entries == nullptr)
            return std::nullopt;

        CurvePresetSlots result ((size_t) numCurvePresetSlots);
        const auto count = std::min (entries->size(), numCurvePresetSlots);

        for (int e = 0; e < count; ++e)
        {
            const auto& entry = entries->getReference (e);
            auto& slot = result[(size_t) e];
            slot.name = nameFrom (entry.getProperty ("name", {}));
            const auto& nodes = entry.getProperty ("nodes", {});
            slot.nodes = nodesFromVar (nodes);

            // An entry that yields no node but is no empty slot is kept for a later version, or a hand,
            // to mend: saving another slot must not erase it.
            if (slot.nodes.empty() && ! (entry.isObject() && nodes.isArray() && nodes.getArray()->isEmpty()))
                slot.unread = entry;
        }

        return result;
    }

    juce::String presetsToJson (const CurvePresetSlots& slots)
    {
        juce::Array<juce::var> entries;

        for (size_t i = 0; i < (size_t) numCurvePresetSlots; ++i)
        {
            auto entry = std::make_unique<juce::DynamicObject>();

            if (i < slots.size() && ! slots[i].isFilled() && ! slots[i].unread.isVoid())
            {
                entries.add (slots[i].unread);
                continue;
            }

            if (i < slots.size())
            {
                entry->setProperty ("name", slots[i].name);
                entry->setProperty ("nodes", nodesToVar (slots[i].nodes));
            }
            else
            {
                entry->setProperty ("name", juce::String());
                entry->setProperty ("nodes", juce::Array<juce::var>());
            }

            entries.add (juce::var (entry.release()));
        }

        auto root = std::make_unique<juce::DynamicObject>();
        root->setProperty ("slots", entries);
        return juce::JSON::toString (juce::var (root.release()));
    }

    //==============================================================================
    CurvePresetStore::CurvePresetStore (const juce::String& prefixToUse, const juce::File& documentsFolderToUse)
        : prefix (prefixToUse)
        , documentsFolder (documentsFolderToUse)
    {
        loadAll();
    }

    juce::File CurvePresetStore::getDefaultDocumentsFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    juce::File CurvePresetStore::getPresetsFolder (const juce::File& documents)
    {
        return documents.getChildFile ("KelvoSound").getChildFile ("Presets");
    }

    juce::File CurvePresetStore::getPresetFile() const
    {
        return getPresetsFolder (documentsFolder).getChildFile (prefix + "_presets.json");
    }

    juce::File CurvePresetStore::getBackupFile() const
    {
        const auto file = getPresetFile();
        return file.getSiblingFile (file.getFileName() + ".bak");
    }

    void CurvePresetStore::loadAll()
    {
        slots = readFile().slots;
        unsaved.fill (false);
    }

    bool CurvePresetStore::saveAll()
    {
        const auto lock = lockFile();

        if (! lock->isLocked() || ! writeFile (slots, readFile().state))
            return false;

        unsaved.fill (false);
        return true;
    }

    bool CurvePresetStore::saveSlot (int index, const CurveNodes& nodes, const juce::String& name)
    {
        if (! juce::isPositiveAndBelow (index, numCurvePresetSlots))
            return false;

        return changeSlot (index, { name.isNotEmpty() ? name : "Preset " + juce::String (index + 1), nodes });
    }

    bool CurvePresetStore::deleteSlot (int index)
    {
        if (! juce::isPositiveAndBelow (index, numCurvePresetSlots))
            return false;

        return changeSlot (index, {});
    }

    const CurveNodes& CurvePresetStore::getSlotNodes (int index) const
    {
        static const CurveNodes none;
        return juce::isPositiveAndBelow (index, numCurvePresetSlots) ? slots[(size_t) index].nodes : none;
    }

    juce::String CurvePresetStore::getSlotName (int index) const
    {
        return juce::isPositiveAndBelow (index, numCurvePresetSlots) ? slots[(size_t) index].name : juce::String();
    }

    //==============================================================================
    std::unique_ptr<CurvePresetStore::FileLock> CurvePresetStore::lockFile() const
    {
        // One lock per preset file, whichever process or instance uses it.
        const auto name = "KelvoSound_presets_" + juce::String::toHexString (getPresetFile().getFullPathName().hashCode64());
        return std::make_unique<FileLock> (name);
    }

    CurvePresetStore::FileLock::FileLock (const juce::String& name)
        : lock (name)
    {
        locked = lock.enter (lockTimeoutMs);
    }

    CurvePresetStore::FileLock::~FileLock()
    {
        if (locked)
            lock.exit();
    }

    //==============================================================================
    CurvePresetStore::FileContents CurvePresetStore::readFile() const
    {
        FileContents contents;
        contents.slots.resize ((size_t) numCurvePresetSlots);

        const auto file = getPresetFile();

        if (! file.exists())
            return contents;

        if (file.isDirectory())
        {
            contents.state = FileState::blocked;
            return contents;
        }

        contents.state = FileState::unreadable;

        juce::String text;

        if (readTextFileGuarded (file, (size_t) maxFileSize, text).failed())
            return contents;

        if (auto parsed = parsePresetText (text))
        {
            contents.state = FileState::readable;
            contents.slots = std::move (*parsed);
        }

        return contents;
    }

    bool CurvePresetStore::writeFile (const CurvePresetSlots& slotsToWrite, FileState currentState) const
    {
        if (currentState == FileState::blocked)
            return false;

        const auto file = getPresetFile();

        if (file.getParentDirectory().createDirectory().failed())
            return false;

        if (currentState == FileState::unreadable)
        {
            // Whatever the user had in there may still be recoverable by hand; if it cannot be kept, it
            // must not be replaced either.
            const auto kept = replaceAtomically (getBackupFile(), [&file] (juce::OutputStream& out)
                                                 {
                                                     juce::FileInputStream in (file);
                                                     return in.openedOk()
                                                            && out.writeFromInputStream (in, -1) == in.getTotalLength();
                                                 });
            if (! kept)
                return false;
        }

        const auto text = presetsToJson (slotsToWrite);
        return replaceAtomically (file, [&text] (juce::OutputStream& out)
                                  { return out.writeText (text, false, false, "\r\n"); });
    }

    bool CurvePresetStore::changeSlot (int index, CurvePresetSlot newSlot)
    {
        slots[(size_t) index] = std::move (newSlot);
        unsaved[(size_t) index] = true;

        // Held from the read to the replacement, so that another process saving at the same time merges
        // with this change instead of overwriting it.
        const auto lock = lockFile();

        if (! lock->isLocked())
            return false;

        auto current = readFile();

        // Only a readable file holds other instances' work worth merging; otherwise what this store shows
        // is the best there is.
        auto merged = current.state == FileState::readable ? std::move (current.slots) : slots;

        for (size_t i = 0; i < unsaved.size(); ++i)
            if (unsaved[i])
                merged[i] = slots[i];

        const auto written = writeFile (merged, current.state);
        slots = std::move (merged);

        if (written)
            unsaved.fill (false);

        return written;
    }
} // namespace kelvo
