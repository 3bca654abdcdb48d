#pragma once

#include <juce_core/juce_core.h>

/** Where Zelmor's files live: <documents>/Quorvell/Zelmor holds the user manual and one folder
    per preset bank, among them "User". Computed once at program start.
*/
namespace FS
{
    inline const juce::String productSubfolder { "Zelmor" };
    // clang-format off
    inline const juce::String userManualName   { "Zelmor User Manual.pdf" };
    inline const juce::String companySubfolder { "Quorvell" };
    inline const juce::String userPresets      { "User" };
    // clang-format on

    /** A / B: A's full path with a trailing separator, followed by B. */
    inline juce::File child (const juce::File& folder, const juce::String& name)
    {
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);
    }

    // clang-format off
    inline const juce::File documentsDirectory    = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    inline const juce::File companyPath           = child (documentsDirectory, companySubfolder);
    inline const juce::File factoryPresetLocation = child (companyPath, productSubfolder);
    inline const juce::File defaultPresetLocation = child (factoryPresetLocation, userPresets);
    inline const juce::File userManual            = child (factoryPresetLocation, userManualName);
    // clang-format on

    /** Where a package installed the manual beside a binary of Zelmor's: for a binary below
        PREFIX/lib (the plugins) or PREFIX/bin (the programs), PREFIX/share/doc/zelmor. Nothing
        for a binary elsewhere (a user's ~/.vst3, a build). */
    inline juce::File installedManualFor (const juce::File& binary)
    {
        auto folder = binary.getParentDirectory();

        for (int level = 0; level < 5 && folder != folder.getParentDirectory(); ++level, folder = folder.getParentDirectory())
            if (folder.getFileName() == "lib" || folder.getFileName() == "bin")
                return folder.getParentDirectory().getChildFile ("share/doc/zelmor").getChildFile (userManualName);

        return {};
    }

    /** The same for the binary this code runs in (JUCE finds the plugin's own, not the host's). */
    inline juce::File installedManual()
    {
        return installedManualFor (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    }
}
