#pragma once

#include "Compressor.h"
#include "HalfBandOversampler.h"
#include "SaturatorState.h"

#include <array>
#include <cmath>
#include <vector>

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
    [[nodiscard]] const BasicSaturatorState<StereoSample>& getSaturator() const noexcept { return saturator; }
    [[nodiscard]] const Compressor& getCompressor() const noexcept { return compressor; }

private:
    /** Drive, clipper and makeup. */
    void clip (StereoSample* frames, int numFrames) noexcept;

    /** The same in passes, over at most passFrames frames; with glidingScales, each frame with
        the coefficients designScales wrote for it. */
    template <bool soft, bool glidingGains, bool glidingScales>
    void clipInPasses (StereoSample* frames, int numFrames) noexcept;

    /** Moves the cap scales' glides count frames on, writing each frame's coefficients. */
    void designScales (int count) noexcept;

    static constexpr int passFrames = 256;

    double oversampledRate = 0.0;
    HalfBandOversampler oversampling { targetRate };
    int oversamplingFactor = 1;
    BasicSaturatorState<StereoSample> saturator;
    Compressor compressor;

    // The blend of clipped against unclipped signal glides over 50 ms with linear volumes, as
    // JUCE's DryWetMixer does; the dry copy is only made while the blend is in use.
    std::vector<StereoSample> dry;
    glide::LinearRamp dryVolume { 0.0 }, wetVolume { 1.0 };
    double blend = 1.0;

    // What one pass of the clipper hands the next: each frame's push on the bias, then the clip
    // level on its side.
    std::array<StereoSample, passFrames> handOver {};

    // While the saturation gain glides: the drive and the makeup of each frame.
    std::array<StereoSample, passFrames> driveSteps {}, makeupSteps {};

    // While a cap scale glides: each frame's coefficients, and the bias's share of the input
    // in both lanes.
    ScaleGlide<2>::Span<passFrames> capsSteps {};
    ScaleGlide<1>::Span<passFrames> biasSteps {};
    std::array<StereoSample, passFrames> biasShares {};

    JUCE_DECLARE_NON_COPYABLE (OversampledSaturation)
};
