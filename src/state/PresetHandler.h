#pragma once

#include "state/FS.h"
#include "state/FactoryPrograms.h"
#include "state/StateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** Told the current program name whenever it changes (the menu bar shows it). */
class PresetHandlerListener
{
public:
    virtual void presetNameChanged (const juce::String& name) = 0;

protected:
    ~PresetHandlerListener() = default;
};

/** The list of preset files in the preset folders, stepping through it, loading a file into the
    processor, the factory programs, and the current program's name and description with its "*"
    edit mark.

    The factory banks are written into the preset folders the first time the list is made
    (populatePresetList), one bank at a time and only where that bank's folder is missing. A bank
    that cannot be written is listed from the copy built into the program instead.

    Any parameter change marks the program as edited. On the message thread the mark is applied at
    once. Hosts also automate from other threads, the audio thread among them; there the change is
    only recorded in an atomic flag and the message thread applies the mark shortly after, so that
    no thread but the message thread ever writes the strings or waits for a lock here.
*/
class PresetsHandler final : public juce::AudioProcessorValueTreeState::Listener,
                             private juce::Timer
{
public:
    explicit PresetsHandler (juce::AudioProcessor& processorToLoadInto);
    ~PresetsHandler() override;

    /** One entry of the list: a preset file, or a factory program built into the program. */
    struct Preset
    {
        juce::String bank, name;
        juce::File file;           // empty for a built-in program
        int factoryProgram = -1;   // index into FactoryPrograms::all() for a built-in program

        /** "Bank/Name", as menus and zelmor-render show it. */
        [[nodiscard]] juce::String displayName() const { return bank + "/" + name; }
    };

    /** Writes the factory banks the preset folders lack, rescans them and, when menu is given,
        fills it with one sub-menu per bank; item ID k stands for entry k - 1 of the list. */
    void populatePresetList (juce::PopupMenu* menu);

    void loadPreset (int index);
    void loadNext();
    void loadPrev();

    /** Loads any file into the processor; true when it existed and was read completely. */
    bool loadFile (juce::File file);

    /** Reads a preset file; false when it is missing, cannot be read completely, or is larger
        than any state block the processor accepts (then nothing is read at all). */
    static bool readPresetFile (const juce::File& file, juce::MemoryBlock& data);

    [[nodiscard]] bool any() const noexcept { return ! presets.empty(); }
    [[nodiscard]] const std::vector<Preset>& getPresets() const noexcept { return presets; }
    [[nodiscard]] int getCurrentIndex() const noexcept { return currentIndex; }

    /** The state block of an entry of the list; false when it cannot be read completely (what
        was read is still handed out, as a damaged file is). */
    bool readPreset (int index, juce::MemoryBlock& data) const;

    //==============================================================================
    /** Loads a factory program exactly as the preset menu loads a preset: the program's values,
        name and description, and no edit mark. Hosts call this from any thread, the audio thread
        among them: away from the message thread it only hands the index over, and the message
        thread loads the program shortly after. */
    void selectFactoryProgram (int index);

    /** The factory program last selected (0 before any). */
    [[nodiscard]] int getCurrentFactoryProgram() const noexcept { return currentFactoryProgram.load(); }

    void setLastLocation (juce::File folder)      { lastLocation = std::move (folder); }
    [[nodiscard]] juce::File getLastLocation() const { return lastLocation; }

    /** The program name, with its "*" when a parameter changed since it was set. */
    [[nodiscard]] juce::String getCurrentPresetName() const;
    [[nodiscard]] juce::String getCurrentpresetDescription() const;

    void setCurrentPresetName (juce::String name, bool notify);
    void setCurrentpresetDescription (juce::String description, bool notify);

    void connectEditor (PresetHandlerListener* newListener);
    void disconnectEditor() { listener = nullptr; }
    void updateNameInEditor();

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static inline const juce::String defaultName { "Default program" };
    static inline const juce::String defaultDescription {
        "Current settings are based on the default program. Click here to enter a description." };
    static constexpr juce::juce_wchar editMark = '*';

private:
    void markEdited();
    void loadFactoryProgram (int index);
    void timerCallback() override;

    juce::AudioProcessor& processor;
    PresetHandlerListener* listener = nullptr;
    std::vector<Preset> presets;
    int currentIndex = 0;
    // The name and description are read by hosts that save their session on a thread of their
    // own while the message thread edits them; never touched by the audio thread.
    mutable juce::CriticalSection textLock;
    juce::String currentPresetName { defaultName };
    juce::String currentPresetDescription { defaultDescription };
    juce::File lastLocation { FS::defaultPresetLocation };

    // Set by parameter changes off the message thread; the message thread turns it into the mark.
    std::atomic<bool> editedElsewhere { false };

    // A factory program a host selected off the message thread, waiting to be loaded (-1: none).
    std::atomic<int> pendingFactoryProgram { -1 };
    std::atomic<int> currentFactoryProgram { 0 };

    JUCE_DECLARE_NON_COPYABLE (PresetsHandler)
};
