#include "OversampledSaturation.h"

#include <cmath>

namespace
{
    using Voicing::rampSeconds;
    using Voicing::blendRampSeconds;

    /** The largest magnitude in either lane. */
    double peakOf (const StereoSample* frames, int numFrames) noexcept
    {
        StereoSample peak {};

        for (int i = 0; i < numFrames; ++i)
            peak = stereo::max (peak, stereo::abs (frames[i]));

        return juce::jmax (peak[0], peak[1]);
    }
}

//==============================================================================
OversampledSaturation::OversampledSaturation() = default;

int OversampledSaturation::oversamplingOrderFor (double rate) noexcept
{
    auto ratio = juce::roundToInt (targetRate / rate);

    if (ratio <= 0)
        ratio = 1;

    return juce::roundToInt (std::log2 (static_cast<double> (ratio)));
}

void OversampledSaturation::prepare (double newSampleRate, int newMaximumBlockSize, int newNumChannels)
{
    sampleRate = newSampleRate;
    maximumBlockSize = newMaximumBlockSize;
    preparedChannels = juce::jlimit (1, maxChannels, newNumChannels);

    const auto order = oversamplingOrderFor (sampleRate);
    oversamplingFactor = 1 << order;
    oversampledRate = oversamplingFactor * sampleRate;

    oversampling.prepare (order, maximumBlockSize);
    dry.assign ((size_t) (maximumBlockSize * oversamplingFactor), StereoSample {});

    dryVolume.reset (oversampledRate, blendRampSeconds);
    wetVolume.reset (oversampledRate, blendRampSeconds);

    saturator.sampleRate = oversampledRate;
    saturator.updateCapsCoefficients();
    saturator.updateBiasCoefficient();
    saturator.resetState();
    saturator.drive.reset (oversampledRate, rampSeconds);
    saturator.makeup.reset (oversampledRate, rampSeconds);

    compressor.prepare (oversampledRate);
}

double OversampledSaturation::getLatencyInSamples() const noexcept
{
    return oversampling.getLatencyInSamples();
}

template <typename Pass>
inline __attribute__ ((always_inline)) void OversampledSaturation::withSettledClipper (const StereoSample* frames, int numFrames, Pass&& pass) noexcept
{
    const auto drive = saturator.drive.getTargetValue();
    const auto makeup = saturator.makeup.getTargetValue();

    if (! saturator.soft && saturator.isSettledAtRest() && peakOf (frames, numFrames) * drive < SaturatorState::knee)
    {
        // A quiet block into a settled hard clipper: every sample passes the clipper as it is
        // and the state stays put, so only the gains remain.
        pass ([drive, makeup] (StereoSample x) __attribute__ ((always_inline)) { return x * drive * makeup; });
    }
    else
    {
        // A local copy of the state that the compiler can keep in registers (the frames could
        // otherwise alias it).
        auto state = saturator;
        pass ([&state, drive, makeup] (StereoSample x) __attribute__ ((always_inline)) { return state.clip (x * drive) * makeup; });
        saturator = state;
    }
}

// The AVX2 clones (chosen at run time) save the register copies of two-operand SSE2; without
// FMA the arithmetic and its rounding are the same.
ZELMOR_AVX2_CLONES
void OversampledSaturation::clip (StereoSample* frames, int numFrames) noexcept
{
    // The passes are inlined into each clone, so that they are compiled for its instruction set.
    withSettledClipper (frames, numFrames, [frames, numFrames] (auto&& clipper) __attribute__ ((always_inline))
    {
        for (int i = 0; i < numFrames; ++i)
            frames[i] = clipper (frames[i]);
    });
}

ZELMOR_AVX2_CLONES
void OversampledSaturation::clipAndCompress (StereoSample* frames, int numFrames, int numChannels) noexcept
{
    withSettledClipper (frames, numFrames, [this, frames, numFrames, numChannels] (auto&& clipper) __attribute__ ((always_inline))
    {
        compressor.processFrom (frames, numFrames, numChannels, clipper);
    });
}

void OversampledSaturation::process (StereoSample* frames, int numFrames, int numChannels) noexcept
{
    auto* upsampled = oversampling.processSamplesUp (frames, numFrames);
    const auto numOversampled = numFrames * oversamplingFactor;

    // With the blend fully wet and settled the dry signal would be multiplied by zero.
    const bool blending = dryVolume.isSmoothing() || wetVolume.isSmoothing() || wetVolume.getTargetValue() != 1.0;
    const bool settledGains = ! saturator.drive.isSmoothing() && ! saturator.makeup.isSmoothing();

    if (settledGains && ! blending)
    {
        clipAndCompress (upsampled, numOversampled, numChannels);
    }
    else
    {
        if (blending)
            std::copy (upsampled, upsampled + numOversampled, dry.data());

        if (settledGains)
        {
            clip (upsampled, numOversampled);
        }
        else
        {
            stereo::applyGain (saturator.drive, upsampled, numOversampled);

            for (int i = 0; i < numOversampled; ++i)
                upsampled[i] = saturator.clip (upsampled[i]);

            stereo::applyGain (saturator.makeup, upsampled, numOversampled);
        }

        if (blending)
        {
            for (int i = 0; i < numOversampled; ++i)
            {
                const auto wet = upsampled[i] * wetVolume.getNextValue();
                upsampled[i] = wet + dry[(size_t) i] * dryVolume.getNextValue();
            }
        }

        compressor.process (upsampled, numOversampled, numChannels);
    }

    oversampling.processSamplesDown (frames, numFrames);
}

void OversampledSaturation::setSaturationGain (double linearGain) noexcept
{
    saturator.drive.setTargetValue (SaturatorState::inputScale * linearGain);
    saturator.makeup.setTargetValue (1.0 / (SaturatorState::inputScale * linearGain));
}

void OversampledSaturation::setPowerCapScale (double scale) noexcept
{
    saturator.capsScale = scale;
    saturator.updateCapsCoefficients();
}

void OversampledSaturation::setBiasCapScale (double scale) noexcept
{
    saturator.biasScale = scale;
    saturator.updateBiasCoefficient();
}

void OversampledSaturation::setSoft (bool shouldBeSoft) noexcept
{
    saturator.soft = shouldBeSoft;
}

void OversampledSaturation::setBlend (double wetProportion) noexcept
{
    blend = wetProportion;
    const auto mix = juce::jlimit (0.0, 1.0, wetProportion);
    dryVolume.setTargetValue (1.0 - mix);
    wetVolume.setTargetValue (mix);
}
