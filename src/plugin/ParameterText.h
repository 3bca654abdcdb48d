#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Parameter values written as text, the way people type them in a command line or a program
    source: numbers in the parameter's own units, toggles as 0/1 or off/on, choices by index or name.
*/
namespace ParameterText
{
    /** A whole, finite number, or nothing ("12abc" and "" are not numbers). */
    [[nodiscard]] std::optional<double> parseNumber (const juce::String& text);

    /** A whole number without a fraction, or nothing. */
    [[nodiscard]] std::optional<int> parseInteger (const juce::String& text);

    /** The parameter's normalised value for the text, or nothing with a one-line reason in error
        when the text is not a value of that parameter (out of range, not a choice, ...). */
    [[nodiscard]] std::optional<float> parseValue (const juce::RangedAudioParameter& parameter,
                                                   const juce::String& text, juce::String& error);

    /** One line: ID, name, range, default (tab separated). */
    [[nodiscard]] juce::String describe (const juce::RangedAudioParameter& parameter);
}
