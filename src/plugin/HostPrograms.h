#pragma once

#include "state/PresetsHandler.h"

#include <functional>
#include <optional>

/** The programs as a host's program calls see them: the factory programs, listed as
    "Bank/Name", and a last entry that stands for any other settings. After an edit, a preset
    file or a reset the host is shown that last entry, so that any factory program, the first
    included, can be chosen again; a reopened session shows the program it had.

    An adapter between those calls and the preset handler, which owns the program. A program
    chosen on the audio thread is handed to the message thread; on any other thread it loads at
    once, so that a host that chooses a program and then saves gets the program.
*/
class HostPrograms
{
public:
    /** tellHost tells the host that the current program, or the list's names, changed;
        hostRendersOffline says whether the host renders offline (see AudioThread). */
    HostPrograms (PresetsHandler& presets, std::function<void()> tellHost, std::function<bool()> hostRendersOffline);

    /** What the last entry is called. */
    static inline const juce::String otherSettingsName { "(custom settings)" };

    [[nodiscard]] int count() const;
    [[nodiscard]] int current() const;
    [[nodiscard]] juce::String nameOf (int index) const;

    /** Loads a factory program (an entry that is none keeps the settings as they are). */
    void choose (int index);

    /** The state block of the program a host chose on its audio thread that the message
        thread has yet to load: a state saved meanwhile is that program, its values, name and
        index alike. Nothing when none is due. */
    [[nodiscard]] std::optional<juce::MemoryBlock> stateOfProgramDue() const;

private:
    PresetsHandler& presets;
    std::function<void()> tellHost;
    std::function<bool()> hostRendersOffline;
};
