// Arbitrary command lines for the parser of zelmor-render (one argument a line).
#include "RenderCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::StringArray args;
    args.addTokens (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size), "\n", {});

    const auto parsed = parseRenderCommandLine (args);

    // A usable parse names its files and keeps the block size in range.
    if (parsed.error.isEmpty() && ! parsed.options.showHelp && ! parsed.options.listParameters && ! parsed.options.listPresets)
        if (parsed.options.input.isEmpty() || parsed.options.blockSize < 1 || parsed.options.blockSize > 65536)
            __builtin_trap();

    return 0;
}
