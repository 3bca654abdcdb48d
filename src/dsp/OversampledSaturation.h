#pragma once

#include "Compressor.h"
#include "HalfBandOversampler.h"

#include <array>
#include <cmath>
#include <vector>

ZELMOR_BEGIN_PAIR_VALUES

/** State of the asymmetric clipper: clip levels that sag under sustained level (the power cap)
    and an operating point that drifts with level (the bias cap). Value is double for one channel
    or StereoSample for both channels at once; the settings are shared.
*/
template <typename Value>
struct BasicSaturatorState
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
    Value positiveLevel = stereo::splat<Value> (restPositive);
    Value negativeLevel = stereo::splat<Value> (restNegative);
    double positiveCoefficient = 0.0;
    double negativeCoefficient = 0.0;
    double biasCoefficient = 0.0;
    Value bias {};
    double biasScale = 1.0, biasSetting = 1.0;
    double capsScale = 1.0, capsSetting = 1.0;
    // The scales glide over Voicing::rampSeconds, the coefficients following each step: a scale
    // that jumped to a short time would release the clip levels or the bias at once, a click.
    // They glide in equal ratios, as time constants should (in equal steps nearly all of a move
    // towards zero would come in its last few frames); scaleGlideOffset lets a glide reach zero.
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> capsGlide { 1.0 + scaleGlideOffset },
                                                                            biasGlide { 1.0 + scaleGlideOffset };
    static constexpr double scaleGlideOffset = 1.0e-6;
    bool soft = false;

    /** Sets a scale's target; it takes effect at once when the glide has no time (unprepared). */
    void setCapsScale (double scale) noexcept
    {
        capsSetting = scale;
        capsGlide.setTargetValue (scale + scaleGlideOffset);

        if (! capsGlide.isSmoothing())
        {
            capsScale = scale;
            updateCapsCoefficients();
        }
    }

    void setBiasScale (double scale) noexcept
    {
        biasSetting = scale;
        biasGlide.setTargetValue (scale + scaleGlideOffset);

        if (! biasGlide.isSmoothing())
        {
            biasScale = scale;
            updateBiasCoefficient();
        }
    }

    [[nodiscard]] bool areScalesGliding() const noexcept { return capsGlide.isSmoothing() || biasGlide.isSmoothing(); }

    /** Moves gliding scales one step, with their coefficients. */
    void stepScales() noexcept
    {
        // A glide ends on the setting itself, so that settled coefficients are those of the
        // setting, whatever the glide's rounding.
        if (capsGlide.isSmoothing())
        {
            const auto next = capsGlide.getNextValue() - scaleGlideOffset;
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

    /** Ends the scales' glides at their settings. */
    void endScaleGlides() noexcept
    {
        capsGlide.setCurrentAndTargetValue (capsGlide.getTargetValue());
        biasGlide.setCurrentAndTargetValue (biasGlide.getTargetValue());
        capsScale = capsSetting;
        biasScale = biasSetting;
        updateCapsCoefficients();
        updateBiasCoefficient();
    }

    /** The clip levels follow their targets with about 8 ms and 12 ms times capsScale. */
    void updateCapsCoefficients() noexcept
    {
        using namespace Voicing::Saturation;
        positiveCoefficient = std::exp (-1.0 / (positiveSagSeconds * sampleRate * capsScale + sagFloor));
        negativeCoefficient = std::exp (-1.0 / (negativeSagSeconds * sampleRate * capsScale + sagFloor));
    }

    /** The bias follows its target with about biasScale seconds. */
    void updateBiasCoefficient() noexcept
    {
        biasCoefficient = std::exp (-1.0 / (biasScale * sampleRate + Voicing::Saturation::biasFloor));
    }

    /** Back to rest: no bias, clip levels at their rest values. */
    void resetState() noexcept
    {
        bias = Value {};
        positiveLevel = stereo::splat<Value> (restPositive);
        negativeLevel = stereo::splat<Value> (restNegative);
    }

    /** True when nothing below the knee would move the state: no bias, and clip levels that one
        more step towards their rest targets leaves exactly where they are. A hard clipper in
        this state returns every sample within the knee unchanged, and stays in it. */
    [[nodiscard]] bool isSettledAtRest() const noexcept
    {
        const auto positiveNext = positiveLevel * positiveCoefficient + (1.0 - positiveCoefficient) * restPositive;
        const auto negativeNext = negativeLevel * negativeCoefficient + (1.0 - negativeCoefficient) * restNegative;
        return stereo::allOf (bias == 0.0) && stereo::allOf (positiveNext == positiveLevel)
               && stereo::allOf (negativeNext == negativeLevel);
    }

    /** One sample, already multiplied by the drive, through bias, sag and the clipper. The
        branches are selects, so both lanes of a StereoSample take the same path of operations. */
    inline ZELMOR_FORCE_INLINE Value clip (Value x) noexcept
    {
        x = advance (x, biasPush (x));
        return soft ? softClip (x, x >= 0.0 ? positiveLevel : negativeLevel) : hardClip (x);
    }

    // The steps of clip, for a block that runs them in separate passes: the ones that only look
    // at their input can take two frames at a time (any Input: Value, StereoSample or StereoPair).

    /** The input's share of the next bias: the bias's target, weighted by the step. */
    template <typename Input>
    [[nodiscard]] inline ZELMOR_FORCE_INLINE Input biasPush (Input x) const noexcept
    {
        const auto excess = stereo::abs (x) - knee;
        const auto target = excess < 0.0 ? stereo::splat<Input> (0.0)
                                         : (excess > 1.0 ? stereo::splat<Input> (biasDepth) : biasDepth * excess);
        return (1.0 - biasCoefficient) * target;
    }

    /** Moves the bias and the clip levels one step; returns the sample with the bias added. */
    inline ZELMOR_FORCE_INLINE Value advance (Value x, Value push) noexcept
    {
        bias = push + biasCoefficient * bias;
        x += bias;

        // Selecting between the weighted targets is the same product as weighting the selection.
        const auto positiveStep = x < knee ? stereo::splat<Value> ((1.0 - positiveCoefficient) * restPositive)
                                           : stereo::splat<Value> ((1.0 - positiveCoefficient) * saggedPositive);
        const auto negativeStep = x > -knee ? stereo::splat<Value> ((1.0 - negativeCoefficient) * restNegative)
                                            : stereo::splat<Value> ((1.0 - negativeCoefficient) * saggedNegative);
        positiveLevel = positiveLevel * positiveCoefficient + positiveStep;
        negativeLevel = negativeLevel * negativeCoefficient + negativeStep;
        return x;
    }

    /** The hard clipper at the current levels. */
    [[nodiscard]] inline ZELMOR_FORCE_INLINE Value hardClip (Value x) const noexcept
    {
        const auto belowCeiling = positiveLevel < x ? positiveLevel : x;
        return x < negativeLevel ? negativeLevel : belowCeiling;
    }

    /** Cubic soft clip (u - u^3 / 3) / k with u = k x, k = 2 / (3 softSpan level), against the
        level on the sample's side: slope 1 at 0, flat at softSpan times the level. Written as
        x (1 - u^2 / 3), and as softSpan times the level where it is flat, it takes one division
        where the curve as first written took three. */
    template <typename Input>
    [[nodiscard]] static inline ZELMOR_FORCE_INLINE Input softClip (Input x, Input level) noexcept
    {
        const auto u = x * ((2.0 / (3.0 * softSpan)) / level);
        const auto flat = level * softSpan;
        return u <= -1.0 ? -flat : (u >= 1.0 ? flat : x - x * (u * u) * (1.0 / 3.0));
    }
};

ZELMOR_END_PAIR_VALUES

using SaturatorState = BasicSaturatorState<double>;

/** The saturation stage: oversamples to about 192 kHz, drives each channel into the clipper,
    blends the clipped signal against the unclipped one, compresses, and comes back down.

    Settings are written from the audio thread only (the processor hands parameter changes over
    there), so nothing here needs a lock.
*/
class OversampledSaturation
{
public:
    static constexpr double targetRate = Voicing::Saturation::targetRate;

    OversampledSaturation();

    /** Rebuilds the oversampler for the rate and blocks of up to spec.maximumBlockSize frames,
        recomputes everything for the oversampled rate and clears every state. Allocates; not
        for the audio thread. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears every state: the oversampler's, the clipper's, the compressor's; glides end at
        their targets. */
    void reset() noexcept;

    /** The oversampler's latency at the base rate. */
    [[nodiscard]] double getLatencyInSamples() const noexcept;

    /** Processes numFrames frames in place; numChannels (1 or 2) says which lanes carry audio. */
    void process (StereoSample* frames, int numFrames, int numChannels) noexcept;

    void setSaturationGain (double linearGain) noexcept;
    void setPowerCapScale (double scale) noexcept;
    void setBiasCapScale (double scale) noexcept;
    void setSoft (bool shouldBeSoft) noexcept;
    void setBlend (double wetProportion) noexcept;

    void setThreshold (double decibels) noexcept   { compressor.setThreshold (decibels); }
    void setReleaseTime (double seconds) noexcept  { compressor.setReleaseTime (seconds); }
    void setAttackTime (double seconds) noexcept   { compressor.setAttackTime (seconds); }
    void setAmount (double newAmount) noexcept     { compressor.setAmount (newAmount); }
    void setLinked (bool shouldBeLinked) noexcept  { compressor.setLinked (shouldBeLinked); }
    [[nodiscard]] double getAndResetMinimumGain() noexcept { return compressor.getAndResetMinimumGain(); }

    [[nodiscard]] int getOversamplingFactor() const noexcept   { return oversamplingFactor; }
    [[nodiscard]] double getOversampledRate() const noexcept   { return oversampledRate; }
    [[nodiscard]] double getBlend() const noexcept             { return blend; }
    [[nodiscard]] const BasicSaturatorState<StereoSample>& getSaturator() const noexcept { return saturator; }
    [[nodiscard]] const Compressor& getCompressor() const noexcept { return compressor; }

private:
    /** Drive, clipper and makeup. */
    void clip (StereoSample* frames, int numFrames) noexcept;

    /** The same in passes, over at most passFrames frames. */
    template <bool soft, bool glidingGains>
    void clipInPasses (StereoSample* frames, int numFrames) noexcept;

    static constexpr int passFrames = 256;

    double oversampledRate = 0.0;
    HalfBandOversampler oversampling { targetRate };
    int oversamplingFactor = 1;
    BasicSaturatorState<StereoSample> saturator;
    Compressor compressor;

    // The blend of clipped against unclipped signal glides over 50 ms with linear volumes, as
    // JUCE's DryWetMixer does; the dry copy is only made while the blend is in use.
    std::vector<StereoSample> dry;
    juce::SmoothedValue<double> dryVolume { 0.0 }, wetVolume { 1.0 };
    double blend = 1.0;

    // What one pass of the clipper hands the next: each frame's push on the bias, then the clip
    // level on its side.
    std::array<StereoSample, passFrames> handOver {};

    // While the saturation gain glides: the drive and the makeup of each frame.
    std::array<StereoSample, passFrames> driveSteps {}, makeupSteps {};

    JUCE_DECLARE_NON_COPYABLE (OversampledSaturation)
};
