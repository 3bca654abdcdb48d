#pragma once

#include "dsp/Voicing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** How a parameter's value becomes the setting a unit works with. Kept apart from the processor
    so that every conversion is one named function, used by the audio path, by the tools that
    measure the engine and by the tests.
*/
namespace ParameterConversions
{
    /** Toggles are on strictly above one half (compared in single precision). */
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

    /** The saturation drive, from the knob's decibels. */
    [[nodiscard]] inline double saturationGain (float decibels) noexcept
    {
        return decibelsToGainDouble (Voicing::Controls::saturationDriveFactor * static_cast<double> (decibels));
    }

    /** The power and bias cap knobs' shaped value. */
    [[nodiscard]] inline double capScale (float value) noexcept
    {
        return std::pow (static_cast<double> (value), Voicing::Controls::capShapeExponent);
    }

    /** The entry of a table of choices; an index outside it counts as the last choice. */
    template <typename Value, std::size_t size>
    [[nodiscard]] constexpr Value chosen (const std::array<Value, size>& table, int choice) noexcept
    {
        return choice >= 0 && (std::size_t) choice < size ? table[(std::size_t) choice] : table.back();
    }

    [[nodiscard]] inline double releaseSeconds (int choice) noexcept { return chosen (Voicing::Controls::releaseSeconds, choice); }
    [[nodiscard]] inline double attackSeconds (int choice) noexcept { return chosen (Voicing::Controls::attackSeconds, choice); }
}
