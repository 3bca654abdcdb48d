#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The editor's own settings file, which remembers its scale as "sizeRatio".

    It is JUCE's properties file for "Zelmor" with the suffix "settings", meant for all users
    (JUCE falls back to the user's own file where that one cannot be written). A file that is
    damaged, or shaped to make JUCE's parser overrun, is set aside rather than read.
*/
namespace EditorSettings
{
    /** Gives properties the editor's storage options, after setting aside an unreadable file. */
    void configure (juce::ApplicationProperties& properties);

    /** A usable scale from a stored one: 0.5 to 2.0, and 1.0 for anything not a finite number. */
    [[nodiscard]] double sanitiseRatio (double storedRatio) noexcept;

    /** The scale the settings hold as "sizeRatio" (hand-edited files included), made usable. */
    [[nodiscard]] double storedRatio (const juce::PropertySet& settings);

    /** Whether JUCE may safely read a settings file (see SafeXml). */
    [[nodiscard]] bool isReadable (const juce::File& file);

    /** The settings folder: empty for the platform's standard place. Tests point it elsewhere. */
    inline juce::String folderName;

    inline const juce::String sizeRatioKey { "sizeRatio" };
}
