/*
 * Checks and parses XML under size and count limits with one left-to-right Scanner over the raw
 * bytes, after isPlainText has required strict UTF-8 with no NUL and no more than maxBytes. isSafe
 * runs the scanner with no Builder and only validates. parse runs it with a Builder that creates
 * juce::XmlElement objects as tags open, attributes arrive and text is seen. It hands back the
 * root only when the whole document is accepted. Open elements are tracked in fixed arrays sized
 * by maxSupportedDepth, so nesting needs neither recursion nor growing storage. isSafeFile and
 * setAsideIfUnsafe apply the same check to a file on disk.
 */
#include "state/SafeXml.h"

#include "state/StrictUtf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace SafeXml
{
    namespace
    {
        // Only the four XML white space characters count; any other control character fails
        // wherever white space is allowed.
        bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

        bool isNameStart (unsigned char c) noexcept
        {
            // Every byte from 0x80 up is accepted as a name byte, so names in any script pass
            // without being decoded; the text has already passed the strict UTF-8 check.
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
        }

        bool isNameChar (unsigned char c) noexcept
        {
            // Digits, '-' and '.' may follow but not begin a name, so "a-1" is a name and "1a" is
            // not.
            return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }

        /** A character a reference may stand for: any that JUCE's strings hold and write back as
            valid UTF-8. JUCE itself writes control characters as references (a description with a
            pasted control character must load again), so they count; NUL, surrogates and values
            beyond Unicode do not. */
        bool isReferableChar (juce::uint32 c) noexcept
        {
            // For example "&#9;" is accepted, while "&#0;", "&#xD800;" and "&#x110000;" are
            // rejected.
            return c >= 1 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff);
        }

        // Encodes a code point that isReferableChar accepted as one to four bytes; 0xE9 is below
        // 0x800, so it becomes 0xC3 then 0x80 | 0x29, which is 0xA9.
        void appendUtf8 (std::string& out, juce::uint32 c)
        {
            // clang-format off
            if (c < 0x80)         { out += (char) c; }
            else if (c < 0x800)   { out += (char) (0xc0 | (c >> 6)); out += (char) (0x80 | (c & 0x3f)); }
            else if (c < 0x10000) { out += (char) (0xe0 | (c >> 12)); out += (char) (0x80 | ((c >> 6) & 0x3f)); out += (char) (0x80 | (c & 0x3f)); }
            else                  { out += (char) (0xf0 | (c >> 18)); out += (char) (0x80 | ((c >> 12) & 0x3f));
                // clang-format on
                out += (char) (0x80 | ((c >> 6) & 0x3f));
                out += (char) (0x80 | (c & 0x3f));
            }
        }

        // A byte range of the input text, so tag and attribute names are compared in place and
        // turned into strings only when building.
        struct Span
        {
            std::size_t start = 0, length = 0;
        };

        /** Builds JUCE's elements from what the scanner reads, as JUCE's parser would: text
            elements only for text that is not all white space. */
        class Builder
        {
        public:
            explicit Builder (const char* t) : text (t) {}

            // The first element becomes the root, held by the unique_ptr; each later one is handed
            // to the element one level up. The scanner refuses a tag at maxSupportedDepth before
            // calling this, so the path index stays in range.
            void open (Span name)
            {
                auto* element = new juce::XmlElement (juce::String::fromUTF8 (text + name.start, (int) name.length));

                if (depth == 0)
                    root.reset (element);
                else
                    path[(size_t) depth - 1]->addChildElement (element);

                path[(size_t) depth++] = element;
            }

            // Opening happens before a tag's attributes are read, so the innermost element on the
            // path is the one whose tag is being scanned.
            void attribute (Span name, const std::string& value)
            {
                path[(size_t) depth - 1]->setAttribute (juce::String::fromUTF8 (text + name.start, (int) name.length),
                                                        juce::String::fromUTF8 (value.data(), (int) value.size()));
            }

            /** The element just opened closes at once (<a/>). */
            void close() { --depth; }

            // Text that is all white space is dropped unless it contained a reference, so "&#32;"
            // survives as a text element while the line breaks and indents between tags do not.
            void content (const std::string& value, bool hasReference)
            {
                const auto isWhiteSpace = [] (char c) { return isSpace (c); };

                if (depth > 0 && (hasReference || ! std::all_of (value.begin(), value.end(), isWhiteSpace)))
                    path[(size_t) depth - 1]->addChildElement (juce::XmlElement::createTextElement (juce::String::fromUTF8 (value.data(), (int) value.size())));
            }

            // Empty until the first element opens; if the scanner fails, the whole partial tree is
            // freed along with the builder.
            std::unique_ptr<juce::XmlElement> root;

        private:
            const char* text;
            // Pointers into the tree, not owners: each element is owned by its parent or by root.
            std::array<juce::XmlElement*, maxSupportedDepth> path {};
            int depth = 0;
        };

        /** Reads the document once, left to right, with no recursion; hands what it reads to a
            Builder when there is one. */
        class Scanner
        {
        public:
            // With a null builder the scanner fills no value and creates no elements; it only
            // decides whether the text is accepted.
            Scanner (const char* t, std::size_t n, const Limits& l, Builder* b) noexcept : text (t), size (n), limits (l), builder (b) {}

            bool document()
            {
                skipSpace();

                // "<?xml" must be followed by white space, so "<?xml-stylesheet" is not taken as
                // the declaration; it then fails as an element. What lies inside the declaration
                // is skipped unread up to the first "?>".
                if (startsWith ("<?xml") && position + 5 < size && isSpace (text[position + 5]))
                {
                    const auto* end = findText ("?>");

                    if (end == nullptr)
                        return false;

                    position = (std::size_t) (end - text) + 2;
                    skipSpace();
                }

                // A self-closing root such as "<a/>" leaves depth at zero, so the content loop is
                // skipped.
                if (! element())
                    return false;

                // Everything but the closing of the root happens inside the loop below.
                while (depth > 0)
                    if (! content())
                        return false;

                // Nothing but white space may follow the root. The scanner knows no comments,
                // CDATA, DOCTYPE or processing instructions other than the leading declaration, so
                // any of them rejects the document.
                skipSpace();
                return position == size;
            }

        private:
            bool startsWith (const char* literal) const noexcept
            {
                const auto length = std::strlen (literal);
                // The remaining length is compared first, so memcmp never reads past size.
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

            bool name (Span& span) noexcept
            {
                span.start = position;

                // span.start is set even when this fails; an empty name is rejected.
                if (position >= size || ! isNameStart ((unsigned char) text[position]))
                    return false;

                while (position < size && isNameChar ((unsigned char) text[position]))
                    ++position;

                span.length = position - span.start;
                return true;
            }

            // Byte-exact and case-sensitive, so "<A>" cannot be closed by "</a>".
            bool sameName (Span a, Span b) const noexcept
            {
                return a.length == b.length && std::memcmp (text + a.start, text + b.start, a.length) == 0;
            }

            /** "&...;" at position: a predefined entity or a reference to a character. */
            bool reference()
            {
                // The count covers the whole document, attributes and text alike, and is raised
                // before the reference is checked, so malformed references also count toward the
                // limit.
                if (++references > limits.maxReferences)
                    return false;

                ++position; // '&'

                // Only these five named entities are known; any other, such as "&nbsp;", fails
                // below because it lacks '#'.
                static constexpr std::pair<const char*, char> entities[] {
                    { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
                };

                for (const auto& [entity, character] : entities)
                {
                    if (startsWith (entity))
                    {
                        position += std::strlen (entity);

                        if (builder != nullptr)
                            value += character;

                        return true;
                    }
                }

                if (! startsWith ("#"))
                    return false;

                ++position;
                const bool hex = startsWith ("x");
                position += hex ? 1 : 0;

                juce::uint32 code = 0;
                int digits = 0;

                // At most eight digits are taken, so even "&#xFFFFFFFF;" or "&#99999999;" fits in
                // 32 bits before isReferableChar judges it. Leading zeros count too, so
                // "&#000000065;" fails. "&#x41;" gives 4 * 16 + 1, which is 65.
                for (; position < size && text[position] != ';'; ++position, ++digits)
                {
                    const auto c = text[position];
                    const int digit = (c >= '0' && c <= '9')          ? c - '0'
                                      : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                                      : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                                      : -1;

                    if (digit < 0 || digits >= 8)
                        return false;

                    code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
                }

                // Running off the end without ';', a reference with no digits such as "&#;" or
                // "&#x;", and a code point that cannot be referred to all fail.
                if (position >= size || digits == 0 || ! isReferableChar (code))
                    return false;

                ++position; // ';'

                if (builder != nullptr)
                    appendUtf8 (value, code);

                return true;
            }

            /** Character data up to the next '<' (or, in an attribute, the closing quote), kept
                in value, its references resolved, when building. */
            bool characters (char end, bool& hasReference)
            {
                value.clear();
                hasReference = false;

                // A '<' ends the run even inside an attribute value, and the caller's
                // closing-quote check then rejects it; '>' is accepted as plain text.
                while (position < size && text[position] != end && text[position] != '<')
                {
                    if (text[position] == '&')
                    {
                        if (! reference())
                            return false;

                        hasReference = true;
                        continue;
                    }

                    const auto run = position;

                    // A whole run without markup is appended in one step rather than byte by byte.
                    while (position < size && text[position] != end && text[position] != '<' && text[position] != '&')
                        ++position;

                    if (builder != nullptr)
                        value.append (text + run, position - run);
                }

                return true;
            }

            /** An opening tag at position ('<' then a name), with its attributes. */
            bool element()
            {
                if (! startsWith ("<"))
                    return false;

                ++position;
                Span tag;

                // Leaves count as a level too: depth is how deep the document goes.
                if (! name (tag) || ++elements > limits.maxElements
                    || depth >= limits.maxDepth || depth >= maxSupportedDepth)
                    return false;

                // The builder opens the element before its attributes are read, which is what lets
                // attribute() find it at the top of the path.
                if (builder != nullptr)
                    builder->open (tag);

                // The names already seen in this tag, kept for the duplicate check; the loop over
                // them is bounded by maxSupportedAttributes.
                std::array<Span, maxSupportedAttributes> names;

                for (int attributes = 0;;)
                {
                    // The saved position makes white space before each attribute compulsory: in
                    // "<a b='1'c='2'>" nothing is skipped before c, so the tag fails.
                    const auto before = position;
                    skipSpace();

                    // A self-closing tag never goes on the open stack; only the builder has to
                    // step back up.
                    if (startsWith ("/>"))
                    {
                        position += 2;

                        if (builder != nullptr)
                            builder->close();

                        return true;
                    }

                    if (startsWith (">"))
                    {
                        ++position;
                        // Pushing the tag here is in range because depth was checked against
                        // maxSupportedDepth when the tag's name was read.
                        open[(std::size_t) depth++] = tag;
                        return true;
                    }

                    // An attribute: whitespace, a name (each once), '=', and a quoted value.
                    Span attribute;

                    if (position == before || ! name (attribute) || attributes >= limits.maxAttributesPerElement
                        || attributes >= maxSupportedAttributes)
                        return false;

                    for (int i = 0; i < attributes; ++i)
                        if (sameName (names[(size_t) i], attribute))
                            return false;

                    names[(size_t) attributes++] = attribute;
                    skipSpace();

                    if (! startsWith ("="))
                        return false;

                    ++position;
                    skipSpace();

                    // Either quote may delimit a value, and only the same quote ends it, so
                    // a="it's" reads whole.
                    if (position >= size || (text[position] != '"' && text[position] != '\''))
                        return false;

                    const auto quote = text[position++];
                    bool hasReference = false;

                    if (! characters (quote, hasReference) || position >= size || text[position] != quote)
                        return false;

                    ++position;

                    if (builder != nullptr)
                        builder->attribute (attribute, value);
                }
            }

            /** Inside an element: its text, a child, or its closing tag. */
            bool content()
            {
                bool hasReference = false;

                // Reaching the end of input while elements are still open fails here, so an
                // unclosed element rejects the document.
                if (! characters ('<', hasReference) || position >= size)
                    return false;

                if (builder != nullptr)
                    builder->content (value, hasReference);

                // After '<', anything but "</" must be a child tag; "<!--" or "<?" fails there
                // because '!' and '?' cannot begin a name.
                if (! startsWith ("</"))
                    return element();

                position += 2;
                Span closing;

                // The closing name must match the innermost open tag exactly, so "<a><b></a>"
                // fails at "</a>".
                if (! name (closing) || ! sameName (closing, open[(std::size_t) depth - 1]))
                    return false;

                // White space is allowed between the name and '>' of a closing tag, as in "</a >".
                skipSpace();

                if (! startsWith (">"))
                    return false;

                ++position;
                --depth;

                if (builder != nullptr)
                    builder->close();

                return true;
            }

            // The fixed size of the per-tag names array; the effective cap is the smaller of this
            // and limits.maxAttributesPerElement.
            static constexpr int maxSupportedAttributes = 64;

            const char* text;
            std::size_t size;
            const Limits& limits;
            Builder* builder;
            // position is the next byte to read, and references counts every '&' met so far
            // against maxReferences.
            std::size_t position = 0, references = 0;
            int depth = 0, elements = 0;
            // The names of open, non-self-closing tags, innermost at depth - 1.
            std::array<Span, maxSupportedDepth> open {};
            // One buffer reused for every text run and attribute value; it stays empty when there
            // is no builder.
            std::string value;
        };

        /** Valid UTF-8, no NUL, within the size: what every reading needs before the scanner. */
        bool isPlainText (const char* text, std::size_t size, const Limits& limits) noexcept
        {
            // JUCE's parser reads past the end of text that is not UTF-8 (see StrictUtf8.h), and
            // stops at a NUL.
            return text != nullptr && size > 0 && size <= limits.maxBytes && std::memchr (text, 0, size) == nullptr
                   && isStrictUtf8 (text, size);
        }
    }

    bool isSafe (const char* text, std::size_t size, const Limits& limits) noexcept
    {
        // Without a builder the scanner keeps nothing, so nothing in it can throw.
        return isPlainText (text, size, limits) && Scanner (text, size, limits, nullptr).document();
    }

    // Runs the same checks as isSafe while building; any failure returns an empty pointer, and the
    // partial tree goes away with the builder.
    std::unique_ptr<juce::XmlElement> parse (const char* text, std::size_t size, const Limits& limits)
    {
        if (! isPlainText (text, size, limits))
            return {};

        Builder builder (text);

        if (! Scanner (text, size, limits, &builder).document())
            return {};

        return std::move (builder.root);
    }

    bool isSafeFile (const juce::File& file, const Limits& limits)
    {
        juce::MemoryBlock content;

        // The size on disk is checked before reading, so an oversized file is never loaded; the
        // size of what was actually read is checked again before the scan.
        return file.existsAsFile() && file.getSize() <= (juce::int64) limits.maxBytes
               && file.loadFileAsData (content) && content.getSize() <= limits.maxBytes
               && isSafe (static_cast<const char*> (content.getData()), content.getSize(), limits);
    }

    void setAsideIfUnsafe (const juce::File& file, const Limits& limits)
    {
        // A failing file keeps its bytes under a new name, with ".unreadable" added, so "Warm.xml"
        // becomes "Warm.xml.unreadable"; a missing file is left alone.
        if (file.existsAsFile() && ! isSafeFile (file, limits))
            file.moveFileTo (file.getSiblingFile (file.getFileName() + ".unreadable"));
    }
}
