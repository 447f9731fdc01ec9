#pragma once

#include "presets/CurvePresetStore.h"

#include <juce_core/juce_core.h>

namespace kelvo::test
{
    /** A fresh documents folder under the temp directory, removed afterwards, so that no test touches the
        user's own presets. */
    struct PresetTestFolder
    {
        PresetTestFolder()
        {
            documents.createDirectory();
        }

        ~PresetTestFolder()
        {
            // Undo any permission games before cleaning up.
            documents.setReadOnly (false, true);
            documents.deleteRecursively();
        }

        juce::File presetFile() const
        {
            return CurvePresetStore::getPresetsFolder (documents).getChildFile ("torvic_presets.json");
        }

        juce::File backupFile() const { return presetFile().getSiblingFile ("torvic_presets.json.bak"); }

        void writePresetFile (const juce::String& text) const
        {
            presetFile().getParentDirectory().createDirectory();
            presetFile().replaceWithText (text, false, false, nullptr);
        }

        juce::String readPresetFile() const { return presetFile().loadFileAsString(); }

        // Named uniquely, not just "not there yet": ctest runs tests in processes side by side, and two
        // that looked at the same moment would otherwise share one folder and wipe each other's files.
        const juce::File documents = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                         .getChildFile ("kelvo-presets-test-" + juce::Uuid().toDashedString());
    };

    /** A two-node curve whose numbers are easy to recognise in a file. */
    inline CurveNodes recognisableCurve (float y0)
    {
        return { { 0.0f, y0, 0.0f, y0, 0.25f, y0 }, { 1.0f, 1.0f, 0.75f, 1.0f, 1.0f, 1.0f } };
    }
} // namespace kelvo::test
