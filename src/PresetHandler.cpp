/*
 * Keeps a sorted list of preset files from the bank folders, loads them into the processor's
 * state, and tracks the current program name with its edit mark. Indices given to loadPreset,
 * loadNext and loadPrev refer to the list that populatePresetList last built; menu item IDs are
 * that index plus one. A parameter change on the message thread adds the mark at once; on any
 * other thread it only sets an atomic flag, which the 50 ms timer, or the next name read, turns
 * into the mark. The name and description are guarded by textLock, and the listener is called
 * under the message-manager lock.
 */
#include "PresetHandler.h"

namespace
{
    /** How often the message thread looks for edits made on other threads. */
    constexpr int editPollMilliseconds = 50;

    // Sorting fixes the order of banks and files, so the same folder contents give the same
    // indices and menu IDs on every scan.
    juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToLookFor, const juce::String& pattern)
    {
        auto children = folder.findChildFiles (whatToLookFor, false, pattern, juce::File::FollowSymlinks::yes);
        children.sort();
        return children;
    }
}

PresetsHandler::PresetsHandler (juce::AudioProcessor& processorToLoadInto)
    : processor (processorToLoadInto)
{
    // The timer is what applies marks recorded off the message thread; the destructor stops it.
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

    for (const auto& bank : sortedChildren (FS::factoryPresetLocation, juce::File::findDirectories, "*"))
    {
        const auto files = sortedChildren (bank, juce::File::findFiles, "*.xml");
        const auto first = presets.size();
        presets.addArray (files);

        juce::PopupMenu bankMenu;

        for (int j = 0; j < files.size(); ++j)
            bankMenu.addItem (first + j + 1, files[j].getFileName().dropLastCharacters (4), true, false);

        if (menu != nullptr)
            menu->addSubMenu (bank.getFileName(), bankMenu, true);
    }
}

void PresetsHandler::loadPreset (int index)
{
    // An out-of-range index gives an empty File, which fails the check below, so nothing is
    // loaded.
    const auto file = juce::isPositiveAndBelow (index, presets.size()) ? presets[index] : juce::File();

    if (! file.existsAsFile())
        return;

    juce::MemoryBlock data;
    const auto readCompletely = file.loadFileAsData (data);
    // The state is applied even when the read stopped short; only a complete read moves
    // currentIndex.
    processor.setStateInformation (data.getData(), (int) data.getSize());

    if (readCompletely)
        currentIndex = index;
}

void PresetsHandler::loadNext()
{
    if (presets.isEmpty())
        return;

    // Wraps at the end: with 5 presets, index 4 steps to 0.
    currentIndex = (currentIndex + 1) % presets.size();
    loadPreset (currentIndex);
}

void PresetsHandler::loadPrev()
{
    if (presets.isEmpty())
        return;

    // Adding the size first keeps the value non-negative: index 0 with 5 presets gives (0 + 5 - 1)
    // % 5 = 4.
    currentIndex = (currentIndex + presets.size() - 1) % presets.size();
    loadPreset (currentIndex);
}

bool PresetsHandler::loadFile (juce::File file)
{
    if (! file.existsAsFile())
        return false;

    juce::MemoryBlock data;
    const auto readCompletely = file.loadFileAsData (data);
    processor.setStateInformation (data.getData(), (int) data.getSize());
    return readCompletely;
}

juce::String PresetsHandler::displayName (const juce::File& presetFile)
{
    // "Bank/Lead.xml" inside folder "Bank" becomes "Bank/Lead".
    return presetFile.getParentDirectory().getFileName() + "/" + presetFile.getFileName().dropLastCharacters (4);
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
        currentPresetName = std::move (name);
    }

    if (notify)
        updateNameInEditor();
}

void PresetsHandler::setCurrentpresetDescription (juce::String description, bool notify)
{
    {
        const juce::ScopedLock lock (textLock);
        currentPresetDescription = std::move (description);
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

    // Read before taking the message-manager lock, so textLock is not held while waiting for it.
    const auto name = getCurrentPresetName();
    const juce::MessageManagerLock lock;
    listener->presetNameChanged (name);
}

//==============================================================================
void PresetsHandler::parameterChanged (const juce::String&, float)
{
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

        // The name is unchanged, so the early return also skips notifying the listener.
        if (currentPresetName.endsWithChar (editMark))
            return;

        currentPresetName << juce::String::charToString (editMark);
    }

    updateNameInEditor();
}

void PresetsHandler::timerCallback()
{
    // Applies a mark recorded elsewhere within about one poll interval.
    if (editedElsewhere.load())
        markEdited();
}
