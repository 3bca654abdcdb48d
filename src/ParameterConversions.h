#pragma once

/** How a parameter's value becomes the setting a unit works with. Kept apart from the processor
    so that every conversion is one named function, used by the audio path and checked by tests.
*/
namespace ParameterConversions
{
    /** Switches are on strictly above one half (compared in single precision). */
    [[nodiscard]] bool isOn (float value) noexcept;

    /** A choice parameter's value rounded to the nearest index. */
    [[nodiscard]] int choiceIndex (float value) noexcept;

    /** 10^(dB / 20) computed in single precision (0 at or below -100 dB), then widened. */
    [[nodiscard]] double decibelsToGainSingle (float decibels) noexcept;

    /** 10^(dB / 20) computed in double precision (0 at or below -100 dB). */
    [[nodiscard]] double decibelsToGainDouble (double decibels) noexcept;

    /** The saturation drive: the knob's decibels count twice, so 20 dB gives a gain of 100. */
    [[nodiscard]] double saturationGain (float decibels) noexcept;

    /** Power and bias cap knobs are shaped by a power of 1.75. */
    [[nodiscard]] double capScale (float value) noexcept;

    /** Release time for "Slow", "Medium" and "Fast" (any other index counts as "Fast"). */
    [[nodiscard]] double releaseSeconds (int choice) noexcept;

    /** Attack time for "Slow", "Fast" and "Limiter" (any other index counts as "Limiter"). */
    [[nodiscard]] double attackSeconds (int choice) noexcept;
}
