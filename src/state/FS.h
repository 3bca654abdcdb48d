#pragma once

#include <juce_core/juce_core.h>

/** Where Zelmor's files live: <documents>/Quorvell/Zelmor holds the user manual and one folder
    per preset bank, among them "User". Computed once at program start.
*/
namespace FS
{
    inline const juce::String productSubfolder { "Zelmor" };
    inline const juce::String userManualName   { "Zelmor User Manual.pdf" };
    inline const juce::String companySubfolder { "Quorvell" };
    inline const juce::String userPresets      { "User" };

    /** A / B: A's full path with a trailing separator, followed by B. */
    inline juce::File child (const juce::File& folder, const juce::String& name)
    {
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);
    }

    inline const juce::File documentsDirectory    = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    inline const juce::File companyPath           = child (documentsDirectory, companySubfolder);
    inline const juce::File factoryPresetLocation = child (companyPath, productSubfolder);
    inline const juce::File defaultPresetLocation = child (factoryPresetLocation, userPresets);
    inline const juce::File userManual            = child (factoryPresetLocation, userManualName);
}
