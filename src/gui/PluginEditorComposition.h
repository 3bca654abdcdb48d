#pragma once

#include "gui/MenuBar.h"
#include "gui/PluginGUI.h"

//==============================================================================
/** The unscaled 980 x 295 content: the menu bar, the control panel, and a one-line strip that
    shows the program's description (editable in place) or, while the mouse rests on a control,
    that control's tooltip. The strip is the only place tooltips appear.
*/
class PluginEditorComposition : public juce::Component,
                                private juce::Timer
{
public:
    PluginEditorComposition (OrvantiAudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~PluginEditorComposition() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    /** The tooltip of a component that has one and is not blocked by a modal component. */
    juce::String getTipFor (juce::Component& c);

    /** One tick of the strip, for the component now under the mouse (may be null). */
    void updateStrip (juce::Component* underMouse);

    [[nodiscard]] juce::TextEditor& getDescriptionEditor() noexcept { return descriptionEditor; }
    [[nodiscard]] MenuBar& getMenuBar() noexcept { return menuBar; }
    [[nodiscard]] PluginGUI& getPanel() noexcept { return panel; }

    static constexpr int width = 980, height = 295, menuBarHeight = 30;
    static constexpr int maxDescriptionLength = 1000;
    static inline const juce::Colour tipColour { 0x60ffffff }, descriptionColour { 0x90ffffff };

private:
    void timerCallback() override;

    OrvantiAudioProcessor& processor;
    MenuBar menuBar;
    PluginGUI panel;
    juce::TextEditor descriptionEditor;
    juce::Component* lastComponentUnderMouse = nullptr;
    juce::String lastTip;

    JUCE_DECLARE_NON_COPYABLE (PluginEditorComposition)
};
