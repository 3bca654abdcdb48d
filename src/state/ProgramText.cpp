#include "state/ProgramText.h"

#include "plugin/ParameterText.h"
#include "plugin/PluginProcessor.h"

std::optional<ProgramSource> parseProgramSource (const juce::String& name, const juce::String& text, juce::String& error)
{
    ProgramSource program;
    program.name = name;

    const auto lines = juce::StringArray::fromLines (text);

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        const auto where = name + ":" + juce::String (i + 1) + ": ";

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        if (line.startsWith ("description:"))
            program.description = line.fromFirstOccurrenceOf (":", false, false).trim();
        else if (line.containsChar ('='))
            program.settings.emplace_back (line.upToFirstOccurrenceOf ("=", false, false).trim(),
                                           line.fromFirstOccurrenceOf ("=", false, false).trim());
        else
        {
            error = where + "expected 'description: ...' or 'ID = VALUE'";
            return std::nullopt;
        }
    }

    if (program.description.isEmpty())
    {
        error = name + ": a program needs a description";
        return std::nullopt;
    }

    return program;
}

std::optional<ProgramSource> readProgramSource (const juce::File& file, juce::String& error)
{
    return parseProgramSource (file.getFileNameWithoutExtension(), file.loadFileAsString(), error);
}

bool applyProgram (OrvantiAudioProcessor& processor, const ProgramSource& program, juce::String& error)
{
    processor.resetParameters();

    for (const auto& [id, text] : program.settings)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);

        if (parameter == nullptr)
        {
            error = program.name + ": unknown parameter '" + id + "'";
            return false;
        }

        const auto value = ParameterText::parseValue (*parameter, text, error);

        if (! value)
        {
            error = program.name + ": " + error;
            return false;
        }

        parameter->setValueNotifyingHost (*value);
    }

    processor.presetsHandler.setCurrentPresetName (program.name, false);
    processor.presetsHandler.setCurrentpresetDescription (program.description, false);
    return true;
}

std::optional<juce::MemoryBlock> programStateBlock (const ProgramSource& program, juce::String& error)
{
    OrvantiAudioProcessor scratch;

    if (! applyProgram (scratch, program, error))
        return std::nullopt;

    juce::MemoryBlock state;
    scratch.getStateInformation (state);
    return state;
}
