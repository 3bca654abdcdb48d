#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A push switch carrying the symbol it shows. */
class MyToggleButton : public juce::ToggleButton
{
public:
    enum class Icon
    {
        none,
        transformer,
        bypassText
    };

    MyToggleButton (const juce::String& name, Icon icon);

    const Icon iconType;
};
