#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

/** A factory program as it is kept in the repository, and built into the program: a text per
    program, named after it, in a folder named after its bank:

        description: One sentence for the user.
        gain = 4
        attak = Slow

    Lines starting with '#' and blank lines are ignored; parameters not listed keep their default.
*/
struct ProgramSource
{
    juce::String name, description;
    std::vector<std::pair<juce::String, juce::String>> settings;
};

/** Reads a program's text; on failure returns nothing and says why in error ("where: what"). */
std::optional<ProgramSource> parseProgramSource (const juce::String& name, const juce::String& text, juce::String& error);

/** The same from a file named after the program. */
std::optional<ProgramSource> readProgramSource (const juce::File& file, juce::String& error);
