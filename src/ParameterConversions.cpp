/*
 * Turns raw parameter values into the numbers the DSP units take: switch and choice decoding,
 * decibel-to-gain conversion in single or double precision, a doubled-decibel saturation drive, a
 * 1.75 power curve for the cap knobs, and fixed attack and release times picked by index. Each
 * function stands alone and keeps no state.
 */
#include "ParameterConversions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace ParameterConversions
{
    bool isOn (float value) noexcept
    {
        // A value of exactly 0.5 counts as off.
        return value > 0.5f;
    }

    int choiceIndex (float value) noexcept
    {
        return juce::roundToInt (static_cast<double> (value));
    }

    double decibelsToGainSingle (float decibels) noexcept
    {
        return static_cast<double> (juce::Decibels::decibelsToGain (decibels));
    }

    double decibelsToGainDouble (double decibels) noexcept
    {
        return juce::Decibels::decibelsToGain (decibels);
    }

    double saturationGain (float decibels) noexcept
    {
        // Doubling the decibels squares the gain: 10 dB becomes 20 dB, a gain of 10 rather than
        // about 3.16.
        return decibelsToGainDouble (2.0 * static_cast<double> (decibels));
    }

    double capScale (float value) noexcept
    {
        // A knob at 0.5 gives about 0.297, so the lower half of the travel changes little.
        return std::pow (static_cast<double> (value), 1.75);
    }

    double releaseSeconds (int choice) noexcept
    {
        switch (choice)
        {
            case 0:  return 0.8;
            case 1:  return 0.25;
            default: return 0.05;
        }
    }

    double attackSeconds (int choice) noexcept
    {
        switch (choice)
        {
            case 0:  return 0.035;
            case 1:  return 0.005;
            default: return 0.0003;
        }
    }
}
