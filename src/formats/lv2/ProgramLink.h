#pragma once

#include "formats/lv2/Lv2Ports.h"
#include "state/StateBlock.h"

#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/** What the LV2 plugin and its editor tell each other besides the values of the ports.

    The host carries every value through the ports, whichever side moved it. What the ports
    cannot carry is the program: its name (with its edit mark), its description and the factory
    program it is. The editor loads presets, resets, randomises and names programs; the plugin
    keeps the program in its state and is restored by the host. So each side tells the other,
    through the optional atom ports "control" (editor to plugin) and "notify" (plugin to editor):

      Program          the program: its text, the factory program, and the values it describes;
                       the text (name, a zero byte, description, UTF-8) in chunks of at most
                       Lv2Ports::textChunkBytes, so that a long description never needs a large
                       buffer from the host. The first chunk carries the rest. The plugin's say
                       which of the editor's programs it had taken when it sent them: an editor
                       that has changed the program since sent it one the plugin had not yet
                       taken, and which replaces what the plugin says.
      ProgramRequest   "tell me yours": the editor asks when it opens.

    A host may deliver a program and the port changes that belong to it in either order. So the
    values travel along, not to be applied (the ports carry values) but as Expectations: a port
    that then moves to the value its program said is part of that program, not an edit. Where
    the plugin's values are not the host's (a session of the earlier versions, whose state held
    the values and whose ports did not), the plugin names them as overrides, and the editor
    hands them to the host as port changes.
*/
namespace ProgramLink
{
    /** Every parameter's value in its own units, in Parameters::table's order. */
    using Values = std::array<float, Parameters::numParameters>;

    /** The most text a program carries: its name and description at their longest, as UTF-8,
        with the zero between them. */
    constexpr std::uint32_t maxTextBytes = 4 * (StateBlock::maxNameLength + StateBlock::maxDescriptionLength) + 1;

    /** The message's URIs, mapped once. */
    struct Urids
    {
        explicit Urids (const LV2_URID_Map& map);

        LV2_URID atomObject, atomBlank, atomInt, atomFloat, atomVector, atomChunk, atomSequence, atomEventTransfer;
        LV2_URID program, request, serial, values, overrides, factoryProgram, textSize, textOffset, text, acknowledged;
    };

    /** What a program message says besides its text. */
    struct Header
    {
        std::uint32_t serial = 0;
        Values values {};
        std::uint32_t overrides = 0; // a bit per row of the table: values the host's port does not hold
        std::int32_t factoryProgram = -1;
        std::uint32_t textSize = 0;
        std::uint32_t acknowledged = 0; // the plugin's: the serial of the editor's program it took last
    };

    /** A program's text: its name, a zero byte, its description. */
    [[nodiscard]] std::vector<char> encodeText (const juce::String& name, const juce::String& description);

    /** The name and description of a text; false when it is not one (no zero byte, not UTF-8). */
    [[nodiscard]] bool decodeText (const char* text, std::size_t size, juce::String& name, juce::String& description);

    //==============================================================================
    /** Writes a program into event sequences, one chunk per call. Allocates nothing. */
    class Sender
    {
    public:
        /** Starts a program; the text (header.textSize bytes) must stay as it is until it is sent. */
        void start (const Header& header, const char* text) noexcept;

        /** Gives up the program being sent (a newer one replaces it). */
        void stop() noexcept { sending = false; }

        [[nodiscard]] bool isSending() const noexcept { return sending; }

        /** Writes the next chunk: as an event at frame 0 of the forge's sequence (the plugin's
            output), or as an atom alone (what an editor hands its host); false, with nothing
            written, when there is no room for even a small one. */
        bool writeNext (LV2_Atom_Forge& forge, const Urids& urids, bool asEvent) noexcept;

    private:
        Header header;
        const char* text = nullptr;
        std::uint32_t sent = 0;
        bool sending = false;
    };

    /** Writes a request for the other side's program, as an atom alone. */
    bool writeRequest (LV2_Atom_Forge& forge, const Urids& urids) noexcept;

    //==============================================================================
    /** Puts a program together from its chunks, in storage sized once. */
    class Receiver
    {
    public:
        Receiver();

        /** What a message did: began a program (its header is new), completed one (its text is
            whole), both (a short one), or neither (a chunk in the middle, or a message that was
            not a program's or did not follow the one before, which drops that program). */
        struct Step
        {
            bool started = false, completed = false;
        };

        /** Takes one message. Allocates nothing. */
        Step take (const LV2_Atom_Object& message, const Urids& urids) noexcept;

        [[nodiscard]] const Header& getHeader() const noexcept { return header; }
        [[nodiscard]] const char* getText() const noexcept { return text.get(); }

    private:
        Header header;
        std::unique_ptr<char[]> text; // not cleared: untouched, its pages cost no memory

        std::uint32_t received = 0;
        bool receiving = false;
    };

    /** True when an event is a request for the program. */
    [[nodiscard]] bool isRequest (const LV2_Atom& atom, const Urids& urids) noexcept;

    /** The object an event holds, or nullptr. */
    [[nodiscard]] const LV2_Atom_Object* objectOf (const LV2_Atom& atom, const Urids& urids) noexcept;

    //==============================================================================
    /** The values a program said the ports would take, for a while after it arrived: a port
        that then moves to its value is the program arriving, not an edit. Time is counted in
        whatever unit the owner counts (the plugin in frames, the editor in milliseconds). */
    class Expectations
    {
    public:
        /** Expects each value that its port does not hold yet, for the given time. */
        void expect (const Values& values, const Values& ports, std::uint64_t duration) noexcept;

        /** Whether a port's new value is one the program said it would take (then no longer
            expected). */
        bool isExpected (std::size_t row, float value) noexcept;

        /** Lets time pass; expectations end when theirs is up. */
        void elapse (std::uint64_t time) noexcept;

        [[nodiscard]] bool any() const noexcept { return remaining > 0; }

    private:
        Values expected {};
        std::array<bool, Parameters::numParameters> armed {};
        std::uint64_t remaining = 0;
    };
}
