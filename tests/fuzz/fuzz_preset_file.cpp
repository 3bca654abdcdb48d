// Arbitrary bytes as a preset file, loaded through the preset handler.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto file = juce::File::createTempFile (".xml");
    file.replaceWithData (data, size);

    auto& processor = fuzz::processor();
    processor.presetsHandler.loadFile (file);

    for (auto* parameter : processor.getParameters())
        if (! (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f))
            __builtin_trap();

    return 0;
}
