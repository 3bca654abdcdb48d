#pragma once

// The editor's tests: a display, and the mouse.

#include <juce_gui_basics/juce_gui_basics.h>

namespace test
{
    /** Whether an X display is there (the tests that put windows on screen run under xvfb-run). */
    inline bool haveDisplay()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    /** A left-button press (or release) at a position in a component, from the main mouse. */
    inline juce::MouseEvent pressAt (juce::Component& component, juce::Point<float> position)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
                 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, 1, false };
    }
}
