#pragma once

#include "state/FactoryPrograms.h"

#include <juce_core/juce_core.h>

/** Files Zelmor writes into the user's documents: the factory banks, once per version, and the
    manual, when the help button finds none. Nothing here ever overwrites or deletes a file of the
    user's, and a write that fails leaves no partial file behind.
*/
namespace UserFiles
{
    /** Writes data as target through a temporary file beside it, so that target only ever
        appears complete. With replace false an existing target is kept and that counts as
        success. False when the data could not be written in full. */
    bool writeComplete (const juce::File& target, const void* data, size_t size, bool replace);

    /** Once per version: writes every factory bank that the product folder lacks (a bank folder
        that exists is the user's and stays as it is), creates the "User" bank, and remembers
        that this version wrote them (in the hidden file bankMarker), so that a bank the user
        deletes afterwards stays deleted. Returns the banks that could not be written; the preset
        list serves them from the program, and the next call tries again. */
    juce::StringArray writeFactoryBanksOnce (const juce::File& productFolder, const FactoryPrograms::StateOf& stateOf);

    /** The folders or files (whatToLookFor: juce::File::findDirectories or findFiles) in a
        folder that match pattern, sorted by name. Hidden ones (a staging folder left by a crash,
        ".git", ".Trash") are never banks, presets or program sources. */
    [[nodiscard]] juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToLookFor, const juce::String& pattern);

    /** Whether this version wrote the factory banks into the product folder. */
    [[nodiscard]] bool factoryBanksWritten (const juce::File& productFolder);

    /** The hidden file that says which version wrote the banks. */
    inline const juce::String bankMarker { ".factory-banks" };

    /** Writes the manual built into the program where the help button opens it, unless a file
        is already there. False when there is none there afterwards. */
    bool writeManualIfMissing (const juce::File& target);

    /** The manual the help button opens: the one a package installed, else the copy in the
        user's documents, written from the one built into the program when it is missing. Nothing
        when there is neither. */
    [[nodiscard]] juce::File manualToOpen (const juce::File& installed);
}
