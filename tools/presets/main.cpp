// zelmor-presets: turns the program sources into preset files with the engine's own state format,
// and writes the factory banks and the manual into the user's preset folders.
//
//   zelmor-presets build SOURCE_FOLDER OUTPUT_FOLDER   (checks every program; the build runs it)
//   zelmor-presets install                             (the banks built into the program, where missing)
//   zelmor-presets install-manual PDF                  (puts the user manual where the help button opens it)
//   zelmor-presets manual-path                         (prints that place)

#include "plugin/ProgramState.h"
#include "state/FS.h"
#include "state/UserFiles.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "zelmor-presets: " << message << std::endl;
        return 1;
    }

    int build (const juce::File& source, const juce::File& output)
    {
        if (! source.isDirectory())
            return fail ("no program sources in '" + source.getFullPathName() + "'");

        output.deleteRecursively();

        if (! output.getChildFile (FS::userPresets).createDirectory())
            return fail ("cannot create '" + output.getFullPathName() + "'");

        int count = 0;

        for (const auto& bank : UserFiles::sortedChildren (source, juce::File::findDirectories, "*"))
        {
            for (const auto& file : UserFiles::sortedChildren (bank, juce::File::findFiles, "*.txt"))
            {
                juce::String error;
                const auto text = readProgramSource (file, error);
                const auto state = text ? ProgramState::blockFor (FactoryPrograms::Program { bank.getFileName(), *text }, error)
                                        : std::nullopt;

                if (! state)
                    return fail (bank.getFileName() + "/" + error);

                const auto target = output.getChildFile (bank.getFileName()).getChildFile (text->name + ".xml");

                if (! target.getParentDirectory().createDirectory() || ! target.replaceWithData (state->getData(), state->getSize()))
                    return fail ("cannot write '" + target.getFullPathName() + "'");

                ++count;
            }
        }

        std::cout << "zelmor-presets: " << count << " programs written to " << output.getFullPathName() << std::endl;
        return 0;
    }

    int install()
    {
        const auto unwritten = UserFiles::writeFactoryBanksOnce (FS::factoryPresetLocation, [] (const FactoryPrograms::Program& program, juce::String& error) {
            return ProgramState::blockFor (program, error);
        });

        if (! unwritten.isEmpty())
            return fail ("cannot write the banks " + unwritten.joinIntoString (", ") + " into '"
                         + FS::factoryPresetLocation.getFullPathName() + "'");

        std::cout << "zelmor-presets: factory banks in " << FS::factoryPresetLocation.getFullPathName()
                  << " (a bank that was there already is kept as it is)" << std::endl;
        return 0;
    }

    /** Puts the user manual where the editor's help button opens it, replacing an older one;
        the new copy only takes its place once complete. */
    int installManual (const juce::File& manual)
    {
        juce::MemoryBlock data;

        if (! manual.existsAsFile() || ! manual.loadFileAsData (data) || data.isEmpty())
            return fail ("no manual at '" + manual.getFullPathName() + "'");

        if (! FS::factoryPresetLocation.createDirectory() || ! UserFiles::writeComplete (FS::userManual, data.getData(), data.getSize(), true))
            return fail ("cannot write '" + FS::userManual.getFullPathName() + "'");

        std::cout << "zelmor-presets: manual installed as " << FS::userManual.getFullPathName() << std::endl;
        return 0;
    }
}

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce; // JUCE's parameters and files expect it

    const juce::String command = argc > 1 ? argv[1] : "";
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (command == "build" && argc == 4)
        return build (cwd.getChildFile (argv[2]), cwd.getChildFile (argv[3]));

    if (command == "install" && argc == 2)
        return install();

    if (command == "install-manual" && argc == 3)
        return installManual (cwd.getChildFile (argv[2]));

    // Where the editor's help button looks for the manual.
    if (command == "manual-path" && argc == 2)
    {
        std::cout << FS::userManual.getFullPathName() << std::endl;
        return 0;
    }

    return fail ("usage: zelmor-presets build SOURCE_FOLDER OUTPUT_FOLDER | install | install-manual PDF | manual-path");
}
