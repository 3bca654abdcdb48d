#pragma once

#include "state/FS.h"
#include "state/FactoryPrograms.h"
#include "state/StateBlock.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** Told the current program name whenever it changes (the menu bar shows it). */
class PresetHandlerListener
{
public:
    virtual void presetNameChanged (const juce::String& name) = 0;

protected:
    ~PresetHandlerListener() = default;
};

/** The list of preset files in the preset folders, stepping through it, loading a preset or a
    factory program into the processor, and the current program: its name and description, the
    "*" edit mark, and which factory program it is, if any.

    The handler knows the processor only through what it hands in (Owner): how to load a state
    block, the state block of a factory program, and whom to tell when the program changes.

    Any parameter change marks the program as edited. On the message thread the mark is applied at
    once. Hosts also automate and select programs from other threads, the audio thread among
    them; there the change is only recorded in an atomic, and the owner has the message thread
    take it up (takeWhatOtherThreadsLeft) every editPollMilliseconds, so that no thread but the
    message thread ever writes the strings or waits for a lock here. The editor is told of a new
    name on the message thread alone: a host's thread never waits for it.
*/
class PresetsHandler final
{
public:
    /** What the handler needs from the processor it serves. */
    struct Owner
    {
        /** Loads a state block into the processor (its setStateInformation). */
        std::function<void (const void* data, int sizeInBytes)> loadState;

        /** The state block of a factory program. */
        FactoryPrograms::StateOf programState;

        /** The processor's state block as it stands (its getStateInformation). */
        std::function<void (juce::MemoryBlock&)> currentState;

        /** Called when the current program changes (another program, or an edit): hosts show
            which program is current. */
        std::function<void()> programChanged;
    };

    explicit PresetsHandler (Owner ownerToServe);

    /** One entry of the list: a preset file, or a factory program built into the program. */
    struct Preset
    {
        juce::String bank, name;
        juce::File file; // empty for a built-in program
        int factoryProgram = -1; // index into FactoryPrograms::all() for a built-in program

        /** "Bank/Name", as menus and zelmor-render show it. */
        [[nodiscard]] juce::String displayName() const { return FactoryPrograms::displayName (bank, name); }
    };

    /** Rescans the preset folders, writing nothing: every bank folder there (hidden folders are
        not banks) with its preset files, and each factory bank that is not there and that was
        never written for this version (UserFiles::factoryBanksWritten), from the program itself.
        A bank the user deleted after it was written stays deleted. */
    void refreshPresetList();

    /** Writes the factory banks into the preset folders, once per version (see UserFiles):
        the editor does, the first time it lists the presets. Returns the banks it could not
        write. Message thread only. */
    juce::StringArray writeFactoryBanks();

    [[nodiscard]] bool any() const noexcept { return ! presets.empty(); }
    [[nodiscard]] const std::vector<Preset>& getPresets() const noexcept { return presets; }
    /** The banks of the list, in order, empty ones among them. */
    [[nodiscard]] const juce::StringArray& getBanks() const noexcept { return banks; }
    [[nodiscard]] int getCurrentIndex() const noexcept { return currentIndex; }

    void loadPreset (int index);
    void loadNext();
    void loadPrev();

    /** Loads any file into the processor; true when it existed and was read completely. */
    bool loadFile (juce::File file);

    /** Loads a file the user chose, and remembers its folder for the next choice. */
    bool loadChosenFile (const juce::File& file);

    /** Saves the current settings where the user chose: the program takes exactly the name the
        user typed, and the file always ends in presetExtension. On failure nothing changes: the
        program keeps its name and an existing file stays as it was. */
    bool saveToChosenFile (const juce::File& chosen);

    /** The program name a preset file gives: its name without presetExtension. */
    [[nodiscard]] static juce::String programNameFor (const juce::File& file);

    /** How a preset file is written (tests replace it to see a failing disk). */
    std::function<bool (const juce::File&, const juce::MemoryBlock&)> writeFile = writeFileSafely;

    /** Writes beside the target first; the old file is replaced only by a complete new one. */
    static bool writeFileSafely (const juce::File& target, const juce::MemoryBlock& data);

    static inline const juce::String presetExtension { ".xml" };

    /** Reads a preset file; false when it is missing, cannot be read completely, or is larger
        than any state block (then nothing is read at all). */
    static bool readPresetFile (const juce::File& file, juce::MemoryBlock& data);

    /** The state block of an entry of the list; false when it cannot be read completely (what
        was read is still handed out, as a damaged file is). */
    bool readPreset (int index, juce::MemoryBlock& data) const;

    //==============================================================================
    /** Loads a factory program exactly as the preset menu loads it: its values, name and
        description, no edit mark. Any thread but the audio thread. */
    void loadFactoryProgram (int index);

    /** The same, for a host that selects a program from its audio thread: the index is only
        handed over, and the message thread loads it. A program loaded or a state restored
        meanwhile cancels it. */
    void loadFactoryProgramLater (int index) noexcept;

    /** The factory program the settings are (loaded, or waiting to be, and not edited since),
        or -1 when they are none. */
    [[nodiscard]] int getCurrentFactoryProgram() const noexcept;

    /** A factory program handed over to be loaded, not loaded yet, or -1. */
    [[nodiscard]] int getPendingFactoryProgram() const noexcept { return pendingFactoryProgram.load(); }

    /** A program that a processor has just loaded from a state block, as the block names it:
        its name, description and the factory program it is (-1: none). Cancels a program waiting
        to be loaded, and tells the editor and the host. */
    void programLoaded (const StateBlock::Program& program, int factoryProgram);

    //==============================================================================
    void setLastLocation (juce::File folder) { lastLocation = std::move (folder); }
    [[nodiscard]] juce::File getLastLocation() const { return lastLocation; }

    /** Counts every change of the program: its name (an edit mark included), its description,
        the factory program it is. Any thread. */
    [[nodiscard]] juce::uint32 getRevision() const noexcept { return revision.load(); }

    /** The program name, with its "*" when a parameter changed since it was set. */
    [[nodiscard]] juce::String getCurrentPresetName() const;
    [[nodiscard]] juce::String getCurrentpresetDescription() const;

    /** A name of the user's (a reset, a randomised or a saved program): no factory program. */
    void setCurrentPresetName (juce::String name, bool notify);
    void setCurrentpresetDescription (juce::String description, bool notify);

    void connectEditor (PresetHandlerListener* newListener);
    void disconnectEditor() { listener = nullptr; }
    void updateNameInEditor();

    /** Called for every parameter change, on whichever thread made it. */
    void parameterChanged();

    /** While it lives, parameter changes are a program being loaded, not edits. */
    class ScopedLoad
    {
    public:
        explicit ScopedLoad (PresetsHandler& h) : handler (h) { ++handler.loadsInProgress; }
        ~ScopedLoad() { --handler.loadsInProgress; }

    private:
        PresetsHandler& handler;
        JUCE_DECLARE_NON_COPYABLE (ScopedLoad)
    };

    /** Applies, on the message thread, what other threads left: an edit mark, a program to load. */
    void takeWhatOtherThreadsLeft();

    static inline const juce::String defaultName { "Default program" };
    static inline const juce::String defaultDescription {
        "Current settings are based on the default program. Click here to enter a description."
    };
    static constexpr juce::juce_wchar editMark = '*';

    /** How often the owner has the message thread take what other threads left. */
    static constexpr int editPollMilliseconds = 50;

private:
    void markEdited();
    void setFactoryProgram (int index);

    Owner owner;
    PresetHandlerListener* listener = nullptr;
    std::vector<Preset> presets;
    juce::StringArray banks;
    int currentIndex = 0;
    // The name and description are read by hosts that save their session on a thread of their
    // own while the message thread edits them; never touched by the audio thread.
    mutable juce::CriticalSection textLock;
    juce::String currentPresetName { defaultName };
    juce::String currentPresetDescription { defaultDescription };
    juce::File lastLocation { FS::defaultPresetLocation };

    // Set by parameter changes off the message thread; the message thread turns it into the mark.
    std::atomic<bool> editedElsewhere { false };
    // Set when the name changed off the message thread; the message thread tells the editor.
    std::atomic<bool> nameChangedElsewhere { false };
    std::atomic<int> loadsInProgress { 0 };

    // A factory program a host selected from its audio thread, waiting to be loaded (-1: none),
    // and the one the settings are (-1: none).
    std::atomic<int> pendingFactoryProgram { -1 };
    std::atomic<int> currentFactoryProgram { -1 };
    std::atomic<juce::uint32> revision { 0 };

    JUCE_DECLARE_NON_COPYABLE (PresetsHandler)
};
