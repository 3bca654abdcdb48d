#pragma once

#include "Compressor.h"

// The straightforward form of this unit, kept to check the optimised one against.
namespace reference
{

    /** Per-channel state of the asymmetric clipper: clip levels that sag under sustained level
    (the power cap) and an operating point that drifts with level (the bias cap).
*/
    struct SaturatorState
    {
        static constexpr double inputScale = Voicing::Saturation::inputScale;
        static constexpr double restPositive = Voicing::Saturation::restPositive;
        static constexpr double restNegative = Voicing::Saturation::restNegative;
        static constexpr double saggedPositive = Voicing::Saturation::saggedPositive;
        static constexpr double saggedNegative = Voicing::Saturation::saggedNegative;
        static constexpr double knee = Voicing::Saturation::knee;
        static constexpr double biasDepth = Voicing::Saturation::biasDepth;
        static constexpr double softSpan = Voicing::Saturation::softSpan;

        juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> drive { inputScale };
        juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> makeup { 1.0 / inputScale };
        double sampleRate = 192000.0;
        double positiveLevel = restPositive;
        double negativeLevel = restNegative;
        double positiveCoefficient = 0.0;
        double negativeCoefficient = 0.0;
        double biasCoefficient = 0.0;
        double bias = 0.0;
        double biasScale = 1.0, biasSetting = 1.0;
        double capsScale = 1.0, capsSetting = 1.0;
        // The scales glide in equal ratios over the ramp time (offset so that a glide can reach
        // zero), the coefficients following each step; a glide ends on the setting itself.
        static constexpr double scaleGlideOffset = 1.0e-6;
        juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> capsGlide { 1.0 + scaleGlideOffset },
            biasGlide { 1.0 + scaleGlideOffset };
        bool soft = false;

        /** Sets a scale's target; it takes effect at once when the glide has no time (unprepared). */
        void setCapsScale (double scale) noexcept;
        void setBiasScale (double scale) noexcept;

        /** Moves gliding scales one step, with their coefficients. */
        void stepScales() noexcept;

        /** The clip levels follow their targets with about 8 ms and 12 ms times capsScale. */
        void updateCapsCoefficients() noexcept;

        /** The bias follows its target with about biasScale seconds. */
        void updateBiasCoefficient() noexcept;

        /** One sample, already multiplied by the drive, through bias, sag and the clipper. */
        double clip (double x) noexcept;
    };

    /** The saturation stage: oversamples to about 192 kHz, drives each channel into the clipper,
    blends the clipped signal against the unclipped one, compresses, and comes back down.

    Settings are written from the audio thread only (the processor hands parameter changes over
    there), so nothing here needs a lock.
*/
    class OversampledSaturation
    {
    public:
        static constexpr int maxChannels = 2;
        static constexpr double targetRate = Voicing::Saturation::targetRate;

        OversampledSaturation();

        /** Rebuilds the oversampler and restarts every state for a new rate or block size. */
        void prepare (double newSampleRate, int newMaximumBlockSize, int newNumChannels);

        /** The oversampler's latency at the base rate. */
        [[nodiscard]] double getLatencyInSamples() const noexcept;

        /** Processes the context's block in place. */
        void process (const juce::dsp::ProcessContextReplacing<double>& context) noexcept;

        void setSaturationGain (double linearGain) noexcept;
        void setPowerCapScale (double scale) noexcept;
        void setBiasCapScale (double scale) noexcept;
        void setSoft (bool shouldBeSoft) noexcept;
        void setBlend (double wetProportion) noexcept;

        // clang-format off
    void setThreshold (double decibels) noexcept   { compressor.setThreshold (decibels); }
    void setReleaseTime (double seconds) noexcept  { compressor.setReleaseTime (seconds); }
    void setAttackTime (double seconds) noexcept   { compressor.setAttackTime (seconds); }
    void setAmount (double newAmount) noexcept     { compressor.setAmount (newAmount); }
    void setLinked (bool shouldBeLinked) noexcept  { compressor.setLinked (shouldBeLinked); }
        // clang-format on
        [[nodiscard]] double getAndResetMinimumGain() noexcept { return compressor.getAndResetMinimumGain(); }

        // clang-format off
    [[nodiscard]] int getOversamplingFactor() const noexcept   { return oversamplingFactor; }
    [[nodiscard]] double getOversampledRate() const noexcept   { return oversampledRate; }
    [[nodiscard]] double getBlend() const noexcept             { return blend; }
        // clang-format on
        [[nodiscard]] const SaturatorState& getSaturator (int channel) const noexcept { return saturators[(size_t) channel]; }
        [[nodiscard]] const Compressor& getCompressor() const noexcept { return compressor; }

        /** The number of 2x stages that brings a rate closest to 192 kHz (0 at 176.4 kHz and above). */
        [[nodiscard]] static int oversamplingOrderFor (double sampleRate) noexcept;

    private:
        double oversampledRate = 0.0;
        double sampleRate = 0.0;
        int maximumBlockSize = 0;
        int numChannels = 0;
        std::unique_ptr<juce::dsp::Oversampling<double>> oversampling;
        int oversamplingFactor = 1;
        int numOversampledSamples = 0;
        std::array<SaturatorState, maxChannels> saturators;
        Compressor compressor;
        juce::dsp::DryWetMixer<double> mixer;
        double blend = 1.0;

        JUCE_DECLARE_NON_COPYABLE (OversampledSaturation)
    };

} // namespace reference
