/*
 * Builds a knob grip's closed outline from named geometry settings. Every setter marks the outline
 * stale, and getPath rebuilds it through updatePath only then.
 */
#include "gui/VectorKnobElement.h"

#include <cmath>

void VectorKnobElement::setResolution (int newResolution)
{
    resolution = newResolution;
    needsUpdate = true;
}

void VectorKnobElement::setGeometryProperty (juce::String name, float value)
{
    const std::pair<const char*, float*> properties[] = {
        { "radiusScale", &radiusScale },
        { "numberOfDents", &numberOfDents },
        { "dentOffset", &dentOffset },
        { "dentShape", &dentShape },
        { "dentThickness", &dentThickness },
        { "dentAsimmetry", &dentAsimmetry },
    };

    for (auto& [propertyName, member] : properties)
    {
        if (name.equalsIgnoreCase (propertyName))
        {
            *member = value;
            break;
        }
    }

    // An unknown name matches nothing but still marks the outline stale, which costs only a
    // rebuild.
    needsUpdate = true;
}

juce::Path VectorKnobElement::getPath()
{
    if (needsUpdate)
        updatePath();

    return path;
}

void VectorKnobElement::updatePath()
{
    constexpr float twoPi = 6.2831855f;

    path.clear();

    // The points sit evenly around the circle, 2π / resolution apart. closeSubPath joins the last
    // point to the first, so no point repeats.
    for (int j = 0; j < resolution; ++j)
    {
        // The mix of single and double precision keeps the outline identical on every build.
        const float theta = (static_cast<float> (j) / static_cast<float> (resolution)) * twoPi;
        const auto s = static_cast<float> (std::sin (static_cast<double> (numberOfDents * theta + dentOffset)));
        const auto t = std::tanh (static_cast<double> (dentShape * s + dentAsimmetry));
        const auto d = static_cast<float> (static_cast<double> (dentThickness) * (t - 1.0));
        // With the defaults, s = 1 gives tanh(-0.3) ≈ -0.29 and a radius of about 0.91, while s =
        // -1 gives tanh(-1.7) ≈ -0.94 and a radius of about 0.81. Because tanh stays below 1, a
        // positive dentThickness keeps the radius under radiusScale.
        const float radius = d + radiusScale;

        const auto px = static_cast<float> (radius * std::cos (static_cast<double> (theta)));
        const auto py = static_cast<float> (radius * std::sin (static_cast<double> (theta)));

        if (j == 0)
            path.startNewSubPath (px, py);
        else
            path.lineTo (px, py);
    }

    path.closeSubPath();
    needsUpdate = false;
}
