/*
 * Drives each channel into an asymmetric clipper at an oversampled rate, then compresses and
 * returns to the base rate. SaturatorState holds the per-channel clip levels, bias and their
 * one-pole coefficients; stepScales must run before each clip so that gliding cap scales reach
 * those coefficients. OversampledSaturation::prepare must come before process, since it builds the
 * oversampler and restarts every state at the new rate.
 */
#include "OversampledSaturation.h"

#include <cmath>

// The straightforward form of this unit, kept to check the optimised one against.
namespace reference
{

    namespace
    {
        using Voicing::rampSeconds;
    }

    //==============================================================================
    void SaturatorState::setCapsScale (double scale) noexcept
    {
        capsSetting = scale;
        // The multiplicative glide cannot reach zero, so the offset is added to let a scale of 0
        // be targeted, and stepScales subtracts it again.
        capsGlide.setTargetValue (scale + scaleGlideOffset);

        // The glide is not smoothing when its ramp has no length (before prepare) or the target
        // equals the current value; either way the setting applies at once.
        if (! capsGlide.isSmoothing())
        {
            capsScale = scale;
            updateCapsCoefficients();
        }
    }

    void SaturatorState::setBiasScale (double scale) noexcept
    {
        biasSetting = scale;
        biasGlide.setTargetValue (scale + scaleGlideOffset);

        if (! biasGlide.isSmoothing())
        {
            biasScale = scale;
            updateBiasCoefficient();
        }
    }

    void SaturatorState::stepScales() noexcept
    {
        if (capsGlide.isSmoothing())
        {
            const auto next = capsGlide.getNextValue() - scaleGlideOffset;
            // The step that ends the glide uses the exact setting, so the offset arithmetic leaves
            // no rounding residue.
            capsScale = capsGlide.isSmoothing() ? next : capsSetting;
            updateCapsCoefficients();
        }

        if (biasGlide.isSmoothing())
        {
            const auto next = biasGlide.getNextValue() - scaleGlideOffset;
            biasScale = biasGlide.isSmoothing() ? next : biasSetting;
            updateBiasCoefficient();
        }
    }

    void SaturatorState::updateCapsCoefficients() noexcept
    {
        using namespace Voicing::Saturation;
        // This is a one-pole coefficient exp(-1 / time in samples): a time of 1536 samples gives
        // about 0.99935. With capsScale 0 the time is sagFloor alone.
        positiveCoefficient = std::exp (-1.0 / (positiveSagSeconds * sampleRate * capsScale + sagFloor));
        negativeCoefficient = std::exp (-1.0 / (negativeSagSeconds * sampleRate * capsScale + sagFloor));
    }

    void SaturatorState::updateBiasCoefficient() noexcept
    {
        biasCoefficient = std::exp (-1.0 / (biasScale * sampleRate + Voicing::Saturation::biasFloor));
    }

    double SaturatorState::clip (double x) noexcept
    {
        const auto excess = std::abs (x) - knee;
        // The bias target rises linearly with how far |x| exceeds knee and is capped at biasDepth
        // once the excess reaches 1, so an excess of 0.5 gives half of biasDepth.
        const auto biasTarget = excess < 0.0 ? 0.0 : (excess > 1.0 ? biasDepth : biasDepth * excess);
        bias = (1.0 - biasCoefficient) * biasTarget + biasCoefficient * bias;
        x += bias;

        // Each clip level heads for its sagged value while the biased sample is beyond the knee on
        // its side, and recovers toward rest otherwise.
        const auto positiveTarget = x < knee ? restPositive : saggedPositive;
        const auto negativeTarget = x > -knee ? restNegative : saggedNegative;
        positiveLevel = positiveLevel * positiveCoefficient + (1.0 - positiveCoefficient) * positiveTarget;
        negativeLevel = negativeLevel * negativeCoefficient + (1.0 - negativeCoefficient) * negativeTarget;

        if (soft)
        {
            // Cubic soft clip u - u^3 / 3: slope 1 at 0, flat at 1.8 times the current level.
            const auto level = x >= 0.0 ? positiveLevel : negativeLevel;
            // With this k, u = 1 falls at x = 1.5 times level times softSpan, where the cubic
            // reaches 2/3 and the output reaches level times softSpan; beyond that point the
            // output holds there.
            const auto k = 2.0 / (level * softSpan * 3.0);
            const auto u = x * k;
            const auto f = u <= -1.0 ? -2.0 / 3.0 : (u >= 1.0 ? 2.0 / 3.0 : u - u * u * u / 3.0);
            return f / k;
        }

        if (x < negativeLevel)
            return negativeLevel;

        if (positiveLevel < x)
            return positiveLevel;

        return x;
    }

    //==============================================================================
    OversampledSaturation::OversampledSaturation()
    {
        mixer.setWetMixProportion (1.0);
    }

    int OversampledSaturation::oversamplingOrderFor (double rate) noexcept
    {
        // With targetRate 192000, 44.1 kHz gives round(4.35) = 4, so order 2 and 176.4 kHz. Above
        // twice targetRate the ratio rounds to 0 and is raised to 1 for order 0.
        auto ratio = juce::roundToInt (targetRate / rate);

        if (ratio <= 0)
            ratio = 1;

        // A ratio that is not a power of two is rounded in log2, so 3 becomes order 2.
        return juce::roundToInt (std::log2 (static_cast<double> (ratio)));
    }

    void OversampledSaturation::prepare (double newSampleRate, int newMaximumBlockSize, int newNumChannels)
    {
        sampleRate = newSampleRate;
        maximumBlockSize = newMaximumBlockSize;
        numChannels = juce::jlimit (1, maxChannels, newNumChannels);

        const auto order = oversamplingOrderFor (sampleRate);
        oversamplingFactor = 1 << order;
        oversampledRate = oversamplingFactor * sampleRate;

        // The trailing flags ask for maximum-quality filtering and integer latency.
        oversampling = std::make_unique<juce::dsp::Oversampling<double>> (
            static_cast<size_t> (numChannels), static_cast<size_t> (order),
            juce::dsp::Oversampling<double>::filterHalfBandFIREquiripple, true, true);
        oversampling->initProcessing (static_cast<size_t> (maximumBlockSize));
        oversampling->reset();

        // The mixer receives upsampled blocks, so it is sized for the oversampled rate and block
        // length.
        mixer.prepare ({ oversampledRate, static_cast<juce::uint32> (maximumBlockSize * oversamplingFactor),
                         static_cast<juce::uint32> (numChannels) });

        for (auto& state : saturators)
        {
            state.sampleRate = oversampledRate;
            state.capsGlide.reset (oversampledRate, rampSeconds);
            state.biasGlide.reset (oversampledRate, rampSeconds);
            // Pending glides are dropped: the scales restart at their settings, with coefficients
            // recomputed for the new rate.
            state.capsScale = state.capsSetting;
            state.biasScale = state.biasSetting;
            state.updateCapsCoefficients();
            state.updateBiasCoefficient();
            state.bias = 0.0;
            state.positiveLevel = SaturatorState::restPositive;
            state.negativeLevel = SaturatorState::restNegative;
            state.drive.reset (oversampledRate, rampSeconds);
            state.makeup.reset (oversampledRate, rampSeconds);
        }

        compressor.prepare (oversampledRate);
    }

    double OversampledSaturation::getLatencyInSamples() const noexcept
    {
        return oversampling != nullptr ? oversampling->getLatencyInSamples() : 0.0;
    }

    void OversampledSaturation::process (const juce::dsp::ProcessContextReplacing<double>& context) noexcept
    {
        jassert (oversampling != nullptr);

        const auto channelsInUse = juce::jmin (context.getInputBlock().getNumChannels(), (size_t) numChannels);
        auto upsampled = oversampling->processSamplesUp (context.getInputBlock()).getSubsetChannelBlock (0, channelsInUse);
        numOversampledSamples = static_cast<int> (upsampled.getNumSamples());

        // The dry copy is taken before the drive; once makeup undoes the drive, dry and wet differ
        // only by the clipping.
        mixer.pushDrySamples (upsampled);

        for (size_t c = 0; c < channelsInUse; ++c)
        {
            auto& state = saturators[c];
            auto* samples = upsampled.getChannelPointer (c);

            state.drive.applyGain (samples, numOversampledSamples);

            for (int i = 0; i < numOversampledSamples; ++i)
            {
                // Stepping before every sample lets clip follow a glide sample by sample.
                state.stepScales();
                samples[i] = state.clip (samples[i]);
            }

            state.makeup.applyGain (samples, numOversampledSamples);
        }

        mixer.mixWetSamples (upsampled);
        compressor.process (upsampled);

        // processSamplesDown reads the oversampler's internal buffer, which upsampled refers to,
        // so the in-place work above reaches the output.
        oversampling->processSamplesDown (context.getOutputBlock());
    }

    void OversampledSaturation::setSaturationGain (double linearGain) noexcept
    {
        for (auto& state : saturators)
        {
            // Makeup is the reciprocal of drive: with inputScale s and gain 2, the drive is 2s and
            // the makeup is 1/(2s), which leaves unclipped samples at unity.
            state.drive.setTargetValue (SaturatorState::inputScale * linearGain);
            state.makeup.setTargetValue (1.0 / (SaturatorState::inputScale * linearGain));
        }
    }

    void OversampledSaturation::setPowerCapScale (double scale) noexcept
    {
        for (auto& state : saturators)
            state.setCapsScale (scale);
    }

    void OversampledSaturation::setBiasCapScale (double scale) noexcept
    {
        for (auto& state : saturators)
            state.setBiasScale (scale);
    }

    void OversampledSaturation::setSoft (bool shouldBeSoft) noexcept
    {
        for (auto& state : saturators)
            state.soft = shouldBeSoft;
    }

    void OversampledSaturation::setBlend (double wetProportion) noexcept
    {
        blend = wetProportion;
        mixer.setWetMixProportion (wetProportion);
    }

} // namespace reference
