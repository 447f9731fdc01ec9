#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The one way outside data (saved states, curve files, preset files) is read: its size, nesting and
// number of values are checked before any parser sees it. JUCE's JSON and XML parsers recurse once per
// nesting level and build an object per value, so a hostile file could otherwise exhaust the stack or
// the memory of the host that loads it.
namespace kelvo
{
    struct ReadLimits
    {
        size_t maxBytes;
        int maxDepth;
        int maxValues; // JSON values, or XML elements
    };

    /** A node array: at most a few hundred six-number arrays. */
    inline constexpr ReadLimits nodeArrayLimits { 1024 * 1024, 8, 65536 };

    /** The preset file: 100 slots of node arrays. */
    inline constexpr ReadLimits presetFileLimits { 16 * 1024 * 1024, 32, 262144 };

    /** A saved state: the XML of the parameter tree (some twenty elements) and its node array. */
    inline constexpr ReadLimits stateLimits { 16 * 1024 * 1024, 16, 4096 };

    /** Outside bytes as text: strict UTF-8 (a leading byte-order mark is dropped); anything else fails.
        Any thread that may allocate. */
    juce::Result textFromBytes (const void* data, size_t size, juce::String& text);

    /** Parses JSON text that stays within the limits and holds nothing but whitespace after its root value.
        Any thread that may allocate. */
    juce::Result parseJsonGuarded (const juce::String& text, const ReadLimits& limits, juce::var& result);

    /** Parses a complete XML document within the limits; DTDs, comments and CDATA are refused (our states
        never hold them). Returns null and sets `error` otherwise. Any thread that may allocate. */
    std::unique_ptr<juce::XmlElement> parseXmlGuarded (const juce::String& text, const ReadLimits& limits,
                                                       juce::String& error);

    /** Reads the binary form AudioProcessor::copyXmlToBinary writes: magic number, length, XML text.
        A blob shorter than its length field says, or whose XML does not parse completely, gives null.
        Any thread that may allocate. */
    std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, size_t sizeInBytes, juce::String& error);

    /** Reads a whole file of at most `maxBytes`. Any thread that may allocate. */
    juce::Result readFileGuarded (const juce::File& file, size_t maxBytes, juce::MemoryBlock& data);

    /** Reads a whole file of at most `maxBytes` as text: UTF-8, UTF-16 after a byte-order mark, or else
        Latin-1 (one character per byte, as an old editor saves it). Any thread that may allocate. */
    juce::Result readTextFileGuarded (const juce::File& file, size_t maxBytes, juce::String& text);
} // namespace kelvo
