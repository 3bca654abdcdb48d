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
    static constexpr int maxChannels = 2;
    static constexpr double kneeExponent = Voicing::Compressor::kneeExponent;
    static_assert (kneeExponent == 17.0, "process() raises the detector to the 16th power by squaring");
    static constexpr double exponentMinusOne = kneeExponent - 1.0;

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

    /** Compresses numFrames frames in place; numChannels (1 or 2) says which lanes carry audio. */
    void process (StereoSample* frames, int numFrames, int numChannels) noexcept;

    /** Compresses source (frame) into each frame: lets a caller fuse its own per-frame step
        into the same pass. */
    template <typename Source>
    inline __attribute__ ((always_inline)) void processFrom (StereoSample* frames, int numFrames, int numChannels, Source&& source) noexcept
    {
        // Every choice that holds for the whole block is made here, outside the per-frame loop.
        const bool linkChannels = linked && numChannels > 1;
        auto mode = Gain::gliding;

        // With the amount settled at 0 the output is the input and the gain reads 1, but the
        // envelope must still follow the signal for when the amount comes up.
        if (! amountRamp.isSmoothing())
            mode = amountRamp.getTargetValue() == 0.0 ? Gain::none : Gain::settled;

        switch (mode)
        {
            case Gain::none:    linkChannels ? run<Gain::none, true> (frames, numFrames, numChannels, source)    : run<Gain::none, false> (frames, numFrames, numChannels, source); break;
            case Gain::settled: linkChannels ? run<Gain::settled, true> (frames, numFrames, numChannels, source) : run<Gain::settled, false> (frames, numFrames, numChannels, source); break;
            case Gain::gliding: linkChannels ? run<Gain::gliding, true> (frames, numFrames, numChannels, source) : run<Gain::gliding, false> (frames, numFrames, numChannels, source); break;
        }
    }

    /** The smallest gain applied since the last call; 1 means no reduction. */
    [[nodiscard]] double getAndResetMinimumGain() noexcept;

    [[nodiscard]] double getThresholdGain() const noexcept      { return thresholdGain; }
    [[nodiscard]] double getReleaseCoefficient() const noexcept { return releaseCoefficient; }
    [[nodiscard]] double getAttackCoefficient() const noexcept  { return attackCoefficient; }
    [[nodiscard]] double getReleaseTime() const noexcept        { return releaseTime; }
    [[nodiscard]] double getAttackTime() const noexcept         { return attackTime; }
    [[nodiscard]] double getAmount() const noexcept             { return amount; }
    [[nodiscard]] bool isLinked() const noexcept                { return linked; }
    [[nodiscard]] const juce::SmoothedValue<double>& getAmountRamp() const noexcept { return amountRamp; }

private:
    /** How the gain is applied in a block: not at all (amount 0), at a settled amount, or with
        the amount gliding. */
    enum class Gain { none, settled, gliding };

    template <Gain mode, bool linkChannels, typename Source>
    inline __attribute__ ((always_inline)) void run (StereoSample* frames, int numFrames, int numChannels, Source& source) noexcept
    {
        constexpr auto ceilingScale = exponentMinusOne / kneeExponent;
        const auto scale = detectorScale, release = releaseCoefficient, attack = attackCoefficient, p = kneeExponent;
        const auto settledWet = amountRamp.getTargetValue();
        auto e = envelope;
        auto lowest = stereo::broadcast (1.0);

        for (int i = 0; i < numFrames; ++i)
        {
            auto y = source (frames[i]);
            auto detector = stereo::abs (y);

            if constexpr (linkChannels)
                detector = stereo::broadcast (detector[0] < detector[1] ? detector[1] : detector[0]);

            // Below the threshold the curve needs d^16: four squarings instead of a pow.
            const auto d = detector * scale;
            const auto d2 = d * d;
            const auto d4 = d2 * d2;
            const auto d8 = d4 * d4;
            const auto q = d > 1.0 ? ceilingScale / d : 1.0 - d8 * d8 / p;
            const auto reduction = 1.0 - q;

            e *= release;
            e = reduction > e ? e + (reduction - e) * attack : e;

            if constexpr (mode != Gain::none)
            {
                // One step of the amount glide per frame, shared by both channels.
                const auto wet = mode == Gain::gliding ? amountRamp.getNextValue() : settledWet;
                const auto gain = 1.0 - e;
                y = gain * wet * y + (1.0 - wet) * y;
                lowest = stereo::min (lowest, gain * wet + 1.0 - wet);
            }

            frames[i] = y;
        }

        envelope = e;
        minimumGain = juce::jmin (minimumGain, lowest[0], numChannels > 1 ? lowest[1] : 1.0);
    }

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
};
