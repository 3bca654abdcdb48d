#pragma once

#include "state/FactoryPrograms.h"

#include <juce_core/juce_core.h>

#include <optional>

/** A program's text turned into the state block a processor holds once the program is loaded:
    the parameters it names at their values, the others at their defaults, its name and
    description, and, for a factory program, which one it is. No processor is made for it, so it
    runs on any thread; the block is byte for byte what the processor's getStateInformation gives
    after the same settings (the tests hold it to that). */
namespace ProgramState
{
    /** The block of a program's source, or nothing with the reason in error ("Name: what"). */
    [[nodiscard]] std::optional<juce::MemoryBlock> blockFor (const ProgramSource& program, juce::String& error);

    /** The same for a factory program, which the block names as such. */
    [[nodiscard]] std::optional<juce::MemoryBlock> blockFor (const FactoryPrograms::Program& program, juce::String& error);
}
