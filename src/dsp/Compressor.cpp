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

    // The amount blends on a square-root scale, so the lower part of the knob already compresses
    // audibly: a quarter of the amount gives half of the curve's reduction.
    amountRamp.setTargetValue (std::sqrt (amount));
    detectorScale = exponentMinusOne / (thresholdGain * kneeExponent);
}

// The AVX2 clone (chosen at run time) saves the register copies of two-operand SSE2; without FMA
// the arithmetic and its rounding are the same. Every choice that holds for the whole block is
// made here, outside the per-frame loop.
ZELMOR_AVX2_CLONES
void Compressor::process (StereoSample* frames, int numFrames, int numChannels) noexcept
{
    processFrom (frames, numFrames, numChannels, [] (StereoSample x) __attribute__ ((always_inline)) { return x; });
}

double Compressor::getAndResetMinimumGain() noexcept
{
    return std::exchange (minimumGain, 1.0);
}
