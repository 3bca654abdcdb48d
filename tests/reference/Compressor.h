#pragma once

#include "dsp/Voicing.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

// The straightforward form of this unit, kept to check the optimised one against.
namespace reference
{

    /** The compressor that runs inside the oversampled saturation stage, before the equaliser.

    Its gain curve comes from a polynomial soft clipper with exponent p = 17: below the threshold T
    the gain is 1 - (|y| (p - 1) / (p T))^(p - 1) / p, above T p / (p - 1) it is T / |y|, so at full
    amount it holds the output at the threshold. The amount blends between 1:1 and that curve.
*/
    class Compressor
    {
    public:
        static constexpr int maxChannels = 2;
        static constexpr double kneeExponent = Voicing::Compressor::kneeExponent;

        Compressor() = default;

        /** Recomputes everything for the oversampled rate and restarts the amount glide. */
        void prepare (double oversampledRate) noexcept;

        void setThreshold (double decibels) noexcept;
        void setReleaseTime (double seconds) noexcept;
        void setAttackTime (double seconds) noexcept;
        void setAmount (double newAmount) noexcept;
        void setLinked (bool shouldBeLinked) noexcept { linked = shouldBeLinked; }

        /** Recomputes the derived values from the settings. */
        void updateCompressor() noexcept;

        /** Compresses the block in place (at most two channels). */
        void process (juce::dsp::AudioBlock<double> block) noexcept;

        /** The smallest gain applied since the last call; 1 means no reduction. */
        [[nodiscard]] double getAndResetMinimumGain() noexcept;

        // clang-format off
    [[nodiscard]] double getThresholdGain() const noexcept      { return thresholdGain; }
    [[nodiscard]] double getReleaseCoefficient() const noexcept { return releaseCoefficient; }
    [[nodiscard]] double getAttackCoefficient() const noexcept  { return attackCoefficient; }
    [[nodiscard]] double getReleaseTime() const noexcept        { return releaseTime; }
    [[nodiscard]] double getAttackTime() const noexcept         { return attackTime; }
    [[nodiscard]] double getAmount() const noexcept             { return amount; }
    [[nodiscard]] bool isLinked() const noexcept                { return linked; }
        // clang-format on
        [[nodiscard]] const juce::SmoothedValue<double>& getAmountRamp() const noexcept { return amountRamp; }

    private:
        double thresholdDb = 0.0;
        double releaseTime = 0.4;
        double attackTime = 0.0002;
        double amount = 0.0;

        double thresholdGain = 1.0;
        double releaseCoefficient = 1.0;
        double attackCoefficient = 1.0;
        double exponent = 1.0;
        double exponentMinusOne = 1.0;
        double detectorScale = 1.0;

        juce::SmoothedValue<double> amountRamp { 0.0 };
        bool linked = false;
        double sampleRate = 1.0;

        std::array<double, maxChannels> envelope {};
        double minimumGain = 1.0;
    };

} // namespace reference
