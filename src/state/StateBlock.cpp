/*
 * Reads and writes the processor's state block: an eight-byte little-endian header (magic number,
 * then text length), single-line XML text, and a trailing zero. The values-and-program write sorts
 * the values, builds the document and hands it to the document write, which fills in the length
 * once the text is written. read checks the header, bounds the length by the bytes actually
 * present and parses only through SafeXml with the block's limits. textOf and blockOf strip and
 * rebuild the header, so blockOf's result goes back through read.
 */
#include "state/StateBlock.h"

namespace StateBlock
{
    namespace
    {
        constexpr juce::uint32 magic = 0x21324356;
    }

    std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes)
    {
        // A block of exactly headerSize bytes holds no text and is refused, as is one whose first
        // four bytes, read little-endian, are not the magic number.
        if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != magic)
            return {};

        // The text is what the header announces, or what the block holds, whichever is shorter.
        const auto announced = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        // The subtraction is positive because the check above needs more than headerSize bytes.
        // Example: a 108-byte block announcing 500 gives a length of 100, so only the bytes
        // present are ever parsed.
        const auto length = juce::jmin (announced, (juce::uint32) (sizeInBytes - headerSize));
        const auto* text = static_cast<const char*> (data) + headerSize;

        // A zero or oversized announcement is refused even when the block's size alone would have
        // cut it down.
        if (announced == 0 || announced > (juce::uint32) std::numeric_limits<int>::max())
            return {};

        // The text goes to SafeXml::parse alone, never to JUCE's parser.
        auto document = SafeXml::parse (text, length, limits);

        // Well-formed XML with another root, such as some other program's state, counts as
        // unusable.
        if (document == nullptr || ! document->hasTagName (rootTag.toString()))
            return {};

        return document;
    }

    juce::MemoryBlock write (const juce::XmlElement& document)
    {
        juce::MemoryBlock block;
        {
            // The inner scope ends the stream before the block's size is read below, so that size
            // covers only what was written.
            juce::MemoryOutputStream out (block, false);
            out.writeInt ((int) magic);
            // A placeholder for the length, which is only known once the text has been written.
            out.writeInt (0);
            document.writeTo (out, juce::XmlElement::TextFormat().singleLine());
            out.writeByte (0);
        }

        // The length, once known: the text without the zero after it.
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (block.getSize() - headerSize - 1));
        // Example: a 100-byte text gives a 109-byte block, and 109 − 8 − 1 = 100 goes into bytes 4
        // to 7.
        block.copyFrom (&length, 4, sizeof (length));
        return block;
    }

    juce::MemoryBlock write (const Values& values, const Program& program, const juce::String& factoryProgram)
    {
        auto sorted = values;
        // Sorting by ID makes the same values give the same block, whatever order they came in.
        std::sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

        juce::XmlElement document (rootTag);
        document.setAttribute (programNameAttribute, program.name);
        document.setAttribute (programDescriptionAttribute, program.description);

        // An empty factoryProgram leaves the attribute out, rather than writing it empty.
        if (factoryProgram.isNotEmpty())
            document.setAttribute (factoryProgramAttribute, factoryProgram);

        // Values as the parameter tree has always written them: the float, widened to double.
        for (const auto& [id, value] : sorted)
        {
            auto* parameter = document.createNewChildElement (parameterTag.toString());
            parameter->setAttribute (parameterIdAttribute, id);
            parameter->setAttribute (parameterValueAttribute, (double) value);
        }

        return write (document);
    }

    Values valuesOf (const juce::XmlElement& document)
    {
        Values values;

        // Only PARAM children count, in document order, and duplicates are kept. A missing id
        // gives an empty string and a missing value gives 0.
        for (auto* parameter : document.getChildWithTagNameIterator (parameterTag.toString()))
            values.emplace_back (parameter->getStringAttribute (parameterIdAttribute),
                                 (float) parameter->getDoubleAttribute (parameterValueAttribute));

        return values;
    }

    std::string_view textOf (const juce::MemoryBlock& block) noexcept
    {
        if (block.getSize() <= (size_t) headerSize)
            return {};

        // Unlike read, a zero announcement is not refused here; it simply gives an empty view.
        const auto announced = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (block.getData(), 4));
        return { static_cast<const char*> (block.getData()) + headerSize,
                 juce::jmin ((size_t) announced, block.getSize() - (size_t) headerSize) };
    }

    juce::MemoryBlock blockOf (std::string_view text)
    {
        // The block is zero-filled, so its last byte is the same terminating zero that write
        // appends.
        juce::MemoryBlock block (headerSize + text.size() + 1, true);
        const auto header = juce::ByteOrder::swapIfBigEndian (magic);
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());
        block.copyFrom (&header, 0, sizeof (header));
        block.copyFrom (&length, 4, sizeof (length));
        block.copyFrom (text.data(), headerSize, text.size());
        return block;
    }

    //==============================================================================
    Program programOf (const juce::XmlElement& document)
    {
        const auto name = boundedName (document.getStringAttribute (programNameAttribute, unnamedProgram));
        // Only a missing attribute gets the generated text; an empty description stays empty. The
        // generated text uses the already-cut name.
        const auto description = document.hasAttribute (programDescriptionAttribute)
                                     ? document.getStringAttribute (programDescriptionAttribute)
                                     : "Current settings are based on \"" + name + "\".Click here to enter a description.";

        return { name, boundedDescription (description) };
    }

    juce::String boundedName (const juce::String& name)
    {
        // Length counts characters, so a 5000-character name keeps its first 4096.
        return name.length() > maxNameLength ? name.substring (0, maxNameLength) : name;
    }

    juce::String boundedDescription (const juce::String& description)
    {
        return description.length() > maxDescriptionLength ? description.substring (0, maxDescriptionLength) : description;
    }
}
