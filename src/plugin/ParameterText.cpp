/*
 * Turns typed text into a parameter's normalised value, and a parameter into one line of text.
 * parseValue picks a path by the parameter's kind: choices match a name or an index, toggles match
 * a few fixed words, and numbers go through parseNumber and must lie in the parameter's range. Any
 * text it rejects returns nothing and leaves a one-line reason in error.
 */
#include "plugin/ParameterText.h"

#include <charconv>
#include <cmath>

namespace
{
    juce::String formatNumber (float value)
    {
        // Three decimals, then trailing zeros and the dot go: 18.5 gives "18.500", then "18.5"; 20
        // gives "20.000", then "20.", then "20".
        return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    /** A parameter with named steps (a toggle has them too, but is read as on or off). */
    bool isChoice (const juce::RangedAudioParameter& parameter)
    {
        // A toggle is also discrete with value strings, so it is ruled out here and read by the
        // toggle branch instead.
        return ! parameter.isBoolean() && parameter.isDiscrete() && ! parameter.getAllValueStrings().isEmpty();
    }
}

namespace ParameterText
{
    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return std::nullopt;

        // std::from_chars reads numbers the same whatever the process's locale: a host that set
        // one with a decimal comma must not turn "2.5" into 2, or into an error. It takes no
        // leading '+', which people do type, so one is allowed before the number itself.
        const auto utf8 = trimmed.toStdString();
        const auto* first = utf8.data() + (utf8.front() == '+' ? 1 : 0);
        const auto* last = utf8.data() + utf8.size();

        // Rejects a lone "+" and a second sign after a skipped '+', as in "+-2" or "++2". A plain
        // leading '-' is read by from_chars itself.
        if (first == last || (first != utf8.data() && (*first == '-' || *first == '+')))
            return std::nullopt;

        double value = 0.0;
        const auto [end, error] = std::from_chars (first, last, value);

        // end != last rejects trailing text ("12abc"); isfinite rejects the infinities and NaN
        // that from_chars can read.
        if (error != std::errc() || end != last || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    std::optional<int> parseInteger (const juce::String& text)
    {
        const auto number = parseNumber (text);

        // "3.0" passes as 3 and "2.5" is refused; the 1e9 bound keeps the cast to int in range.
        if (! number || *number != std::floor (*number) || std::abs (*number) > 1.0e9)
            return std::nullopt;

        return static_cast<int> (*number);
    }

    std::optional<float> parseValue (const juce::RangedAudioParameter& parameter,
                                     const juce::String& text, juce::String& error)
    {
        if (isChoice (parameter))
        {
            const auto choices = parameter.getAllValueStrings();
            // A name is matched without regard to case, so "fast" finds "Fast". Only if no name
            // matches is the text tried as an index, which must be below the number of choices.
            auto index = choices.indexOf (text.trim(), true);

            if (index < 0)
                if (const auto number = parseInteger (text))
                    index = juce::isPositiveAndBelow (*number, choices.size()) ? *number : -1;

            if (index < 0)
            {
                error = "'" + text + "' is not a choice of " + parameter.paramID + " (" + choices.joinIntoString ("|")
                        + ", or 0 to " + juce::String (choices.size() - 1) + ")";
                return std::nullopt;
            }

            // The index goes through the parameter's own range: of three choices, index 2 maps to
            // 1.0.
            return parameter.convertTo0to1 (static_cast<float> (index));
        }

        if (parameter.isBoolean())
        {
            const auto lower = text.trim().toLowerCase();

            if (lower == "1" || lower == "on" || lower == "true") return 1.0f;
            if (lower == "0" || lower == "off" || lower == "false") return 0.0f;

            error = "'" + text + "' is not a value of toggle " + parameter.paramID + " (0 or 1)";
            return std::nullopt;
        }

        const auto& range = parameter.getNormalisableRange();
        const auto number = parseNumber (text);

        // The range is checked in the parameter's units, before normalising; a missing number and
        // an out-of-range one get different messages.
        if (! number || *number < range.start || *number > range.end)
        {
            error = "'" + text + "' is " + (number ? "outside the range" : "not a number") + " of " + parameter.paramID
                    + " (" + formatNumber (range.start) + " to " + formatNumber (range.end) + ")";
            return std::nullopt;
        }

        return parameter.convertTo0to1 (static_cast<float> (*number));
    }

    juce::String describe (const juce::RangedAudioParameter& parameter)
    {
        juce::String range;
        // The default is held normalised, so it is turned back into units; a choice's default is
        // rounded to its index below.
        const auto defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());
        juce::String defaultText;

        if (isChoice (parameter))
        {
            const auto choices = parameter.getAllValueStrings();
            range = choices.joinIntoString ("|");
            defaultText = choices[juce::roundToInt (defaultValue)];
        }
        else if (parameter.isBoolean())
        {
            range = "0|1";
            defaultText = defaultValue > 0.5f ? "1" : "0";
        }
        else
        {
            const auto& r = parameter.getNormalisableRange();
            range = formatNumber (r.start) + ".." + formatNumber (r.end);
            defaultText = formatNumber (defaultValue);
        }

        // Tab separated, for example "tun", "Transformer tuning (Hz)", "10..80", "18.5".
        return parameter.paramID + "\t" + parameter.getName (256) + "\t" + range + "\t" + defaultText;
    }
}
