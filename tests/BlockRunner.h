#pragma once

// What the real-time and stress tests share: a host's audio thread feeding a processor blocks of
// noise, with every heap operation inside processBlock counted.

#include "AllocationCounter.h"
#include "TestProcessor.h"

namespace test
{
    class BlockRunner
    {
    public:
        BlockRunner (int numChannels, int capacity, juce::int64 seed)
            : buffer (numChannels, capacity), random (seed) {}

        /** Fills numSamples with noise within +-amplitude and processes them; true when the
            output is finite. The block's input stays in input() until the next run. */
        bool run (juce::AudioProcessor& processor, int numSamples, float amplitude = 1.0f)
        {
            buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
            input.setSize (buffer.getNumChannels(), numSamples, false, false, true);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

            input.makeCopyOf (buffer, true);

            {
#if ZELMOR_COUNTS_ALLOCATIONS
                CountHeapOperations counting;
#endif
                processor.processBlock (buffer, midi);
            }

            heapOperations += takeHeapOperations();
            return allFinite (buffer);
        }

        /** Heap operations inside processBlock so far (always 0 where they are not counted). */
        long heapOperations = 0;
        juce::AudioBuffer<float> buffer, input;
        juce::MidiBuffer midi;
        juce::Random random;
    };
}
