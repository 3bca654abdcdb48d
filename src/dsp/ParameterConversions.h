#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** How a parameter's value becomes the setting a unit works with. Kept apart from the processor
    so that every conversion is one named function, used by the audio path, by the tools that
    measure the engine and by the tests.
*/
namespace ParameterConversions
{
    /** Switches are on strictly above one half (compared in single precision). */
    [[nodiscard]] inline bool isOn (float value) noexcept
    {
        return value > 0.5f;
    }

    /** A choice parameter's value rounded to the nearest index. */
    [[nodiscard]] inline int choiceIndex (float value) noexcept
    {
        return juce::roundToInt (static_cast<double> (value));
    }

    /** 10^(dB / 20) computed in single precision (0 at or below -100 dB), then widened. */
    [[nodiscard]] inline double decibelsToGainSingle (float decibels) noexcept
    {
        return static_cast<double> (juce::Decibels::decibelsToGain (decibels));
    }

    /** 10^(dB / 20) computed in double precision (0 at or below -100 dB). */
    [[nodiscard]] inline double decibelsToGainDouble (double decibels) noexcept
    {
        return juce::Decibels::decibelsToGain (decibels);
    }

    /** The saturation drive: the knob's decibels count twice, so 20 dB gives a gain of 100. */
    [[nodiscard]] inline double saturationGain (float decibels) noexcept
    {
        return decibelsToGainDouble (2.0 * static_cast<double> (decibels));
    }

    /** Power and bias cap knobs are shaped by a power of 1.75. */
    [[nodiscard]] inline double capScale (float value) noexcept
    {
        return std::pow (static_cast<double> (value), 1.75);
    }

    /** Release time for "Slow", "Medium" and "Fast" (any other index counts as "Fast"). */
    [[nodiscard]] inline double releaseSeconds (int choice) noexcept
    {
        switch (choice)
        {
            case 0:  return 0.8;
            case 1:  return 0.25;
            default: return 0.05;
        }
    }

    /** Attack time for "Slow", "Fast" and "Limiter" (any other index counts as "Limiter"). */
    [[nodiscard]] inline double attackSeconds (int choice) noexcept
    {
        switch (choice)
        {
            case 0:  return 0.035;
            case 1:  return 0.005;
            default: return 0.0003;
        }
    }
}
