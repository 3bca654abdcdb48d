#pragma once

#include "gui/VectorKnobElement.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The control panel's hardware look: knobs in three sizes, lever switches, push switches and
    the value bubble. Everything else is LookAndFeel_V4's. */
class MyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MyLookAndFeel();
    ~MyLookAndFeel() override = default;

    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;

    enum class KnobClass
    {
        small,
        medium,
        large
    };

    /** Small up to 49 px, medium from 50 to 89 px, large from 90 px (the area's smaller side). */
    [[nodiscard]] static KnobClass knobClassFor (int width, int height) noexcept;

    /** Grip outlines of the large and the medium knobs. */
    VectorKnobElement largeKnobOutline, mediumKnobOutline;

private:
    void drawSmallKnob (juce::Graphics&, int x, int y, int width, int height, float angle);
    void drawFlutedKnob (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                         float rotaryStartAngle, float rotaryEndAngle, bool large);
};
