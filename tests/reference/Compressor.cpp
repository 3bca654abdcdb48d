/*
 * A per-sample compressor: each channel's absolute level, or with linking the larger of the first
 * two, is scaled and bent through a knee curve into a target reduction. An envelope decays by the
 * release coefficient each sample and climbs toward that target at the attack rate, and the gain
 * it leaves is blended with the dry signal by a ramped amount. Each setter stores one value and
 * recomputes every derived coefficient, so prepare must supply the rate before the times mean
 * anything. getAndResetMinimumGain reports the lowest blended gain applied since the last call.
 */
#include "Compressor.h"

#include <cmath>

// The straightforward form of this unit, kept to check the optimised one against.
namespace reference
{

    void Compressor::prepare (double oversampledRate) noexcept
    {
        // The amount glides to each new target over 10 ms.
        amountRamp.reset (oversampledRate, 0.01);
        sampleRate = oversampledRate;
        updateCompressor();
    }

    void Compressor::setThreshold (double decibels) noexcept
    {
        thresholdDb = decibels;
        updateCompressor();
    }

    void Compressor::setReleaseTime (double seconds) noexcept
    {
        releaseTime = seconds;
        updateCompressor();
    }

    void Compressor::setAttackTime (double seconds) noexcept
    {
        attackTime = seconds;
        updateCompressor();
    }

    void Compressor::setAmount (double newAmount) noexcept
    {
        amount = newAmount;
        updateCompressor();
    }

    void Compressor::updateCompressor() noexcept
    {
        thresholdGain = juce::Decibels::decibelsToGain (thresholdDb);

        const auto releaseSamples = sampleRate * releaseTime;
        // Decays by a factor of e once per release time: 0.1 s at 48000 Hz gives exp (-1 / 4800) a
        // sample. Under one sample it is fixed at exp (-1).
        releaseCoefficient = releaseSamples < 1.0 ? std::exp (-1.0) : std::exp (-1.0 / releaseSamples);

        const auto attackSamples = sampleRate * attackTime;
        // The envelope covers this fraction of the gap each sample; under one sample it jumps
        // straight to the target.
        attackCoefficient = attackSamples < 1.0 ? 1.0 : 1.0 / attackSamples;

        exponent = kneeExponent;
        // The square root of the amount is the wet share: an amount of 0.25 blends half wet.
        amountRamp.setTargetValue (std::sqrt (amount));
        exponentMinusOne = exponent - 1.0;
        // With d = level * (n - 1) / (threshold * n), both branches below give q = (n - 1) / n at
        // d = 1, so the curve has no step there.
        detectorScale = exponentMinusOne / (thresholdGain * exponent);
    }

    void Compressor::process (juce::dsp::AudioBlock<double> block) noexcept
    {
        const auto numChannels = juce::jmin ((int) block.getNumChannels(), maxChannels);
        const auto numSamples = (int) block.getNumSamples();
        const bool linkChannels = linked && numChannels > 1;

        std::array<double*, maxChannels> channels {};
        for (int c = 0; c < numChannels; ++c)
            channels[(size_t) c] = block.getChannelPointer ((size_t) c);

        for (int i = 0; i < numSamples; ++i)
        {
            std::array<double, maxChannels> detector {};
            for (int c = 0; c < numChannels; ++c)
                detector[(size_t) c] = std::abs (channels[(size_t) c][i]);

            if (linkChannels)
                detector[0] = detector[1] = juce::jmax (detector[0], detector[1]);

            // One step of the amount glide per sample index, shared by every channel.
            const auto wet = amountRamp.getNextValue();

            for (int c = 0; c < numChannels; ++c)
            {
                const auto d = detector[(size_t) c] * detectorScale;
                // Above d = 1, q falls as 1 / d, so the reduction approaches 1 as the level rises.
                const auto q = d > 1.0 ? exponentMinusOne / exponent / d
                                       : 1.0 - std::pow (d, exponent - 1.0) / exponent;
                const auto reduction = 1.0 - q;

                auto& e = envelope[(size_t) c];
                e *= releaseCoefficient;

                // The envelope rises only when the target exceeds it after decay; otherwise it
                // just releases.
                if (reduction > e)
                    e += (reduction - e) * attackCoefficient;

                const auto gain = 1.0 - e;
                auto& y = channels[(size_t) c][i];
                y = gain * wet * y + (1.0 - wet) * y;
                // The gain actually heard after blending: gain 0.5 at wet 0.5 gives 0.75.
                minimumGain = juce::jmin (minimumGain, gain * wet + 1.0 - wet);
            }
        }
    }

    double Compressor::getAndResetMinimumGain() noexcept
    {
        // Returns the lowest gain so far and starts the next period at 1.
        return std::exchange (minimumGain, 1.0);
    }

} // namespace reference
