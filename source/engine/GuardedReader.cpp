#include "GuardedReader.h"

#include <limits>
#include <string>

namespace kelvo
{
    namespace
    {
        bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

        bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

        // Strict UTF-8: JUCE's decoder trusts a lead byte's announced length and can read past the end of
        // a string that breaks off in the middle of a sequence.
        bool isValidUtf8 (const unsigned char* p, size_t size) noexcept
        {
            for (size_t i = 0; i < size;)
            {
                const auto c = p[i];
                size_t extra = c < 0x80 ? 0 : (c >= 0xc2 && c <= 0xdf) ? 1
                                          : (c >= 0xe0 && c <= 0xef)   ? 2
                                          : (c >= 0xf0 && c <= 0xf4)   ? 3
                                                                       : 99;

                if (extra == 99 || size - i <= extra)
                    return extra == 0;

                for (size_t k = 1; k <= extra; ++k)
                    if ((p[i + k] & 0xc0) != 0x80)
                        return false;

                // No overlong forms, surrogates or values beyond U+10FFFF.
                if ((c == 0xe0 && p[i + 1] < 0xa0) || (c == 0xed && p[i + 1] > 0x9f) || (c == 0xf0 && p[i + 1] < 0x90) || (c == 0xf4 && p[i + 1] > 0x8f))
                    return false;

                i += extra + 1;
            }

            return true;
        }

        // UTF-16 after its byte-order mark (which tells the byte order), decoded as JUCE did: a surrogate
        // without its partner becomes U+FFFD, an odd last byte is dropped and a NUL ends the text.
        bool utf16ToString (const unsigned char* p, size_t size, juce::String& text)
        {
            if (size < 2 || ! ((p[0] == 0xff && p[1] == 0xfe) || (p[0] == 0xfe && p[1] == 0xff)))
                return false;

            const auto littleEndian = p[0] == 0xff;
            auto unit = [&] (size_t i) { return littleEndian ? (char32_t) (p[i] | (p[i + 1] << 8)) : (char32_t) ((p[i] << 8) | p[i + 1]); };

            std::u32string chars;
            chars.reserve (size / 2);

            for (size_t i = 2; i + 1 < size; i += 2)
            {
                const auto c = unit (i);

                if (c == 0)
                    break;

                if (c >= 0xd800 && c <= 0xdbff && i + 3 < size)
                {
                    if (const auto low = unit (i + 2); low >= 0xdc00 && low <= 0xdfff)
                    {
                        chars += (char32_t) (0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00));
                        i += 2;
                        continue;
                    }
                }

                chars += c >= 0xd800 && c <= 0xdfff ? (char32_t) 0xfffd : c;
            }

            text = juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (chars.c_str())));
            return true;
        }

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

            char previous = 0; // the last character outside strings and whitespace

            for (size_t i = 0; i < size; ++i)
            {
                const auto c = p[i];
                const auto startsValue = previous == 0 || previous == '[' || previous == '{' || previous == ',' || previous == ':';

                if (quote == 0 && ! isSpace (c))
                    previous = c == '"' || c == '\'' ? (startsValue ? 'q' : c) : c;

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
                else if ((c == '"' || c == '\'') && startsValue)
                {
                    // Only where a value starts: JUCE reads "-'1" as a number, quote and all.
                    quote = c;
                }
                else if (c == '-' && startsValue)
                {
                    // JUCE takes whatever follows a leading minus (after white space) for the first digit:
                    // a control character becomes a "digit" of up to -48, and the end of the text is read
                    // past.
                    auto next = i + 1;
                    while (next < size && isSpace (p[next]))
                        ++next;

                    if (next >= size || ! isDigit (p[next]))
                        return juce::Result::fail ("holds a minus sign that starts no number");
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
                else if (isDigit (c) && (i == 0 || ! isDigit (p[i - 1])))
                {
                    // JUCE reads the whole part of a number into a 64-bit integer without checking for
                    // overflow (also the digits of "-.5", which it takes for a whole part); no number we
                    // write has more than a few digits there.
                    size_t end = i;
                    while (end < size && isDigit (p[end]))
                        ++end;

                    const auto isFraction = i >= 2 && p[i - 1] == '.' && isDigit (p[i - 2]);
                    const auto sign = i >= 1 && (p[i - 1] == '+' || p[i - 1] == '-') ? 1u : 0u;
                    const auto isExponent = i >= 1 + sign && (p[i - 1 - sign] == 'e' || p[i - 1 - sign] == 'E');

                    // The exponent goes into a 32-bit integer, unchecked as well.
                    if (isExponent ? end - i > 4 : (end - i > 18 && ! isFraction))
                        return juce::Result::fail ("holds a number with more digits than any we write");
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

    juce::Result textFromBytes (const void* data, size_t size, juce::String& text)
    {
        auto* bytes = static_cast<const unsigned char*> (data);

        // A byte-order mark is allowed and dropped.
        if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        {
            bytes += 3;
            size -= 3;
        }

        if (size > (size_t) std::numeric_limits<int>::max() || ! isValidUtf8 (bytes, size))
            return juce::Result::fail ("not UTF-8 text");

        text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) size);
        return juce::Result::ok();
    }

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

        juce::String text;

        if (auto r = textFromBytes (bytes + 8, length, text); r.failed())
        {
            error = r.getErrorMessage();
            return {};
        }

        return parseXmlGuarded (text, stateLimits, error);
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

        if (textFromBytes (data.getData(), data.getSize(), text).wasOk())
            return juce::Result::ok();

        // Windows editors save "Unicode" as UTF-16 with a byte-order mark.
        if (utf16ToString (static_cast<const unsigned char*> (data.getData()), data.getSize(), text))
            return juce::Result::ok();

        // Not UTF-8: a file saved by hand in a Latin-1 editor. Read byte by byte, each one a character.
        std::string utf8;
        utf8.reserve (data.getSize() * 2);
        for (size_t i = 0; i < data.getSize(); ++i)
        {
            const auto b = static_cast<const unsigned char*> (data.getData())[i];
            if (b < 0x80)
                utf8 += (char) b;
            else
            {
                utf8 += (char) (0xc0 | (b >> 6));
                utf8 += (char) (0x80 | (b & 0x3f));
            }
        }

        text = juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
        return juce::Result::ok();
    }
} // namespace kelvo
