/*
 * Turns a factory program's text into a ProgramSource: each trimmed line is skipped as blank or a
 * '#' comment, or read as the description or an "ID = VALUE" setting, and the first line that is
 * none of these ends the parse with an error that names the program and line.
 */
#include "state/ProgramText.h"

std::optional<ProgramSource> parseProgramSource (const juce::String& name, const juce::String& text, juce::String& error)
{
    ProgramSource program;
    program.name = name;

    const auto lines = juce::StringArray::fromLines (text);

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        // Lines count from one, so the third line of a program named Warm is reported as "Warm:3:
        // ".
        const auto where = name + ":" + juce::String (i + 1) + ": ";

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        // A later description line replaces an earlier one; a setting splits at its first '=', so
        // "a = b = c" gives the id "a" and the value "b = c".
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
