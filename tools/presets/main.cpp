// zelmor-presets: turns the program sources into preset files with the engine's own state format,
// and installs them into the user's preset folders without touching what is already there.
//
//   zelmor-presets build SOURCE_FOLDER OUTPUT_FOLDER
//   zelmor-presets install GENERATED_FOLDER
//   zelmor-presets install-manual PDF     (puts the user manual where the help button opens it)
//   zelmor-presets manual-path            (prints that place)

#include "ProgramSource.h"

#include <iostream>

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "zelmor-presets: " << message << std::endl;
        return 1;
    }

    juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToLookFor, const juce::String& pattern)
    {
        auto children = folder.findChildFiles (whatToLookFor, false, pattern);
        children.sort();
        return children;
    }

    int build (const juce::File& source, const juce::File& output)
    {
        if (! source.isDirectory())
            return fail ("no program sources in '" + source.getFullPathName() + "'");

        output.deleteRecursively();

        if (! output.getChildFile (FS::userPresets).createDirectory())
            return fail ("cannot create '" + output.getFullPathName() + "'");

        int count = 0;

        for (const auto& bank : sortedChildren (source, juce::File::findDirectories, "*"))
        {
            for (const auto& file : sortedChildren (bank, juce::File::findFiles, "*.txt"))
            {
                juce::String error;
                const auto program = readProgramSource (file, error);
                OrvantiAudioProcessor processor;

                if (! program || ! applyProgram (processor, *program, error))
                    return fail (bank.getFileName() + "/" + error);

                juce::MemoryBlock state;
                processor.getStateInformation (state);

                const auto target = output.getChildFile (bank.getFileName()).getChildFile (program->name + ".xml");

                if (! target.getParentDirectory().createDirectory() || ! target.replaceWithData (state.getData(), state.getSize()))
                    return fail ("cannot write '" + target.getFullPathName() + "'");

                ++count;
            }
        }

        std::cout << "zelmor-presets: " << count << " programs written to " << output.getFullPathName() << std::endl;
        return 0;
    }

    int install (const juce::File& generated)
    {
        const auto destination = FS::factoryPresetLocation;
        int copied = 0, kept = 0;

        if (! FS::defaultPresetLocation.createDirectory())
            return fail ("cannot create '" + FS::defaultPresetLocation.getFullPathName() + "'");

        for (const auto& bank : sortedChildren (generated, juce::File::findDirectories, "*"))
        {
            const auto bankFolder = destination.getChildFile (bank.getFileName());

            if (! bankFolder.createDirectory())
                return fail ("cannot create '" + bankFolder.getFullPathName() + "'");

            for (const auto& file : sortedChildren (bank, juce::File::findFiles, "*.xml"))
            {
                const auto target = bankFolder.getChildFile (file.getFileName());

                // The user's own copy wins: never overwrite or delete what is there.
                if (target.exists())
                {
                    ++kept;
                    continue;
                }

                if (! file.copyFileTo (target))
                    return fail ("cannot write '" + target.getFullPathName() + "'");

                ++copied;
            }
        }

        std::cout << "zelmor-presets: " << copied << " programs installed into " << destination.getFullPathName()
                  << (kept > 0 ? ", " + juce::String (kept) + " existing files kept" : juce::String()) << std::endl;
        return 0;
    }
}

namespace
{
    /** Puts the user manual where the editor's help button opens it, replacing an older one;
        the new copy only takes its place once complete. */
    int installManual (const juce::File& manual)
    {
        if (! manual.existsAsFile() || manual.getSize() == 0)
            return fail ("no manual at '" + manual.getFullPathName() + "'");

        if (! FS::factoryPresetLocation.createDirectory())
            return fail ("cannot create '" + FS::factoryPresetLocation.getFullPathName() + "'");

        juce::TemporaryFile temporary (FS::userManual);

        if (! manual.copyFileTo (temporary.getFile())
            || temporary.getFile().getSize() != manual.getSize()
            || ! temporary.overwriteTargetFileWithTemporary())
            return fail ("cannot write '" + FS::userManual.getFullPathName() + "'");

        std::cout << "zelmor-presets: manual installed as " << FS::userManual.getFullPathName() << std::endl;
        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce; // the parameter tree's timer needs a message manager

    const juce::String command = argc > 1 ? argv[1] : "";
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (command == "build" && argc == 4)
        return build (cwd.getChildFile (argv[2]), cwd.getChildFile (argv[3]));

    if (command == "install" && argc == 3)
        return install (cwd.getChildFile (argv[2]));

    if (command == "install-manual" && argc == 3)
        return installManual (cwd.getChildFile (argv[2]));

    // Where the editor's help button looks for the manual.
    if (command == "manual-path" && argc == 2)
    {
        std::cout << FS::userManual.getFullPathName() << std::endl;
        return 0;
    }

    return fail ("usage: zelmor-presets build SOURCE_FOLDER OUTPUT_FOLDER | install GENERATED_FOLDER"
                 " | install-manual PDF | manual-path");
}
