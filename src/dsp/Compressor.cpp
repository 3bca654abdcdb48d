#include "Compressor.h"

#include <cmath>

// This file passes pair values (see CodeGeneration.h) from here to its end: GCC compiles the
// vector clones after the last line and notes them there, so the region cannot close.
ZELMOR_BEGIN_PAIR_VALUES

void Compressor::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    amountRamp.reset (sampleRate, Voicing::rampSeconds);
    update();
    reset();
}

void Compressor::reset() noexcept
{
    envelope = StereoSample {};
    minimumGain = 1.0;
    amountRamp.setCurrentAndTargetValue (amountRamp.getTargetValue());
}

void Compressor::setThreshold (double decibels) noexcept
{
    thresholdDb = decibels;
    update();
}

void Compressor::setReleaseTime (double seconds) noexcept
{
    releaseTime = seconds;
    update();
}

void Compressor::setAttackTime (double seconds) noexcept
{
    attackTime = seconds;
    update();
}

void Compressor::setAmount (double newAmount) noexcept
{
    amount = newAmount;
    update();
}

void Compressor::update() noexcept
{
    thresholdGain = juce::Decibels::decibelsToGain (thresholdDb);

    const auto releaseSamples = sampleRate * releaseTime;
    releaseCoefficient = releaseSamples < 1.0 ? std::exp (-1.0) : std::exp (-1.0 / releaseSamples);

    const auto attackSamples = sampleRate * attackTime;
    attackCoefficient = attackSamples < 1.0 ? 1.0 : 1.0 / attackSamples;

    // The amount blends on a square-root scale, so the lower part of the knob already compresses
    // audibly: a quarter of the amount gives half of the curve's reduction.
    amountRamp.setTargetValue (std::sqrt (amount));
    detectorScale = exponentMinusOne / (thresholdGain * kneeExponent);
}

namespace
{
    /** The louder channel's level in both lanes of each frame: the left lane's choice, as the
        linked detector has always made it. */
    inline ZELMOR_FORCE_INLINE StereoSample louderChannel (StereoSample d) noexcept
    {
        return stereo::broadcast (d[0] < d[1] ? d[1] : d[0]);
    }

    inline ZELMOR_FORCE_INLINE StereoPair louderChannel (StereoPair d) noexcept
    {
        const auto swapped = __builtin_shufflevector (d, d, 1, 0, 3, 2);
        const auto louder = d < swapped ? swapped : d;
        return __builtin_shufflevector (louder, louder, 0, 0, 2, 2);
    }
}

template <bool linkChannels>
inline ZELMOR_FORCE_INLINE void Compressor::processInPasses (StereoSample* frames, int numFrames, StereoSample& lowest) noexcept
{
    constexpr auto ceilingScale = exponentMinusOne / kneeExponent, inverseP = 1.0 / kneeExponent;
    const auto scale = detectorScale;
    auto* reductions = envelopes.data();

    // The reduction the curve asks for at each frame's level, two frames at a time.
    stereo::inPairs (numFrames, [&] (int i, auto width) ZELMOR_FORCE_INLINE {
        using Input = decltype (width);
        auto detector = stereo::abs (stereo::load<Input> (frames + i));

        if constexpr (linkChannels)
            detector = louderChannel (detector);

        // Below the threshold the curve needs d^16: four squarings instead of a pow.
        const auto d = detector * scale;
        const auto d2 = d * d;
        const auto d4 = d2 * d2;
        const auto d8 = d4 * d4;
        // The reduction is 1 - q for the curve's gain q: c / d above the ceiling, 1 - d^16 / p
        // below it.
        stereo::store (reductions + i, d > 1.0 ? 1.0 - ceilingScale / d : d8 * d8 * inverseP);
    });

    // The envelope, frame by frame: attack towards a larger reduction, release otherwise.
    const auto release = releaseCoefficient, attack = attackCoefficient;
    auto e = envelope;

    for (int i = 0; i < numFrames; ++i)
    {
        const auto reduction = reductions[i];
        e *= release;
        e = reduction > e ? e + (reduction - e) * attack : e;
        envelopes[(size_t) i] = e;
    }

    envelope = e;

    // With the amount settled at 0 the output is the input and the gain reads 1; the envelope
    // above still had to follow the signal for when the amount comes up. The gain applied is
    // the curve's, blended with 1 by the amount: (1 - e) wet + 1 - wet, which is 1 - e wet.
    if (amountRamp.isSmoothing())
    {
        // One step of the amount glide per frame, shared by both channels; stepped as a local
        // copy, which stays in registers (the frames could alias it).
        auto ramp = amountRamp;

        for (int i = 0; i < numFrames; ++i)
        {
            const auto wet = ramp.getNextValue();
            const auto gain = 1.0 - envelopes[(size_t) i] * wet;
            frames[i] *= gain;
            lowest = stereo::min (lowest, gain);
        }

        amountRamp = ramp;
    }
    else if (const auto wet = amountRamp.getTargetValue(); wet != 0.0)
    {
        // The smallest gain applied is the one of the largest reduction: tracked as that, and
        // turned into a gain once.
        auto largestOfPairs = stereo::splat<StereoPair> (0.0);
        auto largest = stereo::splat<StereoSample> (0.0);

        stereo::inPairs (numFrames, [&] (int i, auto width) ZELMOR_FORCE_INLINE {
            using Input = decltype (width);
            const auto reduction = stereo::load<Input> (envelopes.data() + i);
            stereo::store (frames + i, stereo::load<Input> (frames + i) * (1.0 - reduction * wet));

            if constexpr (std::is_same_v<Input, StereoPair>)
                largestOfPairs = stereo::max (largestOfPairs, reduction);
            else
                largest = stereo::max (largest, reduction);
        });

        largest = stereo::max (largest, stereo::max (StereoSample { largestOfPairs[0], largestOfPairs[1] },
                                                     StereoSample { largestOfPairs[2], largestOfPairs[3] }));
        lowest = stereo::min (lowest, 1.0 - largest * wet);
    }
}

// The vector clones (chosen at run time, see CodeGeneration.h) save the register copies of
// two-operand SSE2 and take two frames per instruction where a pass allows.
ZELMOR_VECTOR_CLONES
void Compressor::process (StereoSample* frames, int numFrames, int numChannels) noexcept
{
    const bool linkChannels = linked && numChannels > 1;
    auto lowest = stereo::broadcast (1.0);

    for (int start = 0; start < numFrames; start += passFrames)
    {
        const auto count = juce::jmin (passFrames, numFrames - start);

        if (linkChannels)
            processInPasses<true> (frames + start, count, lowest);
        else
            processInPasses<false> (frames + start, count, lowest);
    }

    minimumGain = juce::jmin (minimumGain, lowest[0], numChannels > 1 ? lowest[1] : 1.0);
}

double Compressor::getAndResetMinimumGain() noexcept
{
    return std::exchange (minimumGain, 1.0);
}
