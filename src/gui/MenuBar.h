#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The menu bar's keys: transparent, with a faint white veil while pressed; and the preset menu:
    black with a faint white highlight. */
class MenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MenuLookAndFeel();
    ~MenuLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    static inline const juce::Colour veil { 0x3fffffff };
};

//==============================================================================
/** The strip across the top of the editor: undo and redo, the program's name, the preset menu,
    previous and next, loading and saving a preset file, and the user manual. The keys are
    transparent buttons over embedded vector artwork.

    The dialogs and the menu are modal; what is done with their result is in the public
    operations below, so that it can be used (and tested) without them.
*/
class MenuBar : public juce::Component,
                public PresetHandlerListener,
                public juce::Button::Listener
{
public:
    MenuBar (OrvantiAudioProcessor& processor, juce::AudioProcessorValueTreeState& valueTreeState);
    ~MenuBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void buttonClicked (juce::Button* button) override;
    void presetNameChanged (const juce::String& newName) override;

    /** Rebuilds the preset menu from the preset folders (writing the factory banks there, once per
        version), with "Randomize" and "Default" at its end. */
    void populateMenu();

    /** Acts on the preset menu's result: -1 randomise, -2 defaults, n > 0 preset n - 1, 0 nothing. */
    void handlePresetMenuResult (int result);

    [[nodiscard]] const juce::PopupMenu& getPresetMenu() const noexcept { return presetMenu; }
    [[nodiscard]] juce::String getDisplayedName() const { return presetNameLabel->getText(); }

    static constexpr int randomizeItem = -1, defaultItem = -2;

private:
    OrvantiAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& valueTreeState;
    MenuLookAndFeel menuLookAndFeel;
    juce::PopupMenu presetMenu;

    std::unique_ptr<juce::TextButton> undoButton, redoButton;
    std::unique_ptr<juce::Label> presetNameLabel;
    std::unique_ptr<juce::TextButton> previousButton, nextButton, loadButton, saveButton, helpButton, presetsButton;
    std::unique_ptr<juce::Drawable> undoRedoArt, presetArt, frameArt;

    JUCE_DECLARE_NON_COPYABLE (MenuBar)
};
