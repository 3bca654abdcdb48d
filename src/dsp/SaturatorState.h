#pragma once

#include "Glide.h"
#include "StereoSample.h"
#include "Voicing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>

ZELMOR_BEGIN_PAIR_VALUES

/** A time scale of the clipper (the power cap's or the bias cap's) and the coefficients of the
    one-pole steps it times: coefficient k is exp (-1 / (seconds[k] * rate * scale + floor)),
    seconds[k] being step k's time constant at scale 1 and floor keeping a scale of 0 from
    dividing by zero.

    The scale glides over Voicing::rampSeconds, the coefficients following each frame: a scale
    that jumped to a short time would release the clip levels or the bias at once, a click. It
    glides in equal ratios, as time constants should (in equal steps nearly all of a move towards
    zero would come in its last few frames); offset lets a glide reach zero. A glide ends on the
    setting itself, so that settled coefficients are those of the setting, whatever the glide's
    rounding, and as a steady setting has always had them (std::exp); the frames of a glide take
    glide::expOfNegative, which a span's loop vectorizes.
*/
template <size_t numCoefficients>
class ScaleGlide
{
public:
    using Coefficients = std::array<double, numCoefficients>;

    /** Each frame's coefficients of a span, coefficient by coefficient. */
    template <size_t maxFrames>
    using Span = std::array<std::array<double, maxFrames>, numCoefficients>;

    constexpr ScaleGlide (Coefficients secondsAtScaleOne, double floorSeconds) noexcept
        : seconds (secondsAtScaleOne), floor (floorSeconds)
    {
    }

    /** Takes the rate the coefficients are for, with glides of Voicing::rampSeconds at it, and
        ends the glide at the setting. */
    void prepare (double sampleRate) noexcept
    {
        rate = sampleRate;
        ratios.reset (rate, Voicing::rampSeconds);
        end();
    }

    /** Sets the scale's target; it takes effect at once when the glide has no time (unprepared). */
    void setTarget (double scale) noexcept
    {
        setting = scale;
        ratios.setTargetValue (scale + offset);

        if (! ratios.isSmoothing())
        {
            value = scale;
            design();
        }
    }

    /** Ends the glide at the setting. */
    void end() noexcept
    {
        ratios.setCurrentAndTargetValue (ratios.getTargetValue());
        value = setting;
        design();
    }

    // clang-format off
    [[nodiscard]] bool isGliding() const noexcept               { return ratios.isSmoothing(); }
    [[nodiscard]] double getValue() const noexcept              { return value; }
    [[nodiscard]] double getSetting() const noexcept            { return setting; }
    // clang-format on
    [[nodiscard]] const Coefficients& getCoefficients() const noexcept { return coefficients; }

    /** Moves the glide count frames on (at most maxFrames), writing each frame's coefficients
        into perFrame; the coefficients are then the last frame's. */
    template <size_t maxFrames>
    inline ZELMOR_FORCE_INLINE void advance (int count, Span<maxFrames>& perFrame) noexcept
    {
        double values[maxFrames];
        glide::nextValues (ratios, values, count);
        designFrames (values, count, perFrame);
    }

    /** The same for this glide and another at once: they step in one loop, so that neither's
        steps wait for the other's. */
    template <size_t maxFrames, size_t otherCount>
    inline ZELMOR_FORCE_INLINE void advance (int count, Span<maxFrames>& perFrame,
                                             ScaleGlide<otherCount>& other, typename ScaleGlide<otherCount>::template Span<maxFrames>& otherPerFrame) noexcept
    {
        std::array<Ratios, 2> both { ratios, other.ratios };
        double values[2][maxFrames];
        glide::nextValues (both, values, count);
        ratios = both[0];
        other.ratios = both[1];
        designFrames (values[0], count, perFrame);
        other.designFrames (values[1], count, otherPerFrame);
    }

private:
    template <size_t>
    friend class ScaleGlide;

    using Ratios = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative>;

    /** Each frame's coefficients for the glide's values at count frames. */
    template <size_t maxFrames>
    inline ZELMOR_FORCE_INLINE void designFrames (const double* values, int count, Span<maxFrames>& perFrame) noexcept
    {
        for (size_t k = 0; k < numCoefficients; ++k)
        {
            const auto scaledSeconds = seconds[k] * rate;
            auto* out = perFrame[k].data();

            for (int i = 0; i < count; ++i)
                out[i] = glide::expOfNegative (-1.0 / (scaledSeconds * (values[i] - offset) + floor));
        }

        if (ratios.isSmoothing())
        {
            value = values[count - 1] - offset;
            for (size_t k = 0; k < numCoefficients; ++k)
                coefficients[k] = perFrame[k][(size_t) count - 1];
            return;
        }

        end();
        const auto settled = glide::endOf (values, count, ratios.getTargetValue());
        for (size_t k = 0; k < numCoefficients; ++k)
            std::fill (perFrame[k].begin() + settled, perFrame[k].begin() + count, coefficients[k]);
    }

    void design() noexcept
    {
        for (size_t k = 0; k < numCoefficients; ++k)
            coefficients[k] = std::exp (-1.0 / (seconds[k] * rate * value + floor));
    }

    static constexpr double offset = 1.0e-6;

    Coefficients seconds;
    double floor;
    double rate = 192000.0;
    Ratios ratios { 1.0 + offset };
    double setting = 1.0, value = 1.0;
    Coefficients coefficients {};
};

/** The coefficients of one frame's steps of the clipper's state: the clip levels' and the
    bias's. */
struct ClipperSteps
{
    double positive, negative, bias;
};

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

    using Steps = ClipperSteps;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> drive { inputScale };
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> makeup { 1.0 / inputScale };
    Value positiveLevel = stereo::splat<Value> (restPositive);
    Value negativeLevel = stereo::splat<Value> (restNegative);
    Value bias {};

    // The clip levels follow their targets with about 8 ms and 12 ms times the power-cap scale,
    // the bias with about the bias-cap scale in seconds.
    ScaleGlide<2> caps { { Voicing::Saturation::positiveSagSeconds, Voicing::Saturation::negativeSagSeconds },
                         Voicing::Saturation::sagFloor };
    ScaleGlide<1> biasScale { { 1.0 }, Voicing::Saturation::biasFloor };
    bool soft = false;

    /** Takes the (oversampled) rate: glides of Voicing::rampSeconds, the settings at once, at
        rest. */
    void prepare (double sampleRate) noexcept
    {
        caps.prepare (sampleRate);
        biasScale.prepare (sampleRate);
        drive.reset (sampleRate, Voicing::rampSeconds);
        makeup.reset (sampleRate, Voicing::rampSeconds);
        resetState();
    }

    /** Back to rest, every glide ended at its setting. */
    void reset() noexcept
    {
        caps.end();
        biasScale.end();

        for (auto* gain : { &drive, &makeup })
            gain->setCurrentAndTargetValue (gain->getTargetValue());

        resetState();
    }

    /** No bias, clip levels at their rest values. */
    void resetState() noexcept
    {
        bias = Value {};
        positiveLevel = stereo::splat<Value> (restPositive);
        negativeLevel = stereo::splat<Value> (restNegative);
    }

    [[nodiscard]] bool areScalesGliding() const noexcept { return caps.isGliding() || biasScale.isGliding(); }

    /** The coefficients the scales hold (a glide's last frame's while they glide). */
    [[nodiscard]] Steps steps() const noexcept
    {
        return { caps.getCoefficients()[0], caps.getCoefficients()[1], biasScale.getCoefficients()[0] };
    }

    /** True when nothing below the knee would move the state: no bias, and clip levels that one
        more step towards their rest targets leaves exactly where they are. A hard clipper in
        this state returns every sample within the knee unchanged, and stays in it. */
    [[nodiscard]] bool isSettledAtRest() const noexcept
    {
        const auto [positiveCoefficient, negativeCoefficient, biasCoefficient] = steps();
        const auto positiveNext = positiveLevel * positiveCoefficient + (1.0 - positiveCoefficient) * restPositive;
        const auto negativeNext = negativeLevel * negativeCoefficient + (1.0 - negativeCoefficient) * restNegative;
        return stereo::allOf (bias == 0.0) && stereo::allOf (positiveNext == positiveLevel)
               && stereo::allOf (negativeNext == negativeLevel);
    }

    /** One sample, already multiplied by the drive, through bias, sag and the clipper, with the
        scales' coefficients as they are. The branches are selects, so both lanes of a
        StereoSample take the same path of operations. */
    inline ZELMOR_FORCE_INLINE Value clip (Value x) noexcept
    {
        const auto s = steps();
        x = advance (x, biasPush (x, 1.0 - s.bias), s);
        return soft ? softClip (x, x >= 0.0 ? positiveLevel : negativeLevel) : hardClip (x);
    }

    // The steps of clip, for a block that runs them in separate passes: the ones that only look
    // at their input can take two frames at a time (any Input: Value, StereoSample or StereoPair).

    /** The input's share of the next bias: the bias's target, weighted by the step's share
        (1 - its coefficient; for two frames, each frame's in its lanes). */
    template <typename Input, typename Weight>
    [[nodiscard]] static inline ZELMOR_FORCE_INLINE Input biasPush (Input x, Weight share) noexcept
    {
        const auto excess = stereo::abs (x) - knee;
        const auto target = excess < 0.0 ? stereo::splat<Input> (0.0)
                                         : (excess > 1.0 ? stereo::splat<Input> (biasDepth) : biasDepth * excess);
        return share * target;
    }

    /** Moves the bias and the clip levels one step with the frame's coefficients; returns the
        sample with the bias added. */
    inline ZELMOR_FORCE_INLINE Value advance (Value x, Value push, Steps s) noexcept
    {
        bias = push + s.bias * bias;
        x += bias;

        // Selecting between the weighted targets is the same product as weighting the selection.
        const auto positiveStep = x < knee ? stereo::splat<Value> ((1.0 - s.positive) * restPositive)
                                           : stereo::splat<Value> ((1.0 - s.positive) * saggedPositive);
        const auto negativeStep = x > -knee ? stereo::splat<Value> ((1.0 - s.negative) * restNegative)
                                            : stereo::splat<Value> ((1.0 - s.negative) * saggedNegative);
        positiveLevel = positiveLevel * s.positive + positiveStep;
        negativeLevel = negativeLevel * s.negative + negativeStep;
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
