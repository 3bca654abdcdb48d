#pragma once

#include "state/ProgramText.h"

#include <functional>

/** The factory programs built into the program from presets/<Bank>/<Name>.txt: the list hosts
    show, and the banks written into the user's preset folders on first use.
*/
namespace FactoryPrograms
{
    /** "Bank/Name", as menus, hosts and zelmor-render show a program or a preset file. */
    [[nodiscard]] inline juce::String displayName (const juce::String& bank, const juce::String& name)
    {
        return bank + "/" + name;
    }

    struct Program
    {
        juce::String bank;
        ProgramSource source;

        [[nodiscard]] juce::String displayName() const { return FactoryPrograms::displayName (bank, source.name); }
    };

    /** Every factory program, bank by bank, each bank's programs sorted by name. Read once from
        the embedded texts; the build checks that every one of them reads. */
    [[nodiscard]] const std::vector<Program>& all();

    /** The names of the factory banks, in the order of all(). */
    [[nodiscard]] juce::StringArray banks();

    /** The state block of a program as loading it leaves the processor, or nothing with the
        reason in error. The processor knows its parameters, so it hands this in. */
    using StateOf = std::function<std::optional<juce::MemoryBlock> (const Program&, juce::String& error)>;

    /** The index in all() of the program shown as "Bank/Name", or -1. */
    [[nodiscard]] int indexOf (const juce::String& displayName);
}
