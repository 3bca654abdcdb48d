#pragma once

#include "FS.h"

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
    processor, and the current program's name and description with its "*" edit mark.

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

    /** Rescans the preset folders and, when menu is given, fills it with one sub-menu per bank;
        item ID k stands for entry k - 1 of the list. */
    void populatePresetList (juce::PopupMenu* menu);

    void loadPreset (int index);
    void loadNext();
    void loadPrev();

    /** Loads any file into the processor; true when it existed and was read completely. */
    bool loadFile (juce::File file);

    [[nodiscard]] bool any() const noexcept { return ! presets.isEmpty(); }
    [[nodiscard]] const juce::Array<juce::File>& getPresets() const noexcept { return presets; }
    [[nodiscard]] int getCurrentIndex() const noexcept { return currentIndex; }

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

    /** "Bank/Name" of a listed preset file, as menus and zelmor-render show it. */
    [[nodiscard]] static juce::String displayName (const juce::File& presetFile);

    static inline const juce::String defaultName { "Default program" };
    static inline const juce::String defaultDescription {
        "Current settings are based on the default program. Click here to enter a description." };
    static constexpr juce::juce_wchar editMark = '*';

private:
    void markEdited();
    void timerCallback() override;

    juce::AudioProcessor& processor;
    PresetHandlerListener* listener = nullptr;
    juce::Array<juce::File> presets;
    int currentIndex = 0;
    // The name and description are read by hosts that save their session on a thread of their
    // own while the message thread edits them; never touched by the audio thread.
    mutable juce::CriticalSection textLock;
    juce::String currentPresetName { defaultName };
    juce::String currentPresetDescription { defaultDescription };
    juce::File lastLocation { FS::defaultPresetLocation };

    // Set by parameter changes off the message thread; the message thread turns it into the mark.
    std::atomic<bool> editedElsewhere { false };

    JUCE_DECLARE_NON_COPYABLE (PresetsHandler)
};
