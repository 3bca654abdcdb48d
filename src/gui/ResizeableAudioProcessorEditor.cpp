/*
 * Shows the fixed-size composition in a resizable editor that scales it as a whole. The scale is
 * read from the settings when the editor opens and written back on every resize, and the
 * percentage button brings it back to the base size.
 */
#include "gui/ResizeableAudioProcessorEditor.h"

#include "gui/EditorSettings.h"

#include <cmath>

namespace
{
    constexpr int baseWidth = PluginEditorComposition::width, baseHeight = PluginEditorComposition::height;
}

//==============================================================================
void ResizerLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    const auto width = (float) w, height = (float) h;
    // Each stroke is 7.5 % of the shorter side thick. The loop's t takes 0, 0.3, 0.6 and 0.9, and
    // each line runs from the bottom edge at w * t to one pixel past the right edge at h * t.
    const auto thickness = juce::jmin (width, height) * 0.075f;
    g.setColour (juce::Colours::darkgrey);

    // The full diagonal and three shorter parallel strokes towards the corner.
    for (float t = 0.0f; t < 1.0f; t += 0.3f)
        g.drawLine (width * t, height + 1.0f, width + 1.0f, height * t, thickness);
}

//==============================================================================
ResizeableAudioProcessorEditor::ResizeableAudioProcessorEditor (OrvantiAudioProcessor& p, juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (p), composition (p, state)
{
    addAndMakeVisible (composition);
    addAndMakeVisible (resetSizeButton);

    resetSizeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::darkgrey);
    resetSizeButton.addListener (this);
    resetSizeButton.setTooltip ("Reset plugin window size to 100%");

    setLookAndFeel (&resizerLookAndFeel);

    // The properties must be configured before getCommonSettings is asked for them below.
    EditorSettings::configure (properties);

    if (auto* limits = getConstrainer())
    {
        limits->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);
        limits->setSizeLimits (baseWidth / 2, baseHeight / 2, baseWidth * 2, baseHeight * 2);
    }

    auto ratio = 1.0;

    if (auto* settings = properties.getCommonSettings (true))
        ratio = EditorSettings::storedRatio (*settings);

    setResizable (true, true);
    setSize ((int) (ratio * baseWidth), (int) (ratio * baseHeight));
}

ResizeableAudioProcessorEditor::~ResizeableAudioProcessorEditor()
{
    // Detaches the look and feel before the member that holds it is destroyed, since the component
    // would otherwise still refer to it.
    setLookAndFeel (nullptr);
}

void ResizeableAudioProcessorEditor::resized()
{
    const auto r = (float) getWidth() / (float) baseWidth;

    if (auto* settings = properties.getCommonSettings (true))
        settings->setValue (EditorSettings::sizeRatioKey, (double) r);

    // The composition keeps its base bounds and only its transform scales, so its own layout never
    // changes.
    composition.setTransform (juce::AffineTransform::scale (r));
    composition.setBounds (0, 0, baseWidth, baseHeight);

    resetSizeButton.setButtonText (juce::String (juce::roundToInt (r * 100.0)) + "%");

    const auto w = juce::roundToInt (45.0f * r);
    const auto h = juce::roundToInt (22.0f * r);
    const auto x = getWidth() - w - 20;
    // At r = 2 the button is 90 x 44, sits 20 px from the right edge, and has its top at the
    // height minus 46.
    const auto y = juce::roundToInt (((float) getHeight() - ((float) h - 3.0f * r)) - 4.0f * r);
    resetSizeButton.setBounds (x, y, w, h);
}

void ResizeableAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    // Going back to the base size runs resized, which stores 1.0 and shows "100%".
    if (button == &resetSizeButton)
        setSize (baseWidth, baseHeight);
}
