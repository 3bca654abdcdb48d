/*
 * Reads the factory programs from the embedded file table. Each entry under "presets/" ending in
 * ".txt" is parsed into a program whose bank is the path before the last "/" and whose name part
 * comes after it, and the list is then sorted. all() caches the result in a function-local static,
 * so the first call does the reading; indexOf and banks work on that same list.
 */
#include "state/FactoryPrograms.h"

#include "state/EmbeddedFiles.h"

namespace FactoryPrograms
{
    namespace
    {
        const juce::String folder { "presets/" }, extension { ".txt" };

        std::vector<Program> readAll()
        {
            std::vector<Program> programs;

            for (auto* file = EmbeddedFiles::table; file->name != nullptr; ++file)
            {
                const juce::String name (juce::CharPointer_UTF8 (file->name));

                if (! name.startsWith (folder) || ! name.endsWith (extension))
                    continue;

                // For example, "presets/Drums/Punch.txt" gives path "Drums/Punch", bank "Drums"
                // and name part "Punch". A deeper path such as "presets/A/B/C.txt" gives bank
                // "A/B".
                const auto path = name.substring (folder.length()).dropLastCharacters (extension.length());
                const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (file->data), (int) file->size);
                juce::String error;

                // zelmor-presets reads the same texts at build time and fails the build on any error,
                // so a text that does not read here cannot have been built in.
                if (auto source = parseProgramSource (path.fromLastOccurrenceOf ("/", false, false), text, error))
                    programs.push_back ({ path.upToLastOccurrenceOf ("/", false, false), std::move (*source) });
            }

            // Programs are sorted by bank, then by name, so each bank's programs are contiguous.
            // banks() takes its order from this.
            std::sort (programs.begin(), programs.end(), [] (const Program& a, const Program& b) {
                return a.bank != b.bank ? a.bank < b.bank : a.source.name < b.source.name;
            });

            return programs;
        }
    }

    const std::vector<Program>& all()
    {
        // The static is initialised once even when several threads call this at the same time, as
        // C++ guarantees for function-local statics.
        static const auto programs = readAll();
        return programs;
    }

    // Compares against "Bank/Name" and returns the first match, or -1 when there is none.
    int indexOf (const juce::String& displayName)
    {
        const auto& programs = all();

        for (size_t i = 0; i < programs.size(); ++i)
            if (programs[i].displayName() == displayName)
                return (int) i;

        return -1;
    }

    juce::StringArray banks()
    {
        juce::StringArray names;

        for (const auto& program : all())
            names.addIfNotAlreadyThere (program.bank);

        return names;
    }
}
