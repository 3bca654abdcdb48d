/*
 * Maps a host's program list onto the factory programs plus one trailing entry for any other
 * settings. A choice made on the audio thread becomes a pending load in the preset handler.
 */
#include "plugin/HostPrograms.h"

#include "plugin/AudioThread.h"
#include "plugin/ProgramState.h"
#include "state/FactoryPrograms.h"

HostPrograms::HostPrograms (PresetsHandler& p, std::function<void()> tell, std::function<bool()> offline)
    : presets (p), tellHost (std::move (tell)), hostRendersOffline (std::move (offline))
{
}

int HostPrograms::count() const
{
    return (int) FactoryPrograms::all().size() + 1;
}

int HostPrograms::current() const
{
    const auto factory = presets.getCurrentFactoryProgram();

    // A negative factory index means no factory program is current, so the trailing entry is
    // reported.
    return factory >= 0 ? factory : count() - 1;
}

juce::String HostPrograms::nameOf (int index) const
{
    const auto& programs = FactoryPrograms::all();

    if (juce::isPositiveAndBelow (index, (int) programs.size()))
        return programs[(size_t) index].displayName();

    // With N factory programs, index N names the trailing entry; a negative index or one past N
    // gets an empty name.
    return index == (int) programs.size() ? otherSettingsName : juce::String();
}

void HostPrograms::choose (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) FactoryPrograms::all().size()))
    {
        // Other settings, or none: the settings stay as they are, and a host that showed another
        // program is told which one they are.
        if (! AudioThread::isCurrent (hostRendersOffline()))
            tellHost();

        return;
    }

    if (AudioThread::isCurrent (hostRendersOffline()))
        presets.loadFactoryProgramLater (index);
    else
        presets.loadFactoryProgram (index);
}

std::optional<juce::MemoryBlock> HostPrograms::stateOfProgramDue() const
{
    const auto due = presets.getPendingFactoryProgram();

    // A negative pending index means no program is due.
    if (due < 0)
        return std::nullopt;

    juce::String error;
    return ProgramState::blockFor (FactoryPrograms::all()[(size_t) due], error);
}
