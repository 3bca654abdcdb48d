#pragma once

#include "StereoSample.h"
#include "Voicing.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The compressor that runs inside the oversampled saturation stage, before the equaliser.

    Its gain curve comes from a polynomial soft clipper with exponent p = 17: below the threshold T
    the gain is 1 - (|y| (p - 1) / (p T))^(p - 1) / p, above T p / (p - 1) it is T / |y|, so at full
    amount it holds the output at the threshold. The amount blends between 1:1 and that curve.
*/
class Compressor
{
public:
    static constexpr double kneeExponent = Voicing::Compressor::kneeExponent;
    static_assert (kneeExponent == 17.0, "process() raises the detector to the 16th power by squaring");
    static constexpr double exponentMinusOne = kneeExponent - 1.0;

    Compressor() = default;

    /** Takes the rate it runs at (the oversampled one), recomputes everything for it and clears
        every state. */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Lets the envelope go and ends a glide of the amount at its target. */
    void reset() noexcept;

    void setThreshold (double decibels) noexcept;
    void setReleaseTime (double seconds) noexcept;
    void setAttackTime (double seconds) noexcept;
    void setAmount (double newAmount) noexcept;
    void setLinked (bool shouldBeLinked) noexcept { linked = shouldBeLinked; }

    /** Compresses numFrames frames in place; numChannels (1 or 2) says which lanes carry audio. */
    void process (StereoSample* frames, int numFrames, int numChannels) noexcept;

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
    /** Recomputes what follows from the settings and the rate. */
    void update() noexcept;

    /** A block is processed in passes over at most this many frames at a time. */
    static constexpr int passFrames = 256;

    /** The passes over numFrames frames, numFrames at most passFrames; lowest gathers the
        smallest gain of each lane. */
    template <bool linkChannels>
    void processInPasses (StereoSample* frames, int numFrames, StereoSample& lowest) noexcept;

    double thresholdDb = 0.0;
    double releaseTime = 0.4;
    double attackTime = 0.0002;
    double amount = 0.0;

    double thresholdGain = 1.0;
    double releaseCoefficient = 1.0;
    double attackCoefficient = 1.0;
    double detectorScale = 1.0;

    juce::SmoothedValue<double> amountRamp { 0.0 };
    bool linked = false;
    double sampleRate = 1.0;

    StereoSample envelope {};
    double minimumGain = 1.0;

    // The reduction each frame asks for, then the envelope that follows it.
    std::array<StereoSample, passFrames> envelopes {};
};
