#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colours the panel, its controls and its meters share, named once. */
namespace Palette
{
    inline const juce::Colour black = juce::Colours::black;
    inline const juce::Colour white = juce::Colours::white;

    /** Metal faces: lit top, darker band, and the grey of rims and outlines. */
    inline const juce::Colour light { 0xffededed };
    inline const juce::Colour mid { 0xff5d5d5d };
    inline const juce::Colour rim { 0xff7f7f7f };

    /** The panel itself. */
    inline const juce::Colour panel { 0xff9f0f11 };
    inline const juce::Colour eqBand { 0x1a000000 };
    inline const juce::Colour paintedText { 0xffebebeb };
    inline const juce::Colour labelText { 0x6cf7db5c };

    /** The meters' LEDs and captions. */
    inline const juce::Colour ledCaption { 0xffd1d1d1 };
    inline const juce::Colour ledGreen { 0xff00aa00 };
    inline const juce::Colour ledOrange = juce::Colours::orange;
    inline const juce::Colour ledRed = juce::Colours::red;
}
