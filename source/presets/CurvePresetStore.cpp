#include "CurvePresetStore.h"

#include "engine/NodeArray.h"

#include <algorithm>
#include <cmath>

namespace kelvo
{
    namespace
    {
        // Our files nest five levels deep. JUCE's parser recurses once per level, so a damaged file made of
        // brackets must be turned away before it can exhaust the stack.
        constexpr int maxNestingDepth = 32;

        // JUCE's parser stops at the end of the root value and ignores whatever follows. Text after the
        // root means the file is not what we wrote, and rewriting it would silently drop that text.
        bool hasPlausibleShape (const juce::String& text)
        {
            int depth = 0;
            bool rootClosed = false;
            bool escaped = false;
            juce::juce_wchar quote = 0;

            for (auto p = text.getCharPointer(); ! p.isEmpty();)
            {
                const auto c = p.getAndAdvance();

                if (quote != 0)
                {
                    if (escaped)
                        escaped = false;
                    else if (c == '\\')
                        escaped = true;
                    else if (c == quote)
                        quote = 0;
                }
                else if (rootClosed)
                {
                    if (! juce::CharacterFunctions::isWhitespace (c))
                        return false;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '[' || c == '{')
                {
                    if (++depth > maxNestingDepth)
                        return false;
                }
                else if (c == ']' || c == '}')
                {
                    rootClosed = --depth <= 0;
                }
            }

            return true;
        }

        // Names are written back to the file, so only values that read as a name are kept: an object would
        // otherwise turn into the text of its memory address.
        juce::String nameFrom (const juce::var& value)
        {
            if (value.isString() || value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
                return value.toString();

            return {};
        }

        // A node with an infinite or NaN coordinate (a number beyond float range in the file) would poison
        // every table built from it.
        CurveNodes finiteNodesFrom (const juce::var& array)
        {
            auto nodes = nodesFromVar (array);

            nodes.erase (std::remove_if (nodes.begin(), nodes.end(), [] (const TransferCurveNode& n)
                                         {
                                             for (auto v : { n.x, n.y, n.inX, n.inY, n.outX, n.outY })
                                                 if (! std::isfinite (v))
                                                     return true;
                                             return false;
                                         }),
                         nodes.end());
            return nodes;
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
        if (! hasPlausibleShape (text))
            return std::nullopt;

        juce::var root;

        if (juce::JSON::parse (text, root).failed() || ! root.isObject())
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
            slot.nodes = finiteNodesFrom (entry.getProperty ("nodes", {}));
        }

        return result;
    }

    juce::String presetsToJson (const CurvePresetSlots& slots)
    {
        juce::Array<juce::var> entries;

        for (size_t i = 0; i < (size_t) numCurvePresetSlots; ++i)
        {
            auto entry = std::make_unique<juce::DynamicObject>();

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
        if (! writeFile (slots, readFile().state))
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

        juce::FileInputStream in (file);

        if (! in.openedOk() || in.getTotalLength() > maxFileSize)
            return contents;

        // Bounded even if the size was misreported, e.g. for a device node.
        juce::MemoryBlock data;
        in.readIntoMemoryBlock (data, (ssize_t) maxFileSize + 1);

        if ((juce::int64) data.getSize() > maxFileSize)
            return contents;

        if (auto parsed = parsePresetText (juce::String::createStringFromData (data.getData(), (int) data.getSize())))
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
