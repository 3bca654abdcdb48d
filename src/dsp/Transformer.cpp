#include "Transformer.h"

#include <algorithm>
#include <cmath>

namespace
{
    using namespace Voicing::Transformer;
    using Voicing::rampSeconds;

    /** x^n for the path orders, by multiplication. */
    template <typename Value>
    inline ZELMOR_FORCE_INLINE Value integerPower (int order, Value x) noexcept
    {
        const auto x2 = x * x;

        switch (order)
        {
            case 2:  return x2;
            case 3:  return x2 * x;
            case 4:  return x2 * x2;
            default: { const auto x4 = x2 * x2; return x4 * x4 * x; }
        }
    }

    /** The nonlinearity of a path. Called with the path's order as a constant, the order's
        switch folds away, so the per-sample loops carry none. */
    template <typename Value>
    inline ZELMOR_FORCE_INLINE Value pathShape (int path, int order, Value x) noexcept
    {
        const auto scale = paths[(size_t) path].scale;
        return -integerPower (order, x * scale) / static_cast<double> (order) / scale;
    }

    /** frames += shape (band) * level for one path. */
    template <int order>
    void addPath (int path, StereoSample* frames, const StereoSample* band, int numFrames,
                  juce::SmoothedValue<double>& gain) noexcept
    {
        const auto shaped = [path] (StereoSample x) { return pathShape (path, order, x); };

        if (gain.isSmoothing())
        {
            for (int i = 0; i < numFrames; ++i)
                frames[i] += shaped (band[i]) * gain.getNextValue();
        }
        else
        {
            const auto level = gain.getTargetValue();

            for (int i = 0; i < numFrames; ++i)
                frames[i] += shaped (band[i]) * level;
        }
    }
}

double Transformer::pathLevelDecibels (int path, double impedanceValue) noexcept
{
    const auto& p = paths[(size_t) path];
    return p.levelSlope * impedanceValue - p.levelOffset + levelLift;
}

double Transformer::shape (int path, double x) noexcept
{
    return pathShape (path, paths[(size_t) path].order, x);
}

void Transformer::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    band.assign ((size_t) spec.maximumBlockSize, StereoSample {});

    outputHighPass.prepare (spec);
    bandFilter.prepare (spec);

    for (auto& gain : harmonicGains)
        gain.reset (sampleRate, rampSeconds);

    tuningGlide.reset (sampleRate, rampSeconds);
    tuningGlide.setCurrentAndTargetValue (tuning);

    inputLowPass.reset();
    inputLowPass.setDesign (juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (sampleRate, clampBelowNyquist (inputLowPassCutoff, sampleRate)));

    update();
}

void Transformer::reset() noexcept
{
    outputHighPass.reset();
    bandFilter.reset();
    inputLowPass.reset();

    for (auto& gain : harmonicGains)
        gain.setCurrentAndTargetValue (gain.getTargetValue());

    if (tuningGlide.isSmoothing())
    {
        tuningGlide.setCurrentAndTargetValue (tuning);
        update();
    }
}

void Transformer::release()
{
    band = {};
}

void Transformer::setImpedance (double newImpedance) noexcept
{
    impedance = newImpedance;
    update();
}

void Transformer::setTuning (double newTuning) noexcept
{
    tuning = newTuning;
    tuningGlide.setTargetValue (newTuning);
}

void Transformer::update() noexcept
{
    const auto hz = tuningGlide.getCurrentValue();
    outputHighPass.setFrequency (hz);
    bandFilter.setFrequencyAndQ (clampBelowNyquist (hz, sampleRate), bandQPerImpedance * impedance + bandQAtLowImpedance);

    for (int k = 0; k < numPaths; ++k)
        harmonicGains[(size_t) k].setTargetValue (juce::Decibels::decibelsToGain (pathLevelDecibels (k, impedance)));
}

void Transformer::process (StereoSample* frames, int numFrames) noexcept
{
    if (! tuningGlide.isSmoothing())
    {
        run (frames, numFrames);
        return;
    }

    for (int i = 0; i < numFrames; ++i)
    {
        tuningGlide.getNextValue();
        update();
        run (frames + i, 1);
    }
}

// The vector clones (chosen at run time, see CodeGeneration.h) save the register copies of
// two-operand SSE2.
ZELMOR_VECTOR_CLONES
void Transformer::run (StereoSample* frames, int numFrames) noexcept
{
    jassert (numFrames <= (int) band.size());
    auto* isolated = band.data();

    for (int i = 0; i < numFrames; ++i)
        isolated[i] = frames[i] * 2.0;

    const auto [bandHighPass, bandPass] = bandFilter.sections();
    StereoFilter::processInSeries ({ &inputLowPass, bandHighPass, bandPass }, isolated, numFrames);

    const auto gliding = std::any_of (harmonicGains.begin(), harmonicGains.end(), [] (auto& g) { return g.isSmoothing(); });

    if (gliding)
    {
        // Each path is added as soon as it is done, which keeps the sum in the order 0, 1, 2, 3.
        addPath<paths[0].order> (0, frames, isolated, numFrames, harmonicGains[0]);
        addPath<paths[1].order> (1, frames, isolated, numFrames, harmonicGains[1]);
        addPath<paths[2].order> (2, frames, isolated, numFrames, harmonicGains[2]);
        addPath<paths[3].order> (3, frames, isolated, numFrames, harmonicGains[3]);
    }
    else
    {
        const auto level0 = harmonicGains[0].getTargetValue(), level1 = harmonicGains[1].getTargetValue();
        const auto level2 = harmonicGains[2].getTargetValue(), level3 = harmonicGains[3].getTargetValue();

        // The same sum in the same order, in one pass.
        for (int i = 0; i < numFrames; ++i)
        {
            const auto x = isolated[i];
            frames[i] = frames[i] + pathShape (0, paths[0].order, x) * level0 + pathShape (1, paths[1].order, x) * level1
                                  + pathShape (2, paths[2].order, x) * level2 + pathShape (3, paths[3].order, x) * level3;
        }
    }

    outputHighPass.process (frames, numFrames);
}
