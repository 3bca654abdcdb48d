// Arbitrary command lines for the parser of zelmor-render (one argument a line).
#include "RenderCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // One argument a line, converted as the command converts its command line.
    std::vector<std::string> raw;
    std::string current;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == '\n') { raw.push_back (current); current.clear(); }
        else if (data[i] != 0) current += (char) data[i];
    }
    raw.push_back (current);

    juce::String error;
    const auto args = argumentsFromUtf8 (raw, error);
    if (! args)
        return 0;

    const auto parsed = parseRenderCommandLine (*args);

    // A usable parse names its files and keeps the block size in range.
    if (parsed.error.isEmpty() && ! parsed.options.showHelp && ! parsed.options.listParameters && ! parsed.options.listPresets)
        if (parsed.options.input.isEmpty() || parsed.options.blockSize < 1 || parsed.options.blockSize > 65536)
            __builtin_trap();

    return 0;
}
