#include "OversampledSaturation.h"

#include <algorithm>
#include <cmath>

// This file passes pair values (see CodeGeneration.h) from here to its end: GCC compiles the
// vector clones after the last line and notes them there, so the region cannot close.
ZELMOR_BEGIN_PAIR_VALUES

namespace
{
    using Voicing::blendRampSeconds;

    /** The largest magnitude in either lane. */
    inline ZELMOR_FORCE_INLINE double peakOf (const StereoSample* frames, int numFrames) noexcept
    {
        StereoPair pairs {};
        StereoSample last {};

        stereo::inPairs (numFrames, [&] (int i, auto width) ZELMOR_FORCE_INLINE {
            using Input = decltype (width);

            if constexpr (std::is_same_v<Input, StereoPair>)
                pairs = stereo::max (pairs, stereo::abs (stereo::load<Input> (frames + i)));
            else
                last = stereo::abs (frames[i]);
        });

        return std::max ({ pairs[0], pairs[1], pairs[2], pairs[3], last[0], last[1] });
    }
}

//==============================================================================
OversampledSaturation::OversampledSaturation() = default;

void OversampledSaturation::prepare (const juce::dsp::ProcessSpec& spec)
{
    oversampling.prepare (spec);
    oversamplingFactor = oversampling.getFactor();
    oversampledRate = oversamplingFactor * spec.sampleRate;
    dry.assign ((size_t) spec.maximumBlockSize * (size_t) oversamplingFactor, StereoSample {});

    dryVolume.reset (oversampledRate, blendRampSeconds);
    wetVolume.reset (oversampledRate, blendRampSeconds);

    saturator.prepare (oversampledRate);

    compressor.prepare ({ oversampledRate, spec.maximumBlockSize * (juce::uint32) oversamplingFactor, spec.numChannels });
}

void OversampledSaturation::reset() noexcept
{
    oversampling.reset();
    saturator.reset();

    for (auto* ramp : { &dryVolume, &wetVolume })
        ramp->setCurrentAndTargetValue (ramp->getTargetValue());

    compressor.reset();
}

double OversampledSaturation::getLatencyInSamples() const noexcept
{
    return oversampling.getLatencyInSamples();
}

template <bool soft, bool glidingGains, bool glidingScales>
inline ZELMOR_FORCE_INLINE void OversampledSaturation::clipInPasses (StereoSample* frames, int numFrames) noexcept
{
    auto* handed = handOver.data();

    // Gliding gains take one step per frame, as JUCE's SmoothedValue::applyGain does; each pass
    // then reads the step of its frame.
    if constexpr (glidingGains)
    {
        // Stepped as local copies, which stay in registers: the steps written could alias them.
        auto drive = saturator.drive;
        auto makeup = saturator.makeup;

        for (int i = 0; i < numFrames; ++i)
        {
            driveSteps[(size_t) i] = stereo::broadcast (drive.getNextValue());
            makeupSteps[(size_t) i] = stereo::broadcast (makeup.getNextValue());
        }

        saturator.drive = drive;
        saturator.makeup = makeup;
    }

    const stereo::Splat settledDrive (saturator.drive.getTargetValue());
    const stereo::Splat settledMakeup (saturator.makeup.getTargetValue());

    const auto gainAt = [] (const auto& steps, const stereo::Splat& settled, int i, auto width) ZELMOR_FORCE_INLINE {
        using Input = decltype (width);

        if constexpr (glidingGains)
            return stereo::load<Input> (steps.data() + i);
        else
            return settled.template as<Input>();
    };

    // A local copy of the state (taken after the gains' steps) that the compiler can keep in
    // registers: the frames could otherwise alias it.
    auto state = saturator;
    const auto settledSteps = state.steps();
    const auto settledShare = 1.0 - settledSteps.bias;

    // The drive and each sample's push on the bias only look at the sample: two frames at a time.
    stereo::inPairs (numFrames, [&] (int i, auto width) ZELMOR_FORCE_INLINE {
        using Input = decltype (width);
        const auto x = stereo::load<Input> (frames + i) * gainAt (driveSteps, settledDrive, i, width);
        stereo::store (frames + i, x);

        if constexpr (glidingScales)
            stereo::store (handed + i, SaturatorState::biasPush (x, stereo::load<Input> (biasShares.data() + i)));
        else
            stereo::store (handed + i, SaturatorState::biasPush (x, settledShare));
    });

    // The bias and the clip levels, frame by frame: each step depends on the one before.
    for (int i = 0; i < numFrames; ++i)
    {
        const auto steps = glidingScales ? SaturatorState::Steps { capsSteps[0][(size_t) i], capsSteps[1][(size_t) i], biasSteps[0][(size_t) i] }
                                         : settledSteps;
        const auto x = state.advance (frames[i], handed[i], steps);

        if constexpr (soft)
        {
            frames[i] = x;
            handed[i] = x >= 0.0 ? state.positiveLevel : state.negativeLevel;
        }
        else
        {
            frames[i] = state.hardClip (x) * gainAt (makeupSteps, settledMakeup, i, StereoSample {});
        }
    }

    // The soft curve only looks at the sample and its level: two frames at a time again.
    if constexpr (soft)
    {
        stereo::inPairs (numFrames, [&] (int i, auto width) ZELMOR_FORCE_INLINE {
            using Input = decltype (width);
            const auto curve = SaturatorState::softClip (stereo::load<Input> (frames + i), stereo::load<Input> (handed + i));
            stereo::store (frames + i, curve * gainAt (makeupSteps, settledMakeup, i, width));
        });
    }

    saturator = state;
}

// The vector clones (chosen at run time, see CodeGeneration.h) save the register copies of
// two-operand SSE2 and take two frames per instruction where a pass allows.
ZELMOR_VECTOR_CLONES
void OversampledSaturation::clip (StereoSample* frames, int numFrames) noexcept
{
    const auto gliding = saturator.drive.isSmoothing() || saturator.makeup.isSmoothing();
    const auto drive = saturator.drive.getTargetValue();
    const auto makeup = saturator.makeup.getTargetValue();

    if (! gliding && ! saturator.soft && ! saturator.areScalesGliding() && saturator.isSettledAtRest() && peakOf (frames, numFrames) * drive < SaturatorState::knee)
    {
        // A quiet block into a settled hard clipper: every sample passes the clipper as it is
        // and the state stays put, so only the gains remain.
        stereo::inPairs (numFrames, [&] (int i, auto width) ZELMOR_FORCE_INLINE {
            using Input = decltype (width);
            stereo::store (frames + i, stereo::load<Input> (frames + i) * drive * makeup);
        });
        return;
    }

    const auto clipSpan = [this, gliding] (auto glidingScales, StereoSample* chunk, int count) ZELMOR_FORCE_INLINE {
        constexpr bool scales = decltype (glidingScales)::value;

        if (saturator.soft)
            gliding ? clipInPasses<true, true, scales> (chunk, count) : clipInPasses<true, false, scales> (chunk, count);
        else
            gliding ? clipInPasses<false, true, scales> (chunk, count) : clipInPasses<false, false, scales> (chunk, count);
    };

    // While a cap scale glides, its coefficients change from one frame to the next: each span
    // is designed frame by frame first.
    glide::walk (
        numFrames, passFrames, [this]() ZELMOR_FORCE_INLINE { return saturator.areScalesGliding(); },
        [this] (int count) { designScales (count); },
        [&] (int start, int count, bool scalesGlide) ZELMOR_FORCE_INLINE {
            if (scalesGlide)
            {
                clipSpan (std::true_type {}, frames + start, count);
                return;
            }

            for (int offset = start; offset < start + count; offset += passFrames)
                clipSpan (std::false_type {}, frames + offset, juce::jmin (passFrames, start + count - offset));
        });
}

ZELMOR_VECTOR_CLONES
void OversampledSaturation::designScales (int count) noexcept
{
    // A scale that does not glide holds its coefficients over the span.
    const auto hold = [count] (const auto& scale, auto& perFrame) {
        for (size_t k = 0; k < perFrame.size(); ++k)
            std::fill (perFrame[k].begin(), perFrame[k].begin() + count, scale.getCoefficients()[k]);
    };

    auto& caps = saturator.caps;
    auto& bias = saturator.biasScale;
    if (caps.isGliding() && bias.isGliding())
    {
        caps.advance (count, capsSteps, bias, biasSteps);
    }
    else
    {
        caps.isGliding() ? caps.advance (count, capsSteps) : hold (caps, capsSteps);
        bias.isGliding() ? bias.advance (count, biasSteps) : hold (bias, biasSteps);
    }

    for (int i = 0; i < count; ++i)
        biasShares[(size_t) i] = stereo::broadcast (1.0 - biasSteps[0][(size_t) i]);
}

void OversampledSaturation::process (StereoSample* frames, int numFrames, int numChannels) noexcept
{
    auto* upsampled = oversampling.processSamplesUp (frames, numFrames);
    const auto numOversampled = numFrames * oversamplingFactor;

    // With the blend fully wet and settled the dry signal would be multiplied by zero.
    const bool blending = dryVolume.isSmoothing() || wetVolume.isSmoothing() || wetVolume.getTargetValue() != 1.0;

    if (blending)
        std::copy (upsampled, upsampled + numOversampled, dry.data());

    clip (upsampled, numOversampled);

    if (blending)
    {
        // Each span's volumes first, then the blend, several frames at a time.
        double wet[passFrames], dryShare[passFrames];

        for (int start = 0; start < numOversampled; start += passFrames)
        {
            const auto count = juce::jmin (passFrames, numOversampled - start);
            wetVolume.nextValues (wet, count);
            dryVolume.nextValues (dryShare, count);

            auto* clipped = upsampled + start;
            const auto* unclipped = dry.data() + start;
            for (int i = 0; i < count; ++i)
                clipped[i] = clipped[i] * wet[i] + unclipped[i] * dryShare[i];
        }
    }

    compressor.process (upsampled, numOversampled, numChannels);
    oversampling.processSamplesDown (frames, numFrames);
}

void OversampledSaturation::setSaturationGain (double linearGain) noexcept
{
    saturator.drive.setTargetValue (SaturatorState::inputScale * linearGain);
    saturator.makeup.setTargetValue (1.0 / (SaturatorState::inputScale * linearGain));
}

void OversampledSaturation::setPowerCapScale (double scale) noexcept
{
    saturator.caps.setTarget (scale);
}

void OversampledSaturation::setBiasCapScale (double scale) noexcept
{
    saturator.biasScale.setTarget (scale);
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
