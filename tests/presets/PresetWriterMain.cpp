// One plug-in instance in a process of its own, saving preset slots one after another into a shared
// documents folder. Arguments: documents folder, first slot, number of slots, a file to wait for before
// starting (so that several writers start together). Exit code: the number of failed saves.
#include "presets/CurvePresetStore.h"

#include <juce_core/juce_core.h>

int main (int argc, char** argv)
{
    if (argc != 5)
        return 100;

    const juce::File documents (juce::String::fromUTF8 (argv[1]));
    const auto first = juce::String (argv[2]).getIntValue();
    const auto count = juce::String (argv[3]).getIntValue();
    const juce::File go (juce::String::fromUTF8 (argv[4]));

    for (int waited = 0; ! go.exists() && waited < 10000; ++waited)
        juce::Thread::sleep (1);

    kelvo::CurvePresetStore store ("torvic", documents);
    int failures = 0;

    for (int i = first; i < first + count; ++i)
    {
        const auto y = (float) i / 100.0f;
        if (! store.saveSlot (i, { { 0.0f, y, 0.0f, y, 0.25f, y }, { 1.0f, 1.0f, 0.75f, 1.0f, 1.0f, 1.0f } }, {}))
            ++failures;
    }

    return failures;
}
