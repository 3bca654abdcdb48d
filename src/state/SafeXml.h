#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** Text from outside (a host's state block, a preset file, a settings file), read so that it
    can never crash or hang the host.

    JUCE's XML parser recurses once per nesting level, expands entities from a document type
    declaration (recursively, and without limit), spends time in proportion to the count of
    elements and attributes, and in proportion to the square of the count of references in one
    text (a 4 MiB block of "a&amp;" takes it 15 seconds): text shaped for it can exhaust the stack
    or hang the host. So outside text is read here first, and must be a plain, well-formed
    document within the limits below: valid UTF-8 without NUL bytes, an optional XML declaration,
    one root element, only the five predefined entities and references to characters JUCE can
    hold, no declarations, processing instructions, comments or CDATA sections, and no more
    bytes, nesting, elements, attributes or references than the limits allow. Our own files and
    JUCE's settings files are of that shape.

    State blocks and preset files are then built into JUCE's XmlElement here, in the same pass
    (parse), and never reach JUCE's parser; settings files, which JUCE reads itself, are only
    checked (isSafe). Either reads each byte once and uses a fixed amount of stack, whatever the
    input.
*/
namespace SafeXml
{
    struct Limits
    {
        std::size_t maxBytes;
        int maxDepth; // at most maxSupportedDepth
        int maxElements;
        int maxAttributesPerElement;
        std::size_t maxReferences; // "&...;" in the whole document
    };

    constexpr int maxSupportedDepth = 16;

    /** Settings files (JUCE's properties files: the editor's scale, the standalone's device set-up
        and its last state block, in base64). State blocks have limits of their own (StateBlock). */
    constexpr Limits settingsLimits { 8 * 1024 * 1024, 8, 1024, 16, 16384 };

    /** Whether text of that size is safe for JUCE's parser within the limits. */
    [[nodiscard]] bool isSafe (const char* text, std::size_t size, const Limits& limits) noexcept;

    /** The document in text when it is of the shape above and within the limits, else nothing. */
    [[nodiscard]] std::unique_ptr<juce::XmlElement> parse (const char* text, std::size_t size, const Limits& limits);

    /** Whether a file is safe to hand to JUCE's parser: small enough, and its text safe. */
    [[nodiscard]] bool isSafeFile (const juce::File& file, const Limits& limits);

    /** Moves a file that exists but is not safe out of the way (as NAME.unreadable, kept for a
        look), so that JUCE starts afresh instead of reading it. */
    void setAsideIfUnsafe (const juce::File& file, const Limits& limits);
}
