/*
 * Adds tuned harmonic paths to a signal. processSamples doubles and low-passes a copy of the
 * input. For each path it band-filters that copy, bends it with shape, applies a smoothed gain and
 * adds the result to the buffer, and the output high-pass runs last. tuning and impedance take
 * effect through updateFilters; while the tuning glides, processBlock redesigns and processes one
 * sample at a time. prepare must come first, since it sizes the scratch buffers that bound the
 * block length.
 */
#include "Transformer.h"

#include <cmath>

// The straightforward form of this unit, kept to check the optimised one against.
namespace reference
{

    namespace
    {
        using namespace Voicing::Transformer;
        using Voicing::rampSeconds;

        /** A view of the first numChannels channels of a buffer; referencing never allocates. */
        juce::AudioBuffer<double> channelsOf (juce::AudioBuffer<double>& buffer, int numChannels, int numSamples) noexcept
        {
            // This refers to the existing channel pointers; callers pass at most two channels,
            // which is what the scratch buffers hold.
            return { buffer.getArrayOfWritePointers(), numChannels, numSamples };
        }
    }

    double Transformer::pathLevelDecibels (int path, double impedanceValue) noexcept
    {
        const auto& p = paths[(size_t) path];
        return p.levelSlope * impedanceValue - p.levelOffset + levelLift;
    }

    double Transformer::shape (int path, double x) noexcept
    {
        const auto& p = paths[(size_t) path];
        const auto scaled = p.scale * x;

        // std::pow keeps the sign of a negative base for the odd integer orders.
        const auto power = p.order == 2 ? scaled * scaled : std::pow (scaled, static_cast<double> (p.order));
        // For order 2, scale 2 and x = 0.5, scaled is 1 and power is 1, so the result is -1 / 2 /
        // 2 = -0.25; order 2 never gives a positive value.
        return -power / static_cast<double> (p.order) / p.scale;
    }

    void Transformer::prepare (double sampleRate, int samplesPerBlock)
    {
        outputHighPass.prepare (sampleRate);

        lowBandBuffer.setSize (2, samplesPerBlock);
        lowBandBuffer.clear();

        for (auto& buffer : harmonicBuffers)
        {
            buffer.setSize (2, samplesPerBlock);
            buffer.clear();
        }

        for (auto& filter : bandFilters)
            filter.prepare (sampleRate);

        for (auto& gain : harmonicGains)
            gain.reset (sampleRate, rampSeconds);

        tuningGlide.reset (sampleRate, rampSeconds);
        // Setting current and target together starts at the tuning without a glide.
        tuningGlide.setCurrentAndTargetValue (tuning);

        inputLowPass.sampleRate = sampleRate;
        inputLowPass.filters.reset();
        inputLowPass.filters.setDesign (juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (sampleRate, inputLowPass.cutoff));
        // The cutoff is clamped below Nyquist before the final design.
        inputLowPass.cutoff = clampBelowNyquist (inputLowPassCutoff, sampleRate);
        inputLowPass.filters.setDesign (juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (sampleRate, inputLowPass.cutoff));

        updateFilters();
    }

    void Transformer::releaseBuffers()
    {
        lowBandBuffer.setSize (0, 0);

        for (auto& buffer : harmonicBuffers)
            buffer.setSize (0, 0);
    }

    void Transformer::updateFilters() noexcept
    {
        // Only the target moves here; designFilters reads the glide's current value, so
        // processBlock carries a change into the filters step by step.
        tuningGlide.setTargetValue (tuning);
        designFilters();

        for (int k = 0; k < numPaths; ++k)
            harmonicGains[(size_t) k].setTargetValue (juce::Decibels::decibelsToGain (pathLevelDecibels (k, impedance)));
    }

    void Transformer::designFilters() noexcept
    {
        const auto q = bandQPerImpedance * impedance + bandQAtLowImpedance;
        const auto hz = tuningGlide.getCurrentValue();

        outputHighPass.setFrequency (hz);

        for (auto& filter : bandFilters)
        {
            // SelectorFilter does not clamp its own frequency, so it is clamped here; the output
            // high-pass clamps inside setFrequency.
            filter.setFrequency (clampBelowNyquist (hz, filter.getSampleRate()));
            filter.setQ (q);
            filter.updateCoefficients();
        }
    }

    void Transformer::processBlock (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
    {
        if (! tuningGlide.isSmoothing())
        {
            processSamples (buffer, numSamples);
            return;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            // If the glide ends mid-block, the remaining samples still go one at a time, at the
            // final frequency.
            tuningGlide.getNextValue();
            designFilters();
            // This is a one-sample view starting at sample i, over the caller's memory.
            juce::AudioBuffer<double> sample (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), i, 1);
            processSamples (sample, 1);
        }
    }

    void Transformer::processSamples (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
    {
        const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
        // Blocks longer than the size given to prepare would overrun the scratch buffers.
        jassert (numSamples <= lowBandBuffer.getNumSamples());

        auto lowBand = channelsOf (lowBandBuffer, numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            lowBand.copyFrom (c, 0, buffer, c, 0, numSamples);

        // Only the copy is doubled and low-passed; the buffer keeps the original signal.
        lowBand.applyGain (2.0);
        inputLowPass.filters.process (lowBand, numSamples);

        for (int k = 0; k < numPaths; ++k)
        {
            auto path = channelsOf (harmonicBuffers[(size_t) k], numChannels, numSamples);

            for (int c = 0; c < numChannels; ++c)
                path.copyFrom (c, 0, lowBand, c, 0, numSamples);

            bandFilters[(size_t) k].process (path, numSamples);

            for (int c = 0; c < numChannels; ++c)
            {
                auto* samples = path.getWritePointer (c);

                for (int i = 0; i < numSamples; ++i)
                    samples[i] = shape (k, samples[i]);
            }

            harmonicGains[(size_t) k].applyGain (path, numSamples);

            // Adding each path as soon as it is done keeps the order 0, 1, 2, 3 on every channel.
            for (int c = 0; c < numChannels; ++c)
                buffer.addFrom (c, 0, path, c, 0, numSamples);
        }

        // The high-pass runs over the sum of the original signal and every path.
        outputHighPass.process (buffer, numSamples);
    }

} // namespace reference
