#include "RenderCommandLine.h"

#include "state/StrictUtf8.h"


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

            const auto size = ParameterText::parseInteger (text);

            if (! size || *size < 1 || *size > 65536)
                return fail ("--block-size must be a whole number from 1 to 65536, got '" + text + "'");

            options.blockSize = *size;
        }
        else if (arg == "--raw")            options.raw = true;
        else if (arg == "--float")          options.floatOutput = true;
        else if (arg == "--quiet")          options.quiet = true;
        else if (arg == "--print-latency")  options.printLatency = true;
        else if (arg == "--list-params")    options.listParameters = true;
        else if (arg == "--list-presets")   options.listPresets = true;
        else if (arg == "--help" || arg == "-h") options.showHelp = true;
        else if (arg.startsWith ("-") && arg != "-")
            return fail ("unknown option '" + arg + "'");
        else
            positional.add (arg);
    }

    if (options.showHelp || options.listParameters || options.listPresets)
        return result;

    const auto needed = options.printLatency ? 1 : 2;

    if (positional.size() < needed)
        return fail (options.printLatency ? "missing INPUT" : "missing INPUT or OUTPUT");

    if (positional.size() > 2 || (options.printLatency && positional.size() > 1))
        return fail ("unexpected argument '" + positional[needed] + "'");

    options.input = positional[0];

    if (! options.printLatency)
        options.output = positional[1];

    // An empty name would quietly stand for the current folder.
    if (options.input.isEmpty() || (! options.printLatency && options.output.isEmpty()))
        return fail ("INPUT and OUTPUT must not be empty");

    return result;
}

std::optional<juce::StringArray> argumentsFromUtf8 (const std::vector<std::string>& raw, juce::String& error)
{
    juce::StringArray args;

    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (! isStrictUtf8 (raw[i].data(), raw[i].size()))
        {
            error = "argument " + juce::String ((int) i + 1) + " is not valid UTF-8";
            return std::nullopt;
        }

        args.add (juce::String::fromUTF8 (raw[i].c_str(), (int) raw[i].size()));
    }

    return args;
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
           "  --preset PRESET    load a preset file, or a program as --list-presets names it\n"
           "                     (e.g. \"Factory/Warm Glue\"), before the --set values\n"
           "  --block-size N     process N frames at a time (default 512)\n"
           "  --raw              do not compensate the latency (output starts delayed)\n"
           "  --float            write 32-bit float WAV\n"
           "  --print-latency    print the latency in samples at INPUT's rate and exit\n"
           "  --list-params      print the parameters (ID, name, range, default) and exit\n"
           "  --list-presets     print the installed programs as Bank/Name and exit\n"
           "  --quiet            print nothing but errors\n"
           "\n"
           "Exit status: 0 done, 1 usage error, 2 unreadable input, unwritable output or unusable preset.\n";
}
