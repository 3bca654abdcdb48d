#include "gui/MySlider.h"

MySlider::MySlider (const juce::String& name)
    : juce::Slider (name)
{
    setSliderSnapsToMousePosition (false);
    lastMousePosition = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    setMouseDragSensitivity (1000);
}

void MySlider::mouseDown (const juce::MouseEvent& e)
{
    juce::Slider::mouseDown (e);

    // JUCE 7 gives the value bubble a drop shadow that no look-and-feel hook takes off, so it
    // is taken off here, as soon as the press has made the bubble.
    if (auto* bubble = dynamic_cast<juce::BubbleComponent*> (getCurrentPopupDisplay()))
        bubble->setComponentEffect (nullptr);

    e.source.enableUnboundedMouseMovement (true, false);
    lastMousePosition = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    setMouseCursor (juce::MouseCursor::NoCursor);
}

void MySlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    e.source.enableUnboundedMouseMovement (false, false);

    // The pointer comes back where the drag began, so a knob can be turned again and again.
    if (isRotary())
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (lastMousePosition);

    setMouseCursor (juce::MouseCursor::NormalCursor);
}
