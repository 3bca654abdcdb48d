#pragma once

#include "state/ProgramText.h"

/** The factory programs built into the program from presets/<Bank>/<Name>.txt: the list hosts
    show, and the banks written into the user's preset folders on first use.
*/
namespace FactoryPrograms
{
    struct Program
    {
        juce::String bank;
        ProgramSource source;

        /** "Bank/Name", as menus, hosts and zelmor-render show it. */
        [[nodiscard]] juce::String displayName() const { return bank + "/" + source.name; }
    };

    /** Every factory program, bank by bank, each bank's programs sorted by name. Read once from
        the embedded texts; the build checks that every one of them reads. */
    [[nodiscard]] const std::vector<Program>& all();

    /** The names of the factory banks, in the order of all(). */
    [[nodiscard]] juce::StringArray banks();
}
