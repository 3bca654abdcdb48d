#pragma once

#include "plugin/PluginProcessor.h"

/** What the benchmarks that run the whole processor set up alike. */
namespace bench
{
    inline juce::AudioProcessor::BusesLayout stereoLayout()
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        return layout;
    }

    /** Stereo in and out, prepared for the rate and blocks of up to block frames. */
    inline void prepareStereo (OrvantiAudioProcessor& processor, double rate, int block)
    {
        processor.setBusesLayout (stereoLayout());
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    /** Two channels of white noise at half of full scale, the same at every run. */
    inline juce::AudioBuffer<float> noise (int length)
    {
        juce::AudioBuffer<float> buffer (2, length);
        juce::Random random (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
        return buffer;
    }
}
