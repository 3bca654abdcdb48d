#pragma once

#include "gui/MenuBar.h"
#include "gui/PluginGUI.h"

//==============================================================================
/** The resize corner as four grey diagonal strokes, and buttons with no background at all. */
class ResizerLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ResizerLookAndFeel() = default;
    ~ResizerLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;
};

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

//==============================================================================
/** The editor: one 980 x 295 design shown at 50 % to 200 % with a locked aspect ratio, the
    scale remembered as "sizeRatio" in a small settings file (EditorSettings), and a button
    showing the scale in percent that returns to 100 % when clicked.
*/
class ResizeableAudioProcessorEditor : public juce::AudioProcessorEditor,
                                       public juce::Button::Listener
{
public:
    ResizeableAudioProcessorEditor (OrvantiAudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~ResizeableAudioProcessorEditor() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    [[nodiscard]] PluginEditorComposition& getComposition() noexcept { return composition; }
    [[nodiscard]] juce::TextButton& getResetSizeButton() noexcept { return resetSizeButton; }
    [[nodiscard]] juce::ApplicationProperties& getProperties() noexcept { return properties; }

private:
    PluginEditorComposition composition;
    juce::ApplicationProperties properties;
    juce::TextButton resetSizeButton;
    ResizerLookAndFeel resizerLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (ResizeableAudioProcessorEditor)
};
