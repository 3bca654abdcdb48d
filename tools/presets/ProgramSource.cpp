/*
 * Reads a program's text file into a name, a description and its ordered ID = VALUE pairs, then
 * puts a processor into that program's state. applyProgram takes the ProgramSource that
 * readProgramSource returns and sets each listed parameter through ParameterText. It then records
 * the name and description in the processor's presetsHandler. Both functions stop at the first
 * problem and say why in error.
 */
#include "ProgramSource.h"

#include "ParameterText.h"

std::optional<ProgramSource> readProgramSource (const juce::File& file, juce::String& error)
{
    ProgramSource program;
    program.name = file.getFileNameWithoutExtension();

    juce::StringArray lines;
    file.readLines (lines);

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        const auto where = file.getFileName() + ":" + juce::String (i + 1) + ": ";

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        // The description test comes before the '=' test, so a description holding '=' stays a
        // description; a later description line replaces an earlier one, and repeated IDs are all
        // kept in order.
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
        error = file.getFileName() + ": a program needs a description";
        return std::nullopt;
    }

    return program;
}

bool applyProgram (OrvantiAudioProcessor& processor, const ProgramSource& program, juce::String& error)
{
    // The reset makes parameters the program does not list take their defaults instead of keeping
    // the values from whatever was set before.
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

    // The name and description are recorded only after every setting has parsed and been applied.
    processor.presetsHandler.setCurrentPresetName (program.name, false);
    processor.presetsHandler.setCurrentpresetDescription (program.description, false);
    return true;
}
