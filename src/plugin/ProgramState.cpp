#include "plugin/ProgramState.h"

#include "plugin/ParameterText.h"
#include "plugin/Parameters.h"
#include "state/StateBlock.h"

namespace ProgramState
{
    namespace
    {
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
                const auto found = std::find_if (parameters.begin(), parameters.end(),
                                                 [&setting] (auto& p) { return p->paramID == setting.first; });

                if (found == parameters.end())
                {
                    error = program.name + ": unknown parameter '" + id + "'";
                    return std::nullopt;
                }

                const auto value = ParameterText::parseValue (**found, text, error);

                if (! value)
                {
                    error = program.name + ": " + error;
                    return std::nullopt;
                }

                (*found)->setValue (*value);
            }

            // The tree the processor's parameter state writes: a PARAM per parameter, in the
            // order of their IDs (it keeps them in a map), each with the value it would store.
            std::sort (parameters.begin(), parameters.end(), [] (auto& a, auto& b) { return a->paramID < b->paramID; });
            juce::ValueTree tree (StateBlock::rootTag);

            for (const auto& parameter : parameters)
                tree.appendChild (juce::ValueTree ("PARAM", { { "id", parameter->paramID },
                                                             { "value", parameter->convertFrom0to1 (parameter->getValue()) } }),
                                  nullptr);

            auto document = tree.createXml();
            document->setAttribute (StateBlock::programNameAttribute, program.name);
            document->setAttribute (StateBlock::programDescriptionAttribute, program.description);

            if (factoryProgram.isNotEmpty())
                document->setAttribute (StateBlock::factoryProgramAttribute, factoryProgram);

            return StateBlock::write (*document);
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
