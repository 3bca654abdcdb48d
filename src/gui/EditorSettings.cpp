/*
 * Sets up and reads the editor's settings file. configure screens both candidate files through
 * SafeXml and then points JUCE's ApplicationProperties at the shared Zelmor file. storedRatio
 * turns the stored "sizeRatio" text into a scale between 0.5 and 2.0.
 */
#include "gui/EditorSettings.h"

#include "plugin/ParameterText.h"
#include "state/SafeXml.h"

#include <cmath>

namespace EditorSettings
{
    void configure (juce::ApplicationProperties& properties)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Zelmor";
        options.filenameSuffix = "settings";
        options.folderName = folderName;
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = true;

        // Both the common file and the user's own fallback are looked at before JUCE reads either.
        for (auto common : { true, false })
        {
            // A copy is made so the common flag can be flipped to reach each default file, while
            // the options finally handed to JUCE stay unchanged.
            auto candidate = options;
            candidate.commonToAllUsers = common;
            SafeXml::setAsideIfUnsafe (candidate.getDefaultFile(), SafeXml::settingsLimits);
        }

        properties.setStorageParameters (options);
    }

    double sanitiseRatio (double stored) noexcept
    {
        if (! std::isfinite (stored))
            return 1.0;

        // For example, 3.7 becomes 2.0 and 0.2 becomes 0.5.
        return juce::jlimit (0.5, 2.0, stored);
    }

    double storedRatio (const juce::PropertySet& settings)
    {
        if (! settings.containsKey (sizeRatioKey))
            return 1.0;

        // Text that does not parse as a number counts as 1.0.
        return sanitiseRatio (ParameterText::parseNumber (settings.getValue (sizeRatioKey)).value_or (1.0));
    }

    bool isReadable (const juce::File& file)
    {
        return SafeXml::isSafeFile (file, SafeXml::settingsLimits);
    }
}
