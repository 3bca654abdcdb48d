#include "RenderCommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
    /** A whole, finite number or nothing; "12abc" and "" are not numbers. */
    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return std::nullopt;

        const auto utf8 = trimmed.toStdString();
        char* end = nullptr;
        errno = 0;
        const auto value = std::strtod (utf8.c_str(), &end);

        if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    std::optional<int> parseInteger (const juce::String& text)
    {
        const auto number = parseNumber (text);

        if (! number || *number != std::floor (*number) || std::abs (*number) > 1.0e9)
            return std::nullopt;

        return static_cast<int> (*number);
    }

    juce::String formatNumber (float value)
    {
        return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }
}

ParsedCommandLine parseRenderCommandLine (const juce::StringArray& args)
{
    ParsedCommandLine result;
    auto& options = result.options;
    juce::StringArray positional;

    auto fail = [&result] (const juce::String& message)
    {
        result.error = message;
        return result;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        auto takeValue = [&] (juce::String& value) -> bool
        {
            if (i + 1 >= args.size())
                return false;

            value = args[++i];
            return true;
        };

        if (arg == "--set")
        {
            juce::String assignment;

            if (! takeValue (assignment))
                return fail ("--set needs ID=VALUE");

            const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto value = assignment.fromFirstOccurrenceOf ("=", false, false).trim();

            if (! assignment.contains ("=") || id.isEmpty() || value.isEmpty())
                return fail ("--set needs ID=VALUE, got '" + assignment + "'");

            options.settings.emplace_back (id, value);
        }
        else if (arg == "--preset")
        {
            if (! takeValue (options.preset) || options.preset.isEmpty())
                return fail ("--preset needs a file");
        }
        else if (arg == "--block-size")
        {
            juce::String text;

            if (! takeValue (text))
                return fail ("--block-size needs a number");

            const auto size = parseInteger (text);

            if (! size || *size < 1 || *size > 65536)
                return fail ("--block-size must be a whole number from 1 to 65536, got '" + text + "'");

            options.blockSize = *size;
        }
        else if (arg == "--raw")            options.raw = true;
        else if (arg == "--float")          options.floatOutput = true;
        else if (arg == "--quiet")          options.quiet = true;
        else if (arg == "--print-latency")  options.printLatency = true;
        else if (arg == "--list-params")    options.listParameters = true;
        else if (arg == "--help" || arg == "-h") options.showHelp = true;
        else if (arg.startsWith ("-") && arg != "-")
            return fail ("unknown option '" + arg + "'");
        else
            positional.add (arg);
    }

    if (options.showHelp || options.listParameters)
        return result;

    const auto needed = options.printLatency ? 1 : 2;

    if (positional.size() < needed)
        return fail (options.printLatency ? "missing INPUT" : "missing INPUT or OUTPUT");

    if (positional.size() > 2 || (options.printLatency && positional.size() > 1))
        return fail ("unexpected argument '" + positional[needed] + "'");

    options.input = positional[0];

    if (! options.printLatency)
        options.output = positional[1];

    return result;
}

juce::String renderUsage()
{
    return "usage: zelmor-render [options] INPUT OUTPUT\n"
           "\n"
           "Runs Zelmor over an audio file (WAV, AIFF or FLAC, mono or stereo). OUTPUT has the\n"
           "input's sample rate and channels, in the format its extension names (.wav, .aif/.aiff,\n"
           ".flac), 24-bit unless --float is given.\n"
           "\n"
           "  --set ID=VALUE     set a parameter in its own units (dB, Hz, 0..1; switches 0 or 1;\n"
           "                     choices by index or name, e.g. attak=Limiter); repeatable\n"
           "  --preset FILE      load a saved state before the --set values\n"
           "  --block-size N     process N frames at a time (default 512)\n"
           "  --raw              do not compensate the latency (output starts delayed)\n"
           "  --float            write 32-bit float WAV\n"
           "  --print-latency    print the latency in samples at INPUT's rate and exit\n"
           "  --list-params      print the parameters (ID, name, range, default) and exit\n"
           "  --quiet            print nothing but errors\n"
           "\n"
           "Exit status: 0 done, 1 usage error, 2 unreadable input, unwritable output or unusable preset.\n";
}

std::optional<float> parseParameterValue (const juce::RangedAudioParameter& parameter,
                                          const juce::String& text, juce::String& error)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        auto index = choice->choices.indexOf (text.trim(), true);

        if (index < 0)
            if (const auto number = parseInteger (text))
                index = juce::isPositiveAndBelow (*number, choice->choices.size()) ? *number : -1;

        if (index < 0)
        {
            error = "'" + text + "' is not a choice of " + parameter.paramID + " (" + choice->choices.joinIntoString ("|")
                  + ", or 0 to " + juce::String (choice->choices.size() - 1) + ")";
            return std::nullopt;
        }

        return parameter.convertTo0to1 (static_cast<float> (index));
    }

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        const auto lower = text.trim().toLowerCase();

        if (lower == "1" || lower == "on" || lower == "true")   return 1.0f;
        if (lower == "0" || lower == "off" || lower == "false") return 0.0f;

        error = "'" + text + "' is not a value of switch " + parameter.paramID + " (0 or 1)";
        return std::nullopt;
    }

    const auto& range = parameter.getNormalisableRange();
    const auto number = parseNumber (text);

    if (! number || *number < range.start || *number > range.end)
    {
        error = "'" + text + "' is outside the range of " + parameter.paramID + " ("
              + formatNumber (range.start) + " to " + formatNumber (range.end) + ")";
        return std::nullopt;
    }

    return parameter.convertTo0to1 (static_cast<float> (*number));
}

juce::String describeParameter (const juce::RangedAudioParameter& parameter)
{
    juce::String range;
    const auto defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());
    juce::String defaultText;

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        range = choice->choices.joinIntoString ("|");
        defaultText = choice->choices[juce::roundToInt (defaultValue)];
    }
    else if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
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

    return parameter.paramID + "\t" + parameter.getName (256) + "\t" + range + "\t" + defaultText;
}
