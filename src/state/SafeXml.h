#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** A check that text from outside (a host's state block, a preset file, a settings file) is safe
    to hand to JUCE's XML parser.

    That parser recurses once per nesting level, expands entities from a document type
    declaration (recursively, and without limit), and spends time in proportion to the count of
    elements and attributes: text shaped for it can exhaust the stack or hang the host. So before
    it sees anything, the text must be a plain, well-formed document within the limits below:
    valid UTF-8 without NUL bytes, an optional XML declaration, one root element, only the five
    predefined entities and references to characters JUCE can hold, no declarations,
    processing instructions, comments or CDATA sections, and no more bytes, nesting, elements or
    attributes than the limits allow. Our own files and JUCE's settings files are of that shape.

    The check reads each byte once and uses a fixed amount of memory, whatever the input.
*/
namespace SafeXml
{
    struct Limits
    {
        std::size_t maxBytes;
        int maxDepth;          // at most maxSupportedDepth
        int maxElements;
        int maxAttributesPerElement;
    };

    constexpr int maxSupportedDepth = 16;

    /** State blocks and preset files: a root and one element per parameter, with room to spare
        for a long program description and later versions. */
    constexpr Limits stateLimits { 64 * 1024, 4, 256, 16 };

    /** Settings files (JUCE's properties files: the editor's scale, the standalone's device set-up
        and last state). */
    constexpr Limits settingsLimits { 256 * 1024, 8, 1024, 16 };

    /** Whether text of that size is safe to parse within the limits. */
    [[nodiscard]] bool isSafe (const char* text, std::size_t size, const Limits& limits) noexcept;

    /** Whether a file is safe to hand to JUCE's parser: small enough, and its text safe. */
    [[nodiscard]] bool isSafeFile (const juce::File& file, const Limits& limits);

    /** Moves a file that exists but is not safe out of the way (as NAME.unreadable, kept for a
        look), so that JUCE starts afresh instead of reading it. */
    void setAsideIfUnsafe (const juce::File& file, const Limits& limits);
}
