#pragma once

#include "gui/Palette.h"

/** Small drawing steps the look and feel and the meters share. */
namespace Drawing
{
    /** A linear gradient from top to bottom of an area, both points on its left edge. */
    inline juce::ColourGradient topToBottom (juce::Colour top, juce::Colour bottom, juce::Rectangle<float> area)
    {
        return { top, area.getX(), area.getY(), bottom, area.getX(), area.getBottom(), false };
    }

    inline juce::Rectangle<float> circleAround (float cx, float cy, float diameter)
    {
        return { cx - diameter / 2.0f, cy - diameter / 2.0f, diameter, diameter };
    }

    inline void fillCircle (juce::Graphics& g, juce::Rectangle<float> circle, const juce::ColourGradient& gradient)
    {
        g.setGradientFill (gradient);
        g.fillEllipse (circle);
    }

    inline void fillCircle (juce::Graphics& g, juce::Rectangle<float> circle, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillEllipse (circle);
    }

    /** A 1 px rim shaded from top to bottom. */
    inline void strokeCircle (juce::Graphics& g, juce::Rectangle<float> circle, juce::Colour top, juce::Colour bottom)
    {
        g.setGradientFill (topToBottom (top, bottom, circle));
        g.drawEllipse (circle, 1.0f);
    }

    /** The light face with a darker band across its middle, lit from above. */
    inline juce::ColourGradient metalFace (juce::Rectangle<float> circle, juce::Colour bottom)
    {
        auto gradient = topToBottom (Palette::light, bottom, circle);
        gradient.addColour (0.5, Palette::mid);
        return gradient;
    }
}
