#pragma once

#include "PluginProcessor.h"

/** A factory program as it is kept in the repository: a text file per program, named after it,
    in a folder named after its bank:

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

/** Reads a program source; on failure returns nothing and says why in error. */
std::optional<ProgramSource> readProgramSource (const juce::File& file, juce::String& error);

/** Puts a fresh processor into the program's state; on failure says why in error. */
bool applyProgram (OrvantiAudioProcessor& processor, const ProgramSource& program, juce::String& error);
