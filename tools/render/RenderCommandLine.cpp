/*
 * Parses zelmor-render's arguments into RenderOptions in two stages. The first is one
 * left-to-right pass that consumes each option and its value and collects every other argument as
 * a positional name. The second checks how the options combine and whether the mode has the right
 * number of positional names. Any problem ends parsing at once, and the message comes back in
 * ParsedCommandLine::error. argumentsFromUtf8 comes first: it builds the StringArray this parser
 * takes, but only when every raw argument is strict UTF-8. renderUsage holds the help text, with
 * the default block size spliced in so that the text and the default agree.
 */
#include "RenderCommandLine.h"

#include "state/StrictUtf8.h"

ParsedCommandLine parseRenderCommandLine (const juce::StringArray& args)
{
    ParsedCommandLine result;
    auto& options = result.options;
    juce::StringArray positional;

    // Records the message and returns a copy of result, so each `return fail (...)` ends parsing,
    // leaving the options only as far as they had been filled.
    auto fail = [&result] (const juce::String& message) {
        result.error = message;
        return result;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Advances i past the value it takes, so the loop's own ++i moves on to the argument after
        // it; false when the option is the last argument.
        auto takeValue = [&] (juce::String& value) -> bool {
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

            // Splits at the first '=' only, so "a=b=c" gives ID "a" and value "b=c", and trimming
            // turns " thr = -6 " into "thr" and "-6".
            const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto value = assignment.fromFirstOccurrenceOf ("=", false, false).trim();

            if (! assignment.contains ("=") || id.isEmpty() || value.isEmpty())
                return fail ("--set needs ID=VALUE, got '" + assignment + "'");

            // Settings keep their command-line order, and a repeated ID is kept twice rather than
            // merged.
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

            // A size must parse as a whole number and lie in 1..65536; "0", "512.5" or "lots" each
            // end parsing with the message below.
            const auto size = ParameterText::parseInteger (text);

            if (! size || *size < 1 || *size > 65536)
                return fail ("--block-size must be a whole number from 1 to 65536, got '" + text + "'");

            options.blockSize = *size;
        }
        else if (arg == "--output-dir")
        {
            if (! takeValue (options.outputDir) || options.outputDir.isEmpty())
                return fail ("--output-dir needs a folder");
        }
        else if (arg == "--format")
        {
            if (! takeValue (options.format))
                return fail ("--format needs wav, flac or aiff");

            // Lowercased before the check, so "WAV" passes and is stored as "wav".
            options.format = options.format.toLowerCase();

            if (! renderFormats.contains (options.format))
                return fail ("--format must be wav, flac or aiff, got '" + options.format + "'");
        }
        else if (arg == "--jobs" || arg.startsWith ("-j"))
        {
            // -j N, --jobs N, or -jN as make takes it
            juce::String text = arg == "--jobs" ? juce::String() : arg.substring (2);

            // For "-j4" the text is already "4"; for "-j" or "--jobs" it is empty and the next
            // argument is taken. Any other argument starting with -j, such as "-jx", reaches the
            // number check and fails there rather than being reported as an unknown option.
            if (text.isEmpty() && ! takeValue (text))
                return fail (arg + " needs a number");

            const auto jobs = ParameterText::parseInteger (text);

            if (! jobs || *jobs < 1 || *jobs > maxRenderJobs)
                return fail ("--jobs must be a whole number from 1 to " + juce::String (maxRenderJobs) + ", got '" + text + "'");

            options.jobs = *jobs;
        }
        // clang-format off
        else if (arg == "--raw")            options.raw = true;
        else if (arg == "--float")          options.floatOutput = true;
        else if (arg == "--quiet")          options.quiet = true;
        else if (arg == "--json")           options.json = true;
        else if (arg == "--match-loudness") options.matchLoudness = true;
        else if (arg == "--print-latency")  options.printLatency = true;
        else if (arg == "--list-params")    options.listParameters = true;
        else if (arg == "--list-presets")   options.listPresets = true;
        else if (arg == "--help" || arg == "-h") options.showHelp = true;
        // clang-format on
        else if (arg.startsWith ("-") && arg != "-")
            return fail ("unknown option '" + arg + "'");
        else
            positional.add (arg);
    }

    // Help and the listings return before the positional checks, so they need no INPUT or OUTPUT.
    if (options.showHelp || options.listParameters || options.listPresets)
        return result;

    // Batch mode is chosen only by a non-empty --output-dir; --format and --jobs never turn it on.
    const auto batch = options.outputDir.isNotEmpty();

    if (options.format.isNotEmpty() && ! batch)
        return fail ("--format goes with --output-dir (a single OUTPUT's extension names its format)");

    if (options.printLatency && batch)
        return fail ("--print-latency takes one INPUT and no --output-dir");

    // --print-latency and batch take only inputs: --print-latency exactly one, batch any number of
    // at least one.
    if (options.printLatency || batch)
    {
        if (positional.isEmpty())
            return fail ("missing INPUT");

        if (options.printLatency && positional.size() > 1)
            return fail ("unexpected argument '" + positional[1] + "'");

        options.inputs = positional;
    }
    else
    {
        // Without --output-dir exactly two names are needed: the first is the input and the second
        // is the output.
        if (positional.size() < 2)
            return fail ("missing INPUT or OUTPUT");

        if (positional.size() > 2)
            return fail ("unexpected argument '" + positional[2] + "' (several inputs go with --output-dir)");

        options.inputs.add (positional[0]);
        options.output = positional[1];
    }

    // An empty name would quietly stand for the current folder.
    if (options.inputs.contains ({}) || (! options.printLatency && ! batch && options.output.isEmpty()))
        return fail ("INPUT and OUTPUT must not be empty");

    return result;
}

std::optional<juce::StringArray> argumentsFromUtf8 (const std::vector<std::string>& raw, juce::String& error)
{
    juce::StringArray args;

    for (size_t i = 0; i < raw.size(); ++i)
    {
        // The first argument that fails stops the whole conversion; error counts from 1, so raw[0]
        // is reported as argument 1.
        if (! isStrictUtf8 (raw[i].data(), raw[i].size()))
        {
            error = "argument " + juce::String ((int) i + 1) + " is not valid UTF-8";
            return std::nullopt;
        }

        // The byte count comes from the std::string, so the length does not depend on a
        // terminating zero.
        args.add (juce::String::fromUTF8 (raw[i].c_str(), (int) raw[i].size()));
    }

    return args;
}

juce::String renderUsage()
{
    // clang-format off
    return "usage: zelmor-render [options] INPUT OUTPUT\n"
           "       zelmor-render [options] --output-dir DIR INPUT...\n"
           "\n"
           "Runs Zelmor over audio files (WAV, AIFF or FLAC, mono or stereo). The output has the\n"
           "input's sample rate and channels, in the format OUTPUT's extension names (.wav,\n"
           ".aif/.aiff, .flac), 24-bit unless --float is given. With --output-dir, every INPUT is\n"
           "rendered with the same settings into DIR under its own file name.\n"
           "\n"
           "  --set ID=VALUE       set a parameter in its own units (dB, Hz, 0..1; toggles 0 or 1;\n"
           "                       choices by index or name, e.g. attak=Limiter); repeatable\n"
           "  --preset PRESET      load a preset file, or a program as --list-presets names it\n"
           "                       (e.g. \"Factory/Warm Glue\"), before the --set values\n"
           "  --output-dir DIR     render each INPUT into DIR, keeping its file name (DIR is made\n"
           "                       if missing; an existing file there is replaced)\n"
           "  --format FORMAT      with --output-dir: write wav, flac or aiff (default: each\n"
           "                       input's own format)\n"
           "  -j, --jobs N         render N files at once (default: one per core)\n"
           "  --match-loudness     scale each output so that its integrated loudness equals the\n"
           "                       input's (EBU R 128)\n"
           "  --json               print one JSON object per file instead of the summary\n"
           "  --block-size N       process N frames at a time (default " + juce::String (defaultBlockSize) + ")\n"
           "  --raw                do not compensate the latency (output starts delayed)\n"
           "  --float              write 32-bit float WAV\n"
           "  --print-latency      print the latency in samples at INPUT's rate and exit\n"
           "  --list-params        print the parameters (ID, name, range, default) and exit\n"
           "  --list-presets       print the programs as Bank/Name and exit\n"
           "  --quiet              print nothing but errors (and --json's objects)\n"
           "  -h, --help           print this help and exit\n"
           "\n"
           "Each file's summary gives its peak, the deepest gain reduction, the input's and the\n"
           "output's integrated loudness (LUFS), the output's loudness range (LU) and true peak\n"
           "(dBTP). A file that fails is named on standard error and the others go on.\n"
           "\n"
           "Exit status: 0 done, 1 usage error (nothing rendered), 2 a file could not be read or\n"
           "written or the preset is unusable.\n";
    // clang-format on
}
