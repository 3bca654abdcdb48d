/*
 * Carries a program between the LV2 plugin and its editor as atom objects: name and description
 * text plus one float per parameter. encodeText and decodeText join the name and description into
 * one buffer split by a single zero byte. Sender::start, then repeated writeNext calls, cut a
 * program into chunks. The first chunk carries the header (values, overrides, factory program,
 * acknowledged serial); every chunk carries the serial, the text size, the offset and a slice of
 * text. Receiver::take checks each chunk's layout and puts the text back together in order,
 * dropping the program on any gap or mismatch; Expectations tracks which port values a newly shown
 * program should make the host echo.
 */
#include "formats/lv2/ProgramLink.h"

#include "state/StrictUtf8.h"

#include <lv2/atom/util.h>

#include <algorithm>
#include <cstring>

namespace ProgramLink
{
    namespace
    {
        // The host's URID for a URI; hosts give the same URI the same URID, which is what lets
        // both sides match keys.
        LV2_URID mapped (const LV2_URID_Map& map, const char* uri)
        {
            return map.map (map.handle, uri);
        }

        /** A whole number of a type and size this message uses (atom:Int), or nothing. */
        bool readInt (const LV2_Atom* atom, const Urids& urids, std::int32_t& value) noexcept
        {
            // Both type and size must match exactly, so a Long, or an Int with a short body, is
            // refused rather than read.
            if (atom == nullptr || atom->type != urids.atomInt || atom->size != sizeof (std::int32_t))
                return false;

            value = reinterpret_cast<const LV2_Atom_Int*> (atom)->body;
            return true;
        }

        /** The bytes an event needs for a chunk of `bytes` bytes of text, the header included when
            it is the first: what the forge writes, rounded up as it pads. */
        std::uint32_t eventSize (std::uint32_t bytes, bool first) noexcept
        {
            // An upper bound, not an exact layout. With the usual 16-byte event, object and
            // property headers, a later chunk of 0 bytes needs 16 + 16 + 3 × 24 + 24 = 128 bytes;
            // each property gets 8 bytes of slack for its padded body.
            constexpr std::uint32_t property = sizeof (LV2_Atom_Property_Body) + 8; // key, context, an 8-byte body at least
            const auto vector = (std::uint32_t) (sizeof (LV2_Atom_Vector) + sizeof (float) * Parameters::numParameters + 8);
            const auto chunk = (std::uint32_t) sizeof (LV2_Atom_Property_Body) + bytes + 8;
            return (std::uint32_t) (sizeof (LV2_Atom_Event) + sizeof (LV2_Atom_Object)) + 3 * property + chunk
                   + (first ? 3 * property + vector + (std::uint32_t) sizeof (LV2_Atom_Property_Body) : 0u);
        }
    }

    Urids::Urids (const LV2_URID_Map& map)
        : atomObject (mapped (map, LV2_ATOM__Object)),
          atomBlank (mapped (map, LV2_ATOM__Blank)),
          atomInt (mapped (map, LV2_ATOM__Int)),
          atomFloat (mapped (map, LV2_ATOM__Float)),
          atomVector (mapped (map, LV2_ATOM__Vector)),
          atomChunk (mapped (map, LV2_ATOM__Chunk)),
          atomSequence (mapped (map, LV2_ATOM__Sequence)),
          atomEventTransfer (mapped (map, LV2_ATOM__eventTransfer)),
          program (mapped (map, Lv2Uris::programMessage)),
          request (mapped (map, Lv2Uris::programRequest)),
          serial (mapped (map, Lv2Uris::serial)),
          values (mapped (map, Lv2Uris::values)),
          overrides (mapped (map, Lv2Uris::overrides)),
          factoryProgram (mapped (map, Lv2Uris::factoryProgram)),
          textSize (mapped (map, Lv2Uris::textSize)),
          textOffset (mapped (map, Lv2Uris::textOffset)),
          text (mapped (map, Lv2Uris::text)),
          acknowledged (mapped (map, Lv2Uris::acknowledged))
    {
    }

    //==============================================================================
    std::vector<char> encodeText (const juce::String& name, const juce::String& description)
    {
        const auto nameBytes = name.toUTF8();
        const auto descriptionBytes = description.toUTF8();
        const auto nameSize = std::strlen (nameBytes), descriptionSize = std::strlen (descriptionBytes);

        std::vector<char> text;
        // Name bytes, one zero, then description bytes with no trailing zero: "A" and "xy" give
        // 'A', 0, 'x', 'y', four bytes.
        text.reserve (nameSize + 1 + descriptionSize);
        text.insert (text.end(), nameBytes.getAddress(), nameBytes.getAddress() + nameSize);
        text.push_back (0);
        text.insert (text.end(), descriptionBytes.getAddress(), descriptionBytes.getAddress() + descriptionSize);
        return text;
    }

    bool decodeText (const char* text, std::size_t size, juce::String& name, juce::String& description)
    {
        const auto* end = text + size;
        const auto* zero = std::find (text, end, 0);

        // Exactly one zero is required; text with none, or with a second one, is refused. 'A', 0,
        // 'x' passes; 'A', 'x' does not.
        if (zero == end || std::find (zero + 1, end, 0) != end)
            return false;

        // The description is empty when the zero is the last byte.
        const auto nameSize = (std::size_t) (zero - text), descriptionSize = (std::size_t) (end - zero - 1);

        // Both parts are checked as strict UTF-8 before anything is converted, so a bad byte
        // leaves name and description untouched.
        if (! isStrictUtf8 (text, nameSize) || ! isStrictUtf8 (zero + 1, descriptionSize))
            return false;

        // Cut to the lengths StateBlock allows, the same limits as for a loaded state.
        name = StateBlock::boundedName (juce::String::fromUTF8 (text, (int) nameSize));
        description = StateBlock::boundedDescription (juce::String::fromUTF8 (zero + 1, (int) descriptionSize));
        return true;
    }

    //==============================================================================
    void Sender::start (const Header& newHeader, const char* newText) noexcept
    {
        // The header is copied, but only the text's pointer is kept: the caller keeps the text
        // alive until isSending() turns false.
        header = newHeader;
        text = newText;
        sent = 0;
        sending = true;
    }

    bool Sender::writeNext (LV2_Atom_Forge& forge, const Urids& urids, bool asEvent) noexcept
    {
        if (! sending)
            return false;

        const auto first = sent == 0;
        // The room left in the forge's buffer, 0 when it is already full.
        const auto room = forge.size > forge.offset ? (std::uint32_t) (forge.size - forge.offset) : 0u;
        const auto overhead = eventSize (0, first);

        // A chunk as large as the room allows, up to the usual size; an empty text still goes
        // out once, as its header.
        const auto left = header.textSize - sent;
        // For 20000 bytes of text and 16384 bytes of room on a later chunk: min(20000, 8192,
        // 16256) = 8192.
        const auto bytes = std::min ({ left, Lv2Ports::textChunkBytes, room > overhead ? room - overhead : 0u });

        // Nothing is written when not even the headers fit, or when no text fits while text
        // remains; sent is unchanged, so the next call tries the same chunk.
        if (room < overhead || (bytes == 0 && left > 0))
            return false;

        LV2_Atom_Forge_Frame frame;

        // Into a sequence port each object needs a timestamp; a bare object, as the editor writes,
        // takes none.
        if (asEvent)
            lv2_atom_forge_frame_time (&forge, 0);

        lv2_atom_forge_object (&forge, &frame, 0, urids.program);
        lv2_atom_forge_key (&forge, urids.serial);
        lv2_atom_forge_int (&forge, (std::int32_t) header.serial);

        // The header goes only with offset 0, which is how the receiver knows a new program
        // begins.
        if (first)
        {
            lv2_atom_forge_key (&forge, urids.values);
            lv2_atom_forge_vector (&forge, sizeof (float), urids.atomFloat, Parameters::numParameters, header.values.data());
            lv2_atom_forge_key (&forge, urids.overrides);
            lv2_atom_forge_int (&forge, (std::int32_t) header.overrides);
            lv2_atom_forge_key (&forge, urids.factoryProgram);
            lv2_atom_forge_int (&forge, header.factoryProgram);
            lv2_atom_forge_key (&forge, urids.acknowledged);
            lv2_atom_forge_int (&forge, (std::int32_t) header.acknowledged);
        }

        lv2_atom_forge_key (&forge, urids.textSize);
        lv2_atom_forge_int (&forge, (std::int32_t) header.textSize);
        lv2_atom_forge_key (&forge, urids.textOffset);
        lv2_atom_forge_int (&forge, (std::int32_t) sent);
        lv2_atom_forge_key (&forge, urids.text);
        lv2_atom_forge_atom (&forge, bytes, urids.atomChunk);
        lv2_atom_forge_write (&forge, text + sent, bytes);
        lv2_atom_forge_pop (&forge, &frame);

        sent += bytes;
        // An empty text goes as a single header chunk: sent 0 equals textSize 0, so sending ends
        // there.
        sending = sent < header.textSize;
        return true;
    }

    bool writeRequest (LV2_Atom_Forge& forge, const Urids& urids) noexcept
    {
        // A request is an empty object; the room check covers the event and object headers with 8
        // bytes to spare.
        if (forge.size - forge.offset < sizeof (LV2_Atom_Event) + sizeof (LV2_Atom_Object) + 8)
            return false;

        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, urids.request);
        lv2_atom_forge_pop (&forge, &frame);
        return true;
    }

    //==============================================================================
    Receiver::Receiver()
        : text (new char[maxTextBytes])
    {
    }

    namespace
    {
        /** Whether every property of the object lies within it, headers and values. LV2's own
            walk through an object (lv2_atom_object_get) trusts the sizes it reads, and reads the
            header of a property that starts near the end past the object's last byte. */
        bool propertiesLieWithin (const LV2_Atom_Object& object) noexcept
        {
            // Walks the properties the way lv2_atom_object_get does, but stops at the first one
            // whose header or value runs past the object.
            const auto size = (std::size_t) object.atom.size;
            if (size < sizeof (LV2_Atom_Object_Body))
                return false;

            const auto* body = reinterpret_cast<const std::uint8_t*> (&object.body);

            for (auto offset = sizeof (LV2_Atom_Object_Body); offset < size;)
            {
                if (size - offset < sizeof (LV2_Atom_Property_Body))
                    return false;

                const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*> (body + offset);
                const auto valueSize = (std::size_t) property->value.size;

                if (valueSize > size - offset - sizeof (LV2_Atom_Property_Body))
                    return false;

                // Properties are 8-byte aligned: a 4-byte Int value takes 16 + 4 = 20 bytes,
                // padded to 24.
                offset += lv2_atom_pad_size ((std::uint32_t) (sizeof (LV2_Atom_Property_Body) + valueSize));
            }

            return true;
        }
    }

    Receiver::Step Receiver::take (const LV2_Atom_Object& message, const Urids& urids) noexcept
    {
        // Other messages, and any with a property running past the object, are refused before any
        // value is read.
        if (message.body.otype != urids.program || ! propertiesLieWithin (message))
            return {};

        const LV2_Atom *serialAtom = nullptr, *valuesAtom = nullptr, *overridesAtom = nullptr, *factoryAtom = nullptr,
                       *sizeAtom = nullptr, *offsetAtom = nullptr, *textAtom = nullptr, *acknowledgedAtom = nullptr;
        // Keys the message lacks leave their pointers null.
        lv2_atom_object_get (&message, urids.serial, &serialAtom, urids.values, &valuesAtom, urids.overrides, &overridesAtom,
                             urids.factoryProgram, &factoryAtom, urids.textSize, &sizeAtom, urids.textOffset, &offsetAtom,
                             urids.text, &textAtom, urids.acknowledged, &acknowledgedAtom, 0);

        // Every part must lie within the message: a broken sender's sizes are not to be trusted.
        const auto* end = reinterpret_cast<const char*> (&message) + sizeof (LV2_Atom) + message.atom.size;
        // Each atom found must have its header and its whole body before the message's end.
        for (const auto* atom : { serialAtom, valuesAtom, overridesAtom, factoryAtom, sizeAtom, offsetAtom, textAtom, acknowledgedAtom })
            if (atom != nullptr && (reinterpret_cast<const char*> (atom) + sizeof (LV2_Atom) > end || atom->size > (std::size_t) (end - reinterpret_cast<const char*> (atom + 1))))
                return {};

        std::int32_t serial = 0, size = 0, offset = 0;

        // Text storage is maxTextBytes long, so a larger declared size is refused up front; any
        // failure also abandons a program in progress.
        if (! readInt (serialAtom, urids, serial) || ! readInt (sizeAtom, urids, size) || ! readInt (offsetAtom, urids, offset)
            || textAtom == nullptr || textAtom->type != urids.atomChunk || size < 0 || (std::uint32_t) size > maxTextBytes)
        {
            receiving = false;
            return {};
        }

        Step step;

        // Offset 0 always starts anew, discarding whatever part of a program came before.
        if (offset == 0)
        {
            // The first chunk: the header. Anything not quite right in it drops the program.
            std::int32_t overrides = 0, factory = -1, acknowledged = 0;
            const auto* vector = reinterpret_cast<const LV2_Atom_Vector*> (valuesAtom);

            // Exactly numParameters floats are required, so the copy below fills header.values and
            // reads nothing beyond the vector.
            if (vector == nullptr || vector->atom.type != urids.atomVector || vector->body.child_type != urids.atomFloat
                || vector->body.child_size != sizeof (float)
                || vector->atom.size != sizeof (LV2_Atom_Vector_Body) + sizeof (float) * Parameters::numParameters
                || ! readInt (overridesAtom, urids, overrides) || ! readInt (factoryAtom, urids, factory)
                || ! readInt (acknowledgedAtom, urids, acknowledged))
            {
                receiving = false;
                return {};
            }

            header.serial = (std::uint32_t) serial;
            std::memcpy (header.values.data(), vector + 1, sizeof (float) * Parameters::numParameters);
            header.overrides = (std::uint32_t) overrides;
            header.factoryProgram = factory;
            header.textSize = (std::uint32_t) size;
            header.acknowledged = (std::uint32_t) acknowledged;
            received = 0;
            receiving = true;
            step.started = true;
        }
        else if (! receiving || (std::uint32_t) serial != header.serial || (std::uint32_t) size != header.textSize
                 || (std::uint32_t) offset != received)
        {
            // A later chunk must continue the same program at exactly the bytes received so far; a
            // missed, repeated or foreign chunk abandons it.
            receiving = false;
            return {};
        }

        // received never exceeds textSize, so this subtraction cannot wrap, and a chunk that would
        // run past the declared size is refused.
        if (textAtom->size > header.textSize - received)
        {
            receiving = false;
            return {};
        }

        // received plus this chunk is at most textSize, which is at most maxTextBytes, so the copy
        // stays inside the buffer.
        std::memcpy (text.get() + received, textAtom + 1, textAtom->size);
        received += textAtom->size;

        // An empty text completes with its header chunk, so that step is both started and
        // completed.
        if (received == header.textSize)
        {
            receiving = false;
            step.completed = true;
        }

        return step;
    }

    const LV2_Atom_Object* objectOf (const LV2_Atom& atom, const Urids& urids) noexcept
    {
        // Blank objects are taken as objects too; the size must at least hold the object's id and
        // type.
        if ((atom.type != urids.atomObject && atom.type != urids.atomBlank) || atom.size < sizeof (LV2_Atom_Object_Body))
            return nullptr;

        return reinterpret_cast<const LV2_Atom_Object*> (&atom);
    }

    bool isRequest (const LV2_Atom& atom, const Urids& urids) noexcept
    {
        const auto* object = objectOf (atom, urids);
        // A request is recognised by its object type alone; any properties are ignored.
        return object != nullptr && object->body.otype == urids.request;
    }

    //==============================================================================
    void Expectations::expect (const Values& values, const Values& ports, std::uint64_t duration) noexcept
    {
        expected = values;
        bool anyArmed = false;

        for (std::size_t row = 0; row < armed.size(); ++row)
        {
            // Only rows where the program's value differs from the port's are armed; a NaN port
            // value always arms its row.
            armed[row] = values[row] != ports[row];
            anyArmed = anyArmed || armed[row];
        }

        // With no row armed nothing is awaited, and isExpected answers false at once.
        remaining = anyArmed ? duration : 0;
    }

    bool Expectations::isExpected (std::size_t row, float value) noexcept
    {
        if (remaining == 0 || ! armed[row])
            return false;

        // Each armed row answers once: the first host value after the program disarms it, and only
        // an exactly equal value counts. With 0.5 expected, 0.5 gives true; a second 0.5 after
        // that gives false, an edit.
        armed[row] = false;
        return value == expected[row];
    }

    void Expectations::elapse (std::uint64_t time) noexcept
    {
        // Counts down to 0 and stops there, however large the step.
        remaining = time >= remaining ? 0 : remaining - time;
    }
}
