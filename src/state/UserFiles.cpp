#include "state/UserFiles.h"

#include "state/EmbeddedFiles.h"
#include "state/FactoryPrograms.h"
#include "state/FS.h"

#include <cerrno>
#include <unistd.h>

namespace UserFiles
{
    juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToLookFor, const juce::String& pattern)
    {
        auto children = folder.findChildFiles (whatToLookFor | juce::File::ignoreHiddenFiles, false, pattern,
                                               juce::File::FollowSymlinks::yes);
        children.sort();
        return children;
    }

    bool writeComplete (const juce::File& target, const void* data, size_t size, bool replace)
    {
        if (! replace && target.exists())
            return true;

        juce::TemporaryFile temporary (target);
        {
            juce::FileOutputStream stream (temporary.getFile(), 16384);

            if (! stream.openedOk() || ! stream.write (data, size))
                return false;

            stream.flush();

            if (stream.getStatus().failed())
                return false;
        }

        // A full disk can take part of a write without reporting it; only a complete file may
        // take the target's name.
        if (temporary.getFile().getSize() != (juce::int64) size)
            return false;

        if (replace)
            return temporary.overwriteTargetFileWithTemporary();

        // A hard link gives the file its name only if nobody took that name meanwhile (a rename
        // would replace theirs); the temporary name goes with the temporary file.
        if (::link (temporary.getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;

        if (errno == EEXIST)
            return true;

        // File systems without hard links (a memory stick's, say): rename, having looked first.
        return ! target.exists() && temporary.getFile().moveFileTo (target);
    }

    namespace
    {
        const juce::String thisVersion { ZELMOR_VERSION };
    }

    bool factoryBanksWritten (const juce::File& productFolder)
    {
        const auto marker = productFolder.getChildFile (bankMarker);
        return marker.existsAsFile() && marker.getSize() < 64 && marker.loadFileAsString().trim() == thisVersion;
    }

    juce::StringArray writeFactoryBanksOnce (const juce::File& productFolder, const FactoryPrograms::StateOf& stateOf)
    {
        if (factoryBanksWritten (productFolder))
            return {};

        juce::StringArray failed;
        productFolder.getChildFile (FS::userPresets).createDirectory();

        for (const auto& bank : FactoryPrograms::banks())
        {
            const auto folder = productFolder.getChildFile (bank);

            if (folder.exists())
                continue;

            // The bank is written beside its place (hidden, so never listed as a bank) and moved
            // in whole, so that a failure leaves no half bank that would then count as the user's.
            const auto staging = productFolder.getChildFile ("." + bank + ".incomplete");
            staging.deleteRecursively(); // left over from an earlier attempt that never finished
            bool complete = staging.createDirectory().wasOk();

            for (const auto& program : FactoryPrograms::all())
            {
                if (! complete || program.bank != bank)
                    continue;

                juce::String error;
                const auto state = stateOf (program, error);
                complete = state.has_value()
                           && writeComplete (staging.getChildFile (program.source.name + ".xml"), state->getData(), state->getSize(), false);
            }

            if (! complete || folder.exists() || ! staging.moveFileTo (folder))
            {
                staging.deleteRecursively();

                if (! folder.isDirectory())
                    failed.add (bank);
            }
        }

        if (failed.isEmpty())
        {
            const auto version = thisVersion.toStdString();
            writeComplete (productFolder.getChildFile (bankMarker), version.data(), version.size(), true);
        }

        return failed;
    }

    bool writeManualIfMissing (const juce::File& target)
    {
        if (target.existsAsFile())
            return true;

        const auto* manual = EmbeddedFiles::manual();

        return manual != nullptr
               && target.getParentDirectory().createDirectory().wasOk()
               && writeComplete (target, manual->data, manual->size, false);
    }

    juce::File manualToOpen (const juce::File& installed)
    {
        if (installed.existsAsFile())
            return installed;

        return writeManualIfMissing (FS::userManual) ? FS::userManual : juce::File();
    }
}
