/*
 * Turns a program's text settings into a state block without making a processor. It builds a fresh
 * parameter object for every table entry, parses each named setting and sets it on the matching
 * object, then writes every parameter's value in its own units together with the program's name
 * and description. The two public overloads share one helper and differ only in the
 * factory-program name handed to StateBlock::write.
 */
#include "plugin/ProgramState.h"

#include "plugin/ParameterText.h"
#include "plugin/Parameters.h"
#include "state/StateBlock.h"

namespace ProgramState
{
    namespace
    {
        // The helper stops at the first unknown id or unreadable text and returns no block; error
        // then reads "Name: reason". Parameters the program does not name keep the value their
        // freshly made object starts with.
        std::optional<juce::MemoryBlock> blockFor (const ProgramSource& program, const juce::String& factoryProgram, juce::String& error)
        {
            // Parameter objects of their own, for their conversions and snapping: each value ends
            // up as the processor's parameter tree would store it.
            std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

            for (const auto& definition : Parameters::table)
                parameters.push_back (std::make_unique<CheckedParameter> (Parameters::createParameter (definition)));

            for (const auto& setting : program.settings)
            {
                const auto& [id, text] = setting;
                // This is a linear search by id. If a program names the same id twice, the later
                // setting wins, because each setValue overwrites the one before.
                const auto found = std::find_if (parameters.begin(), parameters.end(),
                                                 [&setting] (auto& p) { return p->paramID == setting.first; });

                if (found == parameters.end())
                {
                    error = program.name + ": unknown parameter '" + id + "'";
                    return std::nullopt;
                }

                // parseValue fills error itself, and the program's name is prefixed to it below.
                const auto value = ParameterText::parseValue (**found, text, error);

                if (! value)
                {
                    error = program.name + ": " + error;
                    return std::nullopt;
                }

                (*found)->setValue (*value);
            }

            StateBlock::Values values;

            // Values are written in table order, converted from normalised back to each
            // parameter's own range, so the block holds them as the parameter objects hold them.
            for (const auto& parameter : parameters)
                values.emplace_back (parameter->paramID, parameter->convertFrom0to1 (parameter->getValue()));

            return StateBlock::write (values, { program.name, program.description }, factoryProgram);
        }
    }

    std::optional<juce::MemoryBlock> blockFor (const ProgramSource& program, juce::String& error)
    {
        return blockFor (program, {}, error);
    }

    std::optional<juce::MemoryBlock> blockFor (const FactoryPrograms::Program& program, juce::String& error)
    {
        return blockFor (program.source, program.displayName(), error);
    }
}
