/*
 * Keeps the preset list, built from bank folders on disk and from built-in factory programs, and
 * loads its entries into the processor through setStateInformation. It also tracks the current
 * program name and description with an edit mark. Parameter changes and factory selections made
 * off the message thread only set atomics, which a timer started in the constructor picks up on
 * the message thread every 50 ms. textLock guards the name and description, and the listener is
 * called under a MessageManagerLock.
 */
#include "state/PresetHandler.h"

#include "state/UserFiles.h"

namespace
{
    /** How often the message thread looks for edits made on other threads. */
    constexpr int editPollMilliseconds = 50;

    juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToLookFor, const juce::String& pattern)
    {
        // The search is not recursive but follows symlinks. The result is sorted so that the menu
        // order does not depend on the file system.
        auto children = folder.findChildFiles (whatToLookFor, false, pattern, juce::File::FollowSymlinks::yes);
        children.sort();
        return children;
    }
}

PresetsHandler::PresetsHandler (juce::AudioProcessor& processorToLoadInto)
    : processor (processorToLoadInto)
{
    startTimer (editPollMilliseconds);
}

PresetsHandler::~PresetsHandler()
{
    stopTimer();
}

//==============================================================================
void PresetsHandler::populatePresetList (juce::PopupMenu* menu)
{
    presets.clear();

    if (menu != nullptr)
        menu->clear();

    // This runs before the scan, so that banks written now are found as folders.
    const auto unwritten = UserFiles::writeMissingFactoryBanks (FS::factoryPresetLocation);

    // The banks on disk and the factory banks that could not be written there, in one order.
    juce::Array<juce::File> banks = sortedChildren (FS::factoryPresetLocation, juce::File::findDirectories, "*");

    // A bank that could not be written has no folder. Its would-be path still joins the sorted
    // list, and because isDirectory is false below, it is listed from the built-in programs.
    for (const auto& bank : unwritten)
        banks.addIfNotAlreadyThere (FS::factoryPresetLocation.getChildFile (bank));

    banks.sort();

    for (const auto& bank : banks)
    {
        // This is the list index of the bank's first entry. A menu item's ID is its index plus
        // one: for example, entry 2 gets ID 3, so no item has ID 0.
        const auto first = (int) presets.size();

        if (bank.isDirectory())
        {
            for (const auto& file : sortedChildren (bank, juce::File::findFiles, "*.xml"))
                presets.push_back ({ bank.getFileName(), file.getFileName().dropLastCharacters (4), file });
        }
        else
        {
            const auto& programs = FactoryPrograms::all();

            for (size_t i = 0; i < programs.size(); ++i)
                if (programs[i].bank == bank.getFileName())
                    presets.push_back ({ programs[i].bank, programs[i].source.name, {}, (int) i });
        }

        juce::PopupMenu bankMenu;

        for (int j = first; j < (int) presets.size(); ++j)
            bankMenu.addItem (j + 1, presets[(size_t) j].name, true, false);

        if (menu != nullptr)
            menu->addSubMenu (bank.getFileName(), bankMenu, true);
    }
}

bool PresetsHandler::readPreset (int index, juce::MemoryBlock& data) const
{
    // The block is cleared first, so a failed call leaves it empty.
    data.reset();

    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return false;

    const auto& preset = presets[(size_t) index];

    if (preset.factoryProgram >= 0)
    {
        juce::String error;
        // A built-in entry is rebuilt from its source on each read. When that fails, the call
        // returns false and data stays empty.
        const auto state = programStateBlock (FactoryPrograms::all()[(size_t) preset.factoryProgram].source, error);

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
    processor.setStateInformation (data.getData(), (int) data.getSize());

    // Only a complete read moves currentIndex. loadNext and loadPrev set it before calling, so
    // they step past an entry even when it fails.
    if (readCompletely)
        currentIndex = index;
}

void PresetsHandler::loadNext()
{
    if (presets.empty())
        return;

    // The index wraps: with 5 entries, 4 goes to 0.
    currentIndex = (currentIndex + 1) % (int) presets.size();
    loadPreset (currentIndex);
}

void PresetsHandler::loadPrev()
{
    if (presets.empty())
        return;

    const auto count = (int) presets.size();
    // count is added before subtracting so the modulo never sees a negative: with 5 entries, 0
    // goes to 4.
    currentIndex = (currentIndex + count - 1) % count;
    loadPreset (currentIndex);
}

bool PresetsHandler::loadFile (juce::File file)
{
    if (! file.existsAsFile())
        return false;

    juce::MemoryBlock data;
    const auto readCompletely = readPresetFile (file, data);
    // Unlike a missing file, one read only in part is still handed to the processor.
    processor.setStateInformation (data.getData(), (int) data.getSize());
    return readCompletely;
}

//==============================================================================
void PresetsHandler::selectFactoryProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) FactoryPrograms::all().size()))
        return;

    // The index is recorded before loading, so getCurrentFactoryProgram reports the new index at
    // once, even while the load is still pending.
    currentFactoryProgram = index;

    if (juce::MessageManager::existsAndIsCurrentThread())
        loadFactoryProgram (index);
    else
        pendingFactoryProgram = index;
}

void PresetsHandler::loadFactoryProgram (int index)
{
    juce::String error;

    // A program that fails to build is ignored, and its error is dropped.
    if (const auto state = programStateBlock (FactoryPrograms::all()[(size_t) index].source, error))
        processor.setStateInformation (state->getData(), (int) state->getSize());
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
    }

    if (notify)
        updateNameInEditor();
}

void PresetsHandler::setCurrentpresetDescription (juce::String description, bool notify)
{
    {
        const juce::ScopedLock lock (textLock);
        currentPresetDescription = StateBlock::boundedDescription (description);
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
    if (listener == nullptr)
        return;

    // The name is read before the MessageManagerLock is taken, so textLock is never held while
    // waiting for the message thread.
    const auto name = getCurrentPresetName();
    const juce::MessageManagerLock lock;
    listener->presetNameChanged (name);
}

//==============================================================================
void PresetsHandler::parameterChanged (const juce::String&, float)
{
    // On the message thread the mark is applied at once; elsewhere only the atomic flag is set,
    // and the timer applies it.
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

        // An existing mark is left alone, and returning early skips notifying the editor again.
        if (currentPresetName.endsWithChar (editMark))
            return;

        currentPresetName << juce::String::charToString (editMark);
    }

    updateNameInEditor();
}

void PresetsHandler::timerCallback()
{
    // exchange takes the pending index exactly once. A selection made meanwhile stays pending for
    // the next tick.
    if (const auto program = pendingFactoryProgram.exchange (-1); program >= 0)
        loadFactoryProgram (program);

    // This is checked after any pending program load in the same tick.
    if (editedElsewhere.load())
        markEdited();
}
