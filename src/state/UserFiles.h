#pragma once

#include <juce_core/juce_core.h>

/** Files Zelmor writes into the user's documents: the factory banks and the manual, on first
    use. Nothing here ever overwrites or deletes a file of the user's, and a write that fails
    leaves no partial file behind.
*/
namespace UserFiles
{
    /** Writes data as target through a temporary file beside it, so that target only ever
        appears complete. With replace false an existing target is kept and that counts as
        success. False when the data could not be written in full. */
    bool writeComplete (const juce::File& target, const void* data, size_t size, bool replace);

    /** Writes every factory bank that the product folder lacks (a bank folder that exists is the
        user's and stays as it is), and creates the "User" bank. Returns the banks that could not
        be written; the preset menu then lists them from memory. Message thread only. */
    juce::StringArray writeMissingFactoryBanks (const juce::File& productFolder);

    /** Writes the manual built into the program where the help button opens it, unless a file
        is already there. False when there is none there afterwards. */
    bool writeManualIfMissing (const juce::File& target);
}
