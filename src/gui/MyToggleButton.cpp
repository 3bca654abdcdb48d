#include "gui/MyToggleButton.h"

MyToggleButton::MyToggleButton (const juce::String& name, Icon icon)
    : iconType (icon)
{
    // Named, but with no text beside the switch: the symbol is its caption.
    setName (name);
}
