#include "state/SafeXml.h"

#include "state/StrictUtf8.h"

#include <array>
#include <cstring>

namespace SafeXml
{
    namespace
    {
        bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

        bool isNameStart (unsigned char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
        }

        bool isNameChar (unsigned char c) noexcept
        {
            return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }

        /** A character a reference may stand for: any that JUCE's strings hold and write back as
            valid UTF-8. JUCE itself writes control characters as references (a description with a
            pasted control character must load again), so they count; NUL, surrogates and values
            beyond Unicode do not. */
        bool isReferableChar (juce::uint32 c) noexcept
        {
            return c >= 1 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff);
        }

        /** Reads the document once, left to right, with no recursion. */
        class Scanner
        {
        public:
            Scanner (const char* t, std::size_t n, const Limits& l) noexcept : text (t), size (n), limits (l) {}

            bool document() noexcept
            {
                skipSpace();

                if (startsWith ("<?xml") && position + 5 < size && isSpace (text[position + 5]))
                {
                    const auto* end = findText ("?>");

                    if (end == nullptr)
                        return false;

                    position = (std::size_t) (end - text) + 2;
                    skipSpace();
                }

                if (! element())
                    return false;

                // Everything but the closing of the root happens inside the loop below.
                while (depth > 0)
                    if (! content())
                        return false;

                skipSpace();
                return position == size;
            }

        private:
            bool startsWith (const char* literal) const noexcept
            {
                const auto length = std::strlen (literal);
                return size - position >= length && std::memcmp (text + position, literal, length) == 0;
            }

            const char* findText (const char* literal) const noexcept
            {
                const auto length = std::strlen (literal);

                for (auto i = position; i + length <= size; ++i)
                    if (std::memcmp (text + i, literal, length) == 0)
                        return text + i;

                return nullptr;
            }

            void skipSpace() noexcept
            {
                while (position < size && isSpace (text[position]))
                    ++position;
            }

            bool name (std::size_t& start, std::size_t& length) noexcept
            {
                start = position;

                if (position >= size || ! isNameStart ((unsigned char) text[position]))
                    return false;

                while (position < size && isNameChar ((unsigned char) text[position]))
                    ++position;

                length = position - start;
                return true;
            }

            /** "&...;" at position: a predefined entity or a reference to a character. */
            bool reference() noexcept
            {
                ++position; // '&'

                for (const auto* entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                {
                    if (startsWith (entity))
                    {
                        position += std::strlen (entity);
                        return true;
                    }
                }

                if (! startsWith ("#"))
                    return false;

                ++position;
                const bool hex = startsWith ("x");
                position += hex ? 1 : 0;

                juce::uint32 value = 0;
                int digits = 0;

                for (; position < size && text[position] != ';'; ++position, ++digits)
                {
                    const auto c = text[position];
                    const int digit = (c >= '0' && c <= '9') ? c - '0'
                                    : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                                    : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;

                    if (digit < 0 || digits >= 8)
                        return false;

                    value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
                }

                if (position >= size || digits == 0 || ! isReferableChar (value))
                    return false;

                ++position; // ';'
                return true;
            }

            /** Character data up to the next '<' (or, in an attribute, the closing quote). */
            bool characters (char end) noexcept
            {
                while (position < size && text[position] != end && text[position] != '<')
                {
                    if (text[position] == '&')
                    {
                        if (! reference())
                            return false;
                    }
                    else
                    {
                        ++position;
                    }
                }

                return true;
            }

            /** An opening tag at position ('<' then a name), with its attributes. */
            bool element() noexcept
            {
                if (! startsWith ("<"))
                    return false;

                ++position;
                std::size_t start = 0, length = 0;

                // Leaves count as a level too: depth is how deep the document goes.
                if (! name (start, length) || ++elements > limits.maxElements
                    || depth >= limits.maxDepth || depth >= maxSupportedDepth)
                    return false;

                for (int attributes = 0;;)
                {
                    const auto before = position;
                    skipSpace();

                    if (startsWith ("/>"))
                    {
                        position += 2;
                        return true;
                    }

                    if (startsWith (">"))
                    {
                        ++position;
                        open[(std::size_t) depth++] = { start, length };
                        return true;
                    }

                    // An attribute: whitespace, a name, '=', and a quoted value.
                    std::size_t attributeStart = 0, attributeLength = 0;

                    if (position == before || ! name (attributeStart, attributeLength)
                        || ++attributes > limits.maxAttributesPerElement)
                        return false;

                    skipSpace();

                    if (! startsWith ("="))
                        return false;

                    ++position;
                    skipSpace();

                    if (position >= size || (text[position] != '"' && text[position] != '\''))
                        return false;

                    const auto quote = text[position++];

                    if (! characters (quote) || position >= size || text[position] != quote)
                        return false;

                    ++position;
                }
            }

            /** Inside an element: its text, a child, or its closing tag. */
            bool content() noexcept
            {
                if (! characters ('<') || position >= size)
                    return false;

                if (! startsWith ("</"))
                    return element();

                position += 2;
                std::size_t start = 0, length = 0;

                if (! name (start, length))
                    return false;

                const auto [openStart, openLength] = open[(std::size_t) depth - 1];

                if (length != openLength || std::memcmp (text + start, text + openStart, length) != 0)
                    return false;

                skipSpace();

                if (! startsWith (">"))
                    return false;

                ++position;
                --depth;
                return true;
            }

            const char* text;
            std::size_t size;
            const Limits& limits;
            std::size_t position = 0;
            int depth = 0, elements = 0;
            std::array<std::pair<std::size_t, std::size_t>, maxSupportedDepth> open {};
        };
    }

    bool isSafe (const char* text, std::size_t size, const Limits& limits) noexcept
    {
        if (text == nullptr || size == 0 || size > limits.maxBytes)
            return false;

        // JUCE's parser reads past the end of text that is not UTF-8 (see StrictUtf8.h), and stops
        // at a NUL.
        if (std::memchr (text, 0, size) != nullptr || ! isStrictUtf8 (text, size))
            return false;

        return Scanner (text, size, limits).document();
    }

    bool isSafeFile (const juce::File& file, const Limits& limits)
    {
        juce::MemoryBlock content;

        return file.existsAsFile() && file.getSize() <= (juce::int64) limits.maxBytes
            && file.loadFileAsData (content) && content.getSize() <= limits.maxBytes
            && isSafe (static_cast<const char*> (content.getData()), content.getSize(), limits);
    }

    void setAsideIfUnsafe (const juce::File& file, const Limits& limits)
    {
        if (file.existsAsFile() && ! isSafeFile (file, limits))
            file.moveFileTo (file.getSiblingFile (file.getFileName() + ".unreadable"));
    }
}
