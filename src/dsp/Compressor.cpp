#include "Compressor.h"

#include <cmath>

void Compressor::prepare (double oversampledRate) noexcept
{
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
    releaseCoefficient = releaseSamples < 1.0 ? std::exp (-1.0) : std::exp (-1.0 / releaseSamples);

    const auto attackSamples = sampleRate * attackTime;
    attackCoefficient = attackSamples < 1.0 ? 1.0 : 1.0 / attackSamples;

    exponent = kneeExponent;
    amountRamp.setTargetValue (std::sqrt (amount));
    exponentMinusOne = exponent - 1.0;
    detectorScale = exponentMinusOne / (thresholdGain * exponent);
}

// The AVX2 clone (chosen at run time) saves the register copies of two-operand SSE2; without FMA
// the arithmetic and its rounding are the same. Every choice that holds for the whole block is
// made here, outside the per-frame loop.
__attribute__ ((target_clones ("avx2", "default")))
void Compressor::process (StereoSample* frames, int numFrames, int numChannels) noexcept
{
    const bool linkChannels = linked && numChannels > 1;
    Gain mode = Gain::gliding;

    // With the amount settled at 0 the output is the input and the gain reads 1, but the
    // envelope must still follow the signal for when the amount comes up.
    if (! amountRamp.isSmoothing())
        mode = amountRamp.getTargetValue() == 0.0 ? Gain::none : Gain::settled;

    switch (mode)
    {
        case Gain::none:    linkChannels ? run<Gain::none, true> (frames, numFrames, numChannels)    : run<Gain::none, false> (frames, numFrames, numChannels); break;
        case Gain::settled: linkChannels ? run<Gain::settled, true> (frames, numFrames, numChannels) : run<Gain::settled, false> (frames, numFrames, numChannels); break;
        case Gain::gliding: linkChannels ? run<Gain::gliding, true> (frames, numFrames, numChannels) : run<Gain::gliding, false> (frames, numFrames, numChannels); break;
    }
}

template <Compressor::Gain mode, bool linkChannels>
inline __attribute__ ((always_inline)) void Compressor::run (StereoSample* frames, int numFrames, int numChannels) noexcept
{
    const auto ceilingScale = exponentMinusOne / exponent;
    const auto scale = detectorScale, release = releaseCoefficient, attack = attackCoefficient, p = exponent;
    const auto settledWet = amountRamp.getTargetValue();
    auto e = envelope;
    auto lowest = stereo::broadcast (1.0);

    for (int i = 0; i < numFrames; ++i)
    {
        auto& y = frames[i];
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
    }

    envelope = e;
    minimumGain = juce::jmin (minimumGain, lowest[0], numChannels > 1 ? lowest[1] : 1.0);
}

void Compressor::process (juce::dsp::AudioBlock<double> block) noexcept
{
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), maxChannels);
    double* channels[] = { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };

    stereo::processPlanar (channels, numChannels, (int) block.getNumSamples(),
                           [this, numChannels] (StereoSample* frames, int count) { process (frames, count, numChannels); });
}

double Compressor::getAndResetMinimumGain() noexcept
{
    return std::exchange (minimumGain, 1.0);
}
