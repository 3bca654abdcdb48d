#pragma once

#include "gui/PluginEditorComposition.h"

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
