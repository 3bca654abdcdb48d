#pragma once

// A processor as a host makes and drives it: the plugin layer's helpers.

#include "EngagedSettings.h"
#include "TestSignals.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace test
{
    inline std::unique_ptr<OrvantiAudioProcessor> makeProcessor (int numChannels = 2)
    {
        auto processor = std::make_unique<OrvantiAudioProcessor>();
        const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (processor->setBusesLayout (layout));
        return processor;
    }

    inline std::unique_ptr<OrvantiAudioProcessor> makePrepared (double sampleRate, int blockSize, int numChannels = 2)
    {
        auto processor = makeProcessor (numChannels);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        return processor;
    }

    /** Sets a parameter in its own units, the way a host or the editor does. */
    inline void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
    {
        auto& tree = dynamic_cast<OrvantiAudioProcessor&> (processor).valueTreeState;
        auto* parameter = tree.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    inline float getParameter (OrvantiAudioProcessor& processor, const juce::String& id)
    {
        return processor.valueTreeState.getRawParameterValue (id)->load();
    }

    /** Runs a whole signal through the processor in blocks whose sizes follow blockSizes, over
        and over: one size, or a host that changes its block size as it goes. */
    inline Signal process (juce::AudioProcessor& processor, const Signal& input, const std::vector<int>& blockSizes)
    {
        const auto numChannels = (int) input.size();
        const auto numSamples = (int) input[0].size();
        Signal output = input;
        juce::AudioBuffer<float> buffer (numChannels, *std::max_element (blockSizes.begin(), blockSizes.end()));
        juce::MidiBuffer midi;

        for (int start = 0, block = 0; start < numSamples; ++block)
        {
            const auto n = juce::jmin (blockSizes[(size_t) block % blockSizes.size()], numSamples - start);
            buffer.setSize (numChannels, n, false, false, true);

            for (int c = 0; c < numChannels; ++c)
                buffer.copyFrom (c, 0, input[(size_t) c].data() + start, n);

            processor.processBlock (buffer, midi);

            for (int c = 0; c < numChannels; ++c)
                std::copy_n (buffer.getReadPointer (c), n, output[(size_t) c].begin() + start);

            start += n;
        }

        return output;
    }

    inline Signal process (juce::AudioProcessor& processor, const Signal& input, int blockSize)
    {
        return process (processor, input, std::vector<int> { blockSize });
    }
}
