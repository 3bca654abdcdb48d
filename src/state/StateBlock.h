#pragma once

#include "state/SafeXml.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

/** The processor's state block, which hosts keep in their sessions and which preset files hold:
    a binary header (a magic number and the text's length) around one XML document,

        <ZelmorParams ProgramName="..." ProgramDescription="..." FactoryProgram="Bank/Name">
          <PARAM id="gain" value="4"/> ...
        </ZelmorParams>

    with the current program's name and description, the factory program it is (when it is one,
    unedited) and one PARAM per parameter. The header is the one JUCE's AudioProcessor writes
    (copyXmlToBinary), so blocks of every version read the same.
*/
namespace StateBlock
{
    inline const juce::Identifier rootTag { "ZelmorParams" };
    inline const juce::Identifier programNameAttribute { "ProgramName" };
    inline const juce::Identifier programDescriptionAttribute { "ProgramDescription" };
    inline const juce::Identifier factoryProgramAttribute { "FactoryProgram" };
    inline const juce::Identifier parameterTag { "PARAM" };
    inline const juce::Identifier parameterIdAttribute { "id" };
    inline const juce::Identifier parameterValueAttribute { "value" };

    /** The magic number and the text's length, before the text. */
    constexpr int headerSize = 8;

    /** The most characters a program's name and its description keep: far more than anyone types
        or pastes (earlier versions wrote descriptions of 70,000 characters), and few enough that
        every block the plugin writes stays within what it reads back (see limits). */
    constexpr int maxNameLength = 4096;
    constexpr int maxDescriptionLength = 256 * 1024;

    /** What a block may hold. It is read by SafeXml::parse, in time and memory in proportion to
        its size, so only its structure is bounded tightly (a root, one element per parameter and
        room for later versions) and its size at megabytes; references cost no more than other
        text there. */
    constexpr SafeXml::Limits limits { 4 * 1024 * 1024, 4, 256, 16, 4 * 1024 * 1024 };

    // The XML writer turns a character into at most ten bytes ("&#1114111;"); the parameters and
    // the rest of the document take a few kilobytes.
    static_assert (10 * (maxNameLength + maxDescriptionLength) + 64 * 1024 <= limits.maxBytes,
                   "every block the plugin writes must be one it reads");

    // JUCE's standalone wrapper keeps its last state block, in base64, in its settings file.
    static_assert (limits.maxBytes / 3 * 4 + 64 * 1024 <= SafeXml::settingsLimits.maxBytes,
                   "the standalone's settings must hold its largest state");

    /** The largest file that can hold a block: its header, its text and the zero after it. */
    constexpr juce::int64 largestFile = headerSize + (juce::int64) limits.maxBytes + 1;

    /** The document of a block, or nothing when the block is unusable: a wrong header, text that
        is not safe for JUCE's parser (see SafeXml), or another root than ZelmorParams. */
    [[nodiscard]] std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes);

    /** The block of a document. */
    [[nodiscard]] juce::MemoryBlock write (const juce::XmlElement& document);

    //==============================================================================
    /** A program's name and description as a block carries them. */
    struct Program
    {
        juce::String name, description;
    };

    /** Each parameter's ID and its value in its own units. */
    using Values = std::vector<std::pair<juce::String, float>>;

    /** The block of a program, as the plugin writes every state: a PARAM per parameter with its
        value, in the order of their IDs, the program's name and description, and the factory
        program it is (when it is one). Every block the plugin writes comes from here, so every
        one holds every value. */
    [[nodiscard]] juce::MemoryBlock write (const Values& values, const Program& program, const juce::String& factoryProgram);

    /** A block's text alone, as formats that keep text rather than bytes store it (LV2): what
        follows the header, as long as the header says; empty for a block too short to hold one. */
    [[nodiscard]] std::string_view textOf (const juce::MemoryBlock& block) noexcept;

    /** The block around such a text, for read(). */
    [[nodiscard]] juce::MemoryBlock blockOf (std::string_view text);

    /** The values a document holds, in its order. */
    [[nodiscard]] Values valuesOf (const juce::XmlElement& document);

    //==============================================================================
    /** The name and description of a document, with the fallbacks for a block that lacks them. */
    [[nodiscard]] Program programOf (const juce::XmlElement& document);

    /** A name or description as the program keeps it: cut to the longest it keeps. */
    [[nodiscard]] juce::String boundedName (const juce::String& name);
    [[nodiscard]] juce::String boundedDescription (const juce::String& description);

    inline const juce::String unnamedProgram { "(unnamed program)" };
}
