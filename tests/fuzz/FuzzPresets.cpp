// The preset-file reader with any text: a file it reads has 100 slots and writes back to the same slots.
#include "FuzzSupport.h"

#include "presets/CurvePresetStore.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using kelvo::fuzz::require;

    juce::String text;
    if (! kelvo::fuzz::textFrom (data, size, text))
        return 0;

    const auto slots = kelvo::parsePresetText (text);

    if (! slots.has_value())
        return 0;

    require (slots->size() == (size_t) kelvo::numCurvePresetSlots, "exactly 100 slots");

    const auto again = kelvo::parsePresetText (kelvo::presetsToJson (*slots));
    require (again.has_value(), "a written preset file reads back");
    require (*again == *slots, "a written preset file reads back to the same slots");
    return 0;
}
