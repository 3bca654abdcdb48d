#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace test
{
    using Signal = std::vector<std::vector<float>>; // [channel][sample]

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

    /** Everything engaged: transformer on, drive, soft clipping, compression, low cut and shelves. */
    inline void engageEverything (OrvantiAudioProcessor& processor)
    {
        setParameter (processor, Parameters::nameTrans, 1.0f);
        setParameter (processor, Parameters::nameSat, 12.0f);
        setParameter (processor, Parameters::nameSoft, 1.0f);
        setParameter (processor, Parameters::nameCAmt, 1.0f);
        setParameter (processor, Parameters::nameCThres, -24.0f);
        setParameter (processor, Parameters::nameHpf, 80.0f);
        setParameter (processor, Parameters::nameAir, 6.0f);
        setParameter (processor, Parameters::nameLift, 6.0f);
    }

    inline Signal sine (int numChannels, int numSamples, double frequency, double sampleRate, float amplitude)
    {
        Signal signal ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

        for (auto& channel : signal)
            for (int i = 0; i < numSamples; ++i)
                channel[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

        return signal;
    }

    inline Signal noise (int numChannels, int numSamples, float amplitude, juce::int64 seed = 1)
    {
        juce::Random random (seed);
        Signal signal ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

        for (auto& channel : signal)
            for (auto& sample : channel)
                sample = amplitude * (2.0f * random.nextFloat() - 1.0f);

        return signal;
    }

    /** Runs a whole signal through the processor in blocks of the given size. */
    inline Signal process (juce::AudioProcessor& processor, const Signal& input, int blockSize)
    {
        const auto numChannels = (int) input.size();
        const auto numSamples = (int) input[0].size();
        Signal output = input;
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < numSamples; start += blockSize)
        {
            const auto n = juce::jmin (blockSize, numSamples - start);
            buffer.setSize (numChannels, n, false, false, true);

            for (int c = 0; c < numChannels; ++c)
                buffer.copyFrom (c, 0, input[(size_t) c].data() + start, n);

            processor.processBlock (buffer, midi);

            for (int c = 0; c < numChannels; ++c)
                std::copy_n (buffer.getReadPointer (c), n, output[(size_t) c].begin() + start);
        }

        return output;
    }

    inline float peak (const std::vector<float>& samples, size_t from = 0)
    {
        float result = 0.0f;

        for (size_t i = from; i < samples.size(); ++i)
            result = std::max (result, std::abs (samples[i]));

        return result;
    }

    inline bool allFinite (const Signal& signal)
    {
        for (auto& channel : signal)
            for (auto sample : channel)
                if (! std::isfinite (sample))
                    return false;

        return true;
    }

    /** Magnitude response of a biquad coefficient set at one frequency. */
    inline double magnitudeAt (const juce::dsp::IIR::Coefficients<double>& coefficients, double frequency, double sampleRate)
    {
        return coefficients.getMagnitudeForFrequency (frequency, sampleRate);
    }
}
