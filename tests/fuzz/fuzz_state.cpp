// Arbitrary bytes as a state block, as a host hands them over from a damaged project.
#include "FuzzSupport.h"

#include "state/StateBlock.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzz::processor();
    processor.setStateInformation (data, (int) size);

    // Whatever was taken in must come out as a block the plugin reads again.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    if (StateBlock::read (state.getData(), (int) state.getSize()) == nullptr)
        __builtin_trap();

    return 0;
}
