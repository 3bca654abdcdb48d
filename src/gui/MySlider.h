#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The knob: a drag hides the pointer and is not stopped by the screen edges; on release the
    pointer shows again where the drag began. */
class MySlider : public juce::Slider
{
public:
    explicit MySlider (const juce::String& name);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** Screen position of the main mouse source at construction and at every press. */
    juce::Point<float> lastMousePosition;
};
