// Arbitrary command lines for the parser of zelmor-render (one argument a line).
#include "RenderCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // One argument a line, converted as the command converts its command line.
    std::vector<std::string> raw;
    std::string current;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == '\n')
        {
            raw.push_back (current);
            current.clear();
        }
        else if (data[i] != 0) current += (char) data[i];
    }
    raw.push_back (current);

    juce::String error;
    const auto args = argumentsFromUtf8 (raw, error);
    if (! args)
        return 0;

    const auto parsed = parseRenderCommandLine (*args);

    // A usable parse names its files, with no empty name, and keeps the numbers in range.
    const auto& options = parsed.options;

    if (parsed.error.isEmpty() && ! options.showHelp && ! options.listParameters && ! options.listPresets)
    {
        const auto batch = options.outputDir.isNotEmpty();

        if (options.inputs.isEmpty() || options.inputs.contains ({})
            || (! batch && ! options.printLatency && (options.output.isEmpty() || options.inputs.size() != 1))
            || (options.format.isNotEmpty() && (! batch || ! renderFormats.contains (options.format)))
            || options.blockSize < 1 || options.blockSize > 65536
            || options.jobs < 0 || options.jobs > maxRenderJobs)
            __builtin_trap();
    }

    return 0;
}
