#include "GuardedReader.h"

namespace kelvo
{
    namespace
    {
        bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

        // Walks the structure of JSON text without building anything: nesting depth, a bound on the
        // number of values (every value but the first in a container follows a ',' or a ':'), and
        // whatever follows the root value, which JUCE's parser would silently ignore.
        juce::Result checkJsonShape (const char* p, size_t size, const ReadLimits& limits)
        {
            int depth = 0;
            int values = 1;
            bool rootClosed = false;
            bool escaped = false;
            char quote = 0;

            for (size_t i = 0; i < size; ++i)
            {
                const auto c = p[i];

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
                    if (! isSpace (c))
                        return juce::Result::fail ("text follows the end of the JSON data");
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '[' || c == '{')
                {
                    if (++depth > limits.maxDepth)
                        return juce::Result::fail ("nested more than " + juce::String (limits.maxDepth) + " levels deep");
                    ++values;
                }
                else if (c == ']' || c == '}')
                {
                    rootClosed = --depth <= 0;
                }
                else if (c == ',' || c == ':')
                {
                    if (++values > limits.maxValues)
                        return juce::Result::fail ("holds more than " + juce::String (limits.maxValues) + " values");
                }
            }

            return juce::Result::ok();
        }

        // The same for XML: element count and nesting, quotes inside tags respected.
        juce::Result checkXmlShape (const char* p, size_t size, const ReadLimits& limits)
        {
            int depth = 0;
            int elements = 0;

            for (size_t i = 0; i < size; ++i)
            {
                if (p[i] != '<')
                    continue;

                const auto next = i + 1 < size ? p[i + 1] : 0;

                if (next == '!')
                    return juce::Result::fail ("holds a DTD, comment or CDATA section");

                if (next == '?' || next == '/')
                {
                    depth -= next == '/' ? 1 : 0;
                    while (i < size && p[i] != '>')
                        ++i;
                    continue;
                }

                if (++elements > limits.maxValues)
                    return juce::Result::fail ("holds more than " + juce::String (limits.maxValues) + " elements");
                if (++depth > limits.maxDepth)
                    return juce::Result::fail ("nested more than " + juce::String (limits.maxDepth) + " levels deep");

                char quote = 0, previous = 0;

                for (++i; i < size; ++i)
                {
                    const auto c = p[i];

                    if (quote != 0)
                    {
                        if (c == quote)
                            quote = 0;
                        continue;
                    }

                    if (c == '"' || c == '\'')
                        quote = c;
                    else if (c == '>')
                    {
                        depth -= previous == '/' ? 1 : 0;
                        break;
                    }

                    previous = c;
                }
            }

            return juce::Result::ok();
        }
    } // namespace

    juce::Result parseJsonGuarded (const juce::String& text, const ReadLimits& limits, juce::var& result)
    {
        result = juce::var();
        const auto* utf8 = text.toRawUTF8();
        const auto size = text.getNumBytesAsUTF8();

        if (size > limits.maxBytes)
            return juce::Result::fail ("larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");

        if (auto shape = checkJsonShape (utf8, size, limits); shape.failed())
            return shape;

        return juce::JSON::parse (text, result);
    }

    std::unique_ptr<juce::XmlElement> parseXmlGuarded (const juce::String& text, const ReadLimits& limits, juce::String& error)
    {
        const auto* utf8 = text.toRawUTF8();
        const auto size = text.getNumBytesAsUTF8();

        if (size > limits.maxBytes)
        {
            error = "larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes";
            return {};
        }

        if (auto shape = checkXmlShape (utf8, size, limits); shape.failed())
        {
            error = shape.getErrorMessage();
            return {};
        }

        juce::XmlDocument document (text);
        auto xml = document.getDocumentElement();

        // JUCE returns what it could read of a cut-off document and only notes the error.
        if (xml == nullptr || document.getLastParseError().isNotEmpty())
        {
            error = "not complete XML: " + document.getLastParseError();
            return {};
        }

        return xml;
    }

    std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, size_t sizeInBytes, juce::String& error)
    {
        constexpr juce::uint32 magic = 0x21324356;
        const auto* bytes = static_cast<const char*> (data);

        if (bytes == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (bytes) != magic)
        {
            error = "not a plug-in state";
            return {};
        }

        const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (length == 0 || length > sizeInBytes - 8)
        {
            error = "cut short: its length field says " + juce::String ((juce::int64) length) + " bytes of XML, " + juce::String ((juce::int64) (sizeInBytes - 8)) + " follow";
            return {};
        }

        if (length > stateLimits.maxBytes)
        {
            error = "too large to be a plug-in state";
            return {};
        }

        return parseXmlGuarded (juce::String::fromUTF8 (bytes + 8, (int) length), stateLimits, error);
    }

    juce::Result readFileGuarded (const juce::File& file, size_t maxBytes, juce::MemoryBlock& data)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return juce::Result::fail (in.getStatus().getErrorMessage());

        // Bounded even where the size is misreported, e.g. for a device node such as /dev/zero.
        data.reset();
        in.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1);

        if (data.getSize() > maxBytes)
            return juce::Result::fail ("larger than " + juce::String ((juce::int64) maxBytes) + " bytes");

        return juce::Result::ok();
    }

    juce::Result readTextFileGuarded (const juce::File& file, size_t maxBytes, juce::String& text)
    {
        juce::MemoryBlock data;

        if (auto r = readFileGuarded (file, maxBytes, data); r.failed())
            return r;

        text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
        return juce::Result::ok();
    }
} // namespace kelvo
