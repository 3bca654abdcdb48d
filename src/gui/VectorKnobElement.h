#pragma once

#include <juce_graphics/juce_graphics.h>

/** The outline of a knob's grip: a closed polygon around the origin whose radius rises and falls
    with the angle, showing evenly spaced dents (a fluted knob edge). Unit coordinates (radius
    about 1); the caller scales, rotates and places it.

        R(theta) = radiusScale + dentThickness * (tanh (dentShape * sin (numberOfDents * theta + dentOffset) + dentAsimmetry) - 1)

    The outline is rebuilt lazily, on the first getPath() after a setting changed.
*/
class VectorKnobElement
{
public:
    VectorKnobElement() = default;

    void setResolution (int newResolution);

    /** Sets "radiusScale", "numberOfDents", "dentOffset", "dentShape", "dentThickness" or
        "dentAsimmetry", the name matched ignoring case; other names change nothing. */
    void setGeometryProperty (juce::String name, float value);

    /** The outline of the current settings (rebuilt first when they changed). */
    juce::Path getPath();

    void updatePath();

    /** Width in pixels with which the look and feel strokes the outline. */
    float strokeThickness = 1.0f;

private:
    juce::Path path;
    int resolution = 70;
    float radiusScale = 1.12f;
    float numberOfDents = 7.0f;
    float dentOffset = 0.0f;
    float dentShape = 0.7f;
    float dentThickness = 0.16f;
    float dentAsimmetry = -1.0f;
    bool needsUpdate = true;
};
