#pragma once

#include "gui/Meter.h"
#include "gui/MyLookAndFeel.h"
#include "gui/MySlider.h"
#include "gui/MyToggleButton.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The control panel: a 980 x 240 hardware-style face with one control per parameter, the two
    meters, the product name and the maker's line. Every position is fixed in these coordinates;
    the editor scales the whole panel. Each gesture on a control is one undo step.

    The controls come from the parameter table: a number is a knob, a choice a lever, and a toggle
    a lever or, when its place on the panel gives it a symbol, a push switch.
*/
class PluginGUI : public juce::Component,
                  private juce::Timer
{
public:
    PluginGUI (OrvantiAudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~PluginGUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    /** Value bubble while dragging, and the unit after the value when there is one. */
    void setupSlider (MySlider& slider, juce::String suffix);

    /** Shows the knobs' value bubbles inside area (an ancestor of the panel, with room around
        the knobs at its edges) instead of inside the panel itself. */
    void showValueBubblesIn (juce::Component& area);

    /** The control of a parameter. */
    [[nodiscard]] juce::Component& controlFor (Parameters::Slot slot) const noexcept;

    static constexpr int width = 980, height = 240;

private:
    void timerCallback() override;

    /** A parameter's control and the attachment binding it, which goes first on destruction
        because it observes the control. */
    struct Control
    {
        std::unique_ptr<juce::Component> component;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachment;
    };

    [[nodiscard]] Control makeControl (Parameters::Slot slot, juce::AudioProcessorValueTreeState& state);

    OrvantiAudioProcessor& processor;
    MyLookAndFeel myLookAndFeel;

    std::unique_ptr<juce::Label> productLabel;
    std::array<Control, Parameters::numParameters> controls; // indexed by slot
    std::unique_ptr<Meter> grMeter, outMeter;
    std::unique_ptr<juce::Label> versionLabel;

    JUCE_DECLARE_NON_COPYABLE (PluginGUI)
};
