// Arbitrary text as the editor's settings file: the scale it opens at must stay usable.
#include "gui/EditorSettings.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* juce = new juce::ScopedJuceInitialiser_GUI(); // left to the operating system, see FuzzSupport.h
    juce::ignoreUnused (juce);
    static const auto file = juce::File::createTempFile (".settings");
    file.replaceWithData (data, size);

    // As the editor does: a file that is not safe to read is set aside, not read.
    if (! EditorSettings::isReadable (file))
        return 0;

    juce::PropertiesFile settings (file, {});
    const auto ratio = EditorSettings::storedRatio (settings);

    if (! (ratio >= 0.5 && ratio <= 2.0))
        __builtin_trap();

    return 0;
}
