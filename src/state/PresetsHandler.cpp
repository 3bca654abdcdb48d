#include "state/PresetsHandler.h"

#include "state/UserFiles.h"

//==============================================================================
PresetsHandler::PresetsHandler (Owner ownerToServe)
    : owner (std::move (ownerToServe))
{
}

void PresetsHandler::takeWhatOtherThreadsLeft()
{
    if (const auto program = pendingFactoryProgram.exchange (-1); program >= 0)
        loadFactoryProgram (program);

    if (editedElsewhere.load())
        markEdited();

    if (nameChangedElsewhere.exchange (false))
        updateNameInEditor();
}

//==============================================================================
juce::StringArray PresetsHandler::writeFactoryBanks()
{
    return UserFiles::writeFactoryBanksOnce (FS::factoryPresetLocation, owner.programState);
}

void PresetsHandler::refreshPresetList()
{
    presets.clear();
    banks.clear();

    const auto product = FS::factoryPresetLocation;
    auto folders = UserFiles::sortedChildren (product, juce::File::findDirectories, "*");

    // Factory banks that are not in the folder are listed from the program, unless they were
    // written there once and the user removed them since.
    const auto servedFromProgram = ! UserFiles::factoryBanksWritten (product);

    if (servedFromProgram)
    {
        for (const auto& bank : FactoryPrograms::banks())
            folders.addIfNotAlreadyThere (product.getChildFile (bank));

        folders.sort();
    }

    for (const auto& bank : folders)
    {
        banks.add (bank.getFileName());

        if (bank.isDirectory())
        {
            for (const auto& file : UserFiles::sortedChildren (bank, juce::File::findFiles, "*" + presetExtension))
                presets.push_back ({ bank.getFileName(), file.getFileName().dropLastCharacters (4), file });

            continue;
        }

        const auto& programs = FactoryPrograms::all();

        for (size_t i = 0; i < programs.size(); ++i)
            if (programs[i].bank == bank.getFileName())
                presets.push_back ({ programs[i].bank, programs[i].source.name, {}, (int) i });
    }
}

bool PresetsHandler::readPreset (int index, juce::MemoryBlock& data) const
{
    data.reset();

    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return false;

    const auto& preset = presets[(size_t) index];

    if (preset.factoryProgram >= 0)
    {
        juce::String error;
        const auto state = owner.programState (FactoryPrograms::all()[(size_t) preset.factoryProgram], error);

        if (state)
            data = *state;

        return state.has_value();
    }

    return readPresetFile (preset.file, data);
}

bool PresetsHandler::readPresetFile (const juce::File& file, juce::MemoryBlock& data)
{
    data.reset();

    // A file far larger than any state block is not read into memory at all.
    return file.existsAsFile() && file.getSize() <= StateBlock::largestFile && file.loadFileAsData (data);
}

void PresetsHandler::loadPreset (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;

    const auto& preset = presets[(size_t) index];

    // A file that vanished since the list was made is skipped; one that cannot be read in full
    // still reaches the processor, which ignores what it cannot use.
    if (preset.factoryProgram < 0 && ! preset.file.existsAsFile())
        return;

    juce::MemoryBlock data;
    const auto readCompletely = readPreset (index, data);
    owner.loadState (data.getData(), (int) data.getSize());

    if (readCompletely)
        currentIndex = index;
}

void PresetsHandler::loadNext()
{
    if (presets.empty())
        return;

    currentIndex = (currentIndex + 1) % (int) presets.size();
    loadPreset (currentIndex);
}

void PresetsHandler::loadPrev()
{
    if (presets.empty())
        return;

    const auto count = (int) presets.size();
    currentIndex = (currentIndex + count - 1) % count;
    loadPreset (currentIndex);
}

bool PresetsHandler::loadFile (juce::File file)
{
    if (! file.existsAsFile())
        return false;

    juce::MemoryBlock data;
    const auto readCompletely = readPresetFile (file, data);
    owner.loadState (data.getData(), (int) data.getSize());
    return readCompletely;
}

//==============================================================================
void PresetsHandler::loadFactoryProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) FactoryPrograms::all().size()))
        return;

    pendingFactoryProgram = -1;
    juce::String error;

    if (const auto state = owner.programState (FactoryPrograms::all()[(size_t) index], error))
        owner.loadState (state->getData(), (int) state->getSize());
}

void PresetsHandler::loadFactoryProgramLater (int index) noexcept
{
    if (juce::isPositiveAndBelow (index, (int) FactoryPrograms::all().size()))
        pendingFactoryProgram = index;
}

int PresetsHandler::getCurrentFactoryProgram() const noexcept
{
    // A program a host asked for is the one it shows, from the moment it asked; an edit on
    // another thread counts at once, as it does for the name.
    if (const auto pending = pendingFactoryProgram.load(); pending >= 0)
        return pending;

    return editedElsewhere.load() ? -1 : currentFactoryProgram.load();
}

void PresetsHandler::programLoaded (const StateBlock::Program& program, int factoryProgram)
{
    pendingFactoryProgram = -1;

    {
        const juce::ScopedLock lock (textLock);

        // Edits recorded before the program belong to the one it replaces.
        editedElsewhere = false;
        currentPresetName = StateBlock::boundedName (program.name);
        currentPresetDescription = StateBlock::boundedDescription (program.description);
        ++revision;
    }

    setFactoryProgram (factoryProgram);
    updateNameInEditor();
}

void PresetsHandler::setFactoryProgram (int index)
{
    if (currentFactoryProgram.exchange (index) == index)
        return;

    ++revision;

    if (owner.programChanged != nullptr)
        owner.programChanged();
}

//==============================================================================
juce::String PresetsHandler::getCurrentPresetName() const
{
    const juce::ScopedLock lock (textLock);

    // An edit made on another thread counts at once, even before the message thread marks it.
    if (editedElsewhere.load() && ! currentPresetName.endsWithChar (editMark))
        return currentPresetName + juce::String::charToString (editMark);

    return currentPresetName;
}

juce::String PresetsHandler::getCurrentpresetDescription() const
{
    const juce::ScopedLock lock (textLock);
    return currentPresetDescription;
}

void PresetsHandler::setCurrentPresetName (juce::String name, bool notify)
{
    {
        const juce::ScopedLock lock (textLock);

        // Edits recorded before the new name belong to the program it replaces.
        editedElsewhere = false;
        currentPresetName = StateBlock::boundedName (name);
        ++revision;
    }

    setFactoryProgram (-1);

    if (notify)
        updateNameInEditor();
}

void PresetsHandler::setCurrentpresetDescription (juce::String description, bool notify)
{
    {
        const juce::ScopedLock lock (textLock);
        currentPresetDescription = StateBlock::boundedDescription (description);
        ++revision;
    }

    if (notify)
        updateNameInEditor();
}

void PresetsHandler::connectEditor (PresetHandlerListener* newListener)
{
    listener = newListener;
    updateNameInEditor();
}

void PresetsHandler::updateNameInEditor()
{
    // Off the message thread the editor hears of it within editPollMilliseconds; taking the
    // message manager's lock here could wait on a message thread that waits on this thread.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        nameChangedElsewhere = true;
        return;
    }

    if (listener != nullptr)
        listener->presetNameChanged (getCurrentPresetName());
}

//==============================================================================
void PresetsHandler::parameterChanged()
{
    if (loadsInProgress.load() > 0)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
        markEdited();
    else
        editedElsewhere = true;
}

void PresetsHandler::markEdited()
{
    {
        const juce::ScopedLock lock (textLock);
        editedElsewhere = false;

        if (currentPresetName.endsWithChar (editMark))
            return;

        currentPresetName << juce::String::charToString (editMark);
        ++revision;
    }

    // An edited factory program is that program no more.
    setFactoryProgram (-1);
    updateNameInEditor();
}

//==============================================================================
bool PresetsHandler::loadChosenFile (const juce::File& file)
{
    setLastLocation (file.getParentDirectory());
    return loadFile (file);
}

juce::String PresetsHandler::programNameFor (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.endsWithIgnoreCase (presetExtension) ? name.dropLastCharacters (presetExtension.length()) : name;
}

bool PresetsHandler::saveToChosenFile (const juce::File& chosen)
{
    setLastLocation (chosen.getParentDirectory());

    const auto file = chosen.getFileName().endsWithIgnoreCase (presetExtension)
                          ? chosen
                          : chosen.getSiblingFile (chosen.getFileName() + presetExtension);
    const auto previousName = getCurrentPresetName();
    const auto newName = programNameFor (file);

    // The state carries the program name, so the new one is set before the state is taken.
    setCurrentPresetName (newName, false);
    juce::MemoryBlock state;
    owner.currentState (state);

    if (! writeFile (file, state))
    {
        setCurrentPresetName (previousName, false);
        return false;
    }

    setCurrentPresetName (newName, true);
    return true;
}

bool PresetsHandler::writeFileSafely (const juce::File& target, const juce::MemoryBlock& data)
{
    return UserFiles::writeComplete (target, data.getData(), data.getSize(), true);
}
