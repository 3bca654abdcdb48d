#include "Transformer.h"

#include <algorithm>
#include <cmath>

namespace
{
    struct PathShape
    {
        int order;
        double scale;                   // a = (n - 1) / n
        double levelSlope, levelOffset; // level in dB = slope * impedance - offset + 24
    };

    constexpr std::array<PathShape, Transformer::numPaths> paths {{
        { 2, 0.5,                24.0,        57.0 },
        { 3, 0.6666666666666666, 36.0,        48.0 },
        { 4, 0.75,               44.0,        76.0 },
        { 9, 0.8888888888888888, 33.0,        66.0 },
    }};

    constexpr double levelLift = 24.0;
    constexpr double rampSeconds = 0.01;

    /** x^n for the path orders, by multiplication. */
    template <typename Value>
    inline __attribute__ ((always_inline)) Value integerPower (int order, Value x) noexcept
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
    inline __attribute__ ((always_inline)) Value pathShape (int path, int order, Value x) noexcept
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

void Transformer::prepare (double sampleRate, int samplesPerBlock)
{
    outputHighPass.prepare (sampleRate);

    band.assign ((size_t) samplesPerBlock, StereoSample {});

    bandFilter.prepare (sampleRate);

    for (auto& gain : harmonicGains)
        gain.reset (sampleRate, rampSeconds);

    inputLowPass.sampleRate = sampleRate;
    inputLowPass.filters.reset();
    inputLowPass.filters.setDesign (juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (sampleRate, inputLowPass.cutoff));
    inputLowPass.cutoff = clampBelowNyquist (inputLowPassCutoff, sampleRate);
    inputLowPass.filters.setDesign (juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (sampleRate, inputLowPass.cutoff));

    updateFilters();
}

void Transformer::releaseBuffers()
{
    band = {};
}

void Transformer::updateFilters() noexcept
{
    const auto q = 3.0 * impedance + 1.0;

    outputHighPass.setFrequency (tuning);

    bandFilter.setFrequency (clampBelowNyquist (tuning, bandFilter.getSampleRate()));
    bandFilter.setQ (q);
    bandFilter.updateCoefficients();

    for (int k = 0; k < numPaths; ++k)
        harmonicGains[(size_t) k].setTargetValue (juce::Decibels::decibelsToGain (pathLevelDecibels (k, impedance)));
}

void Transformer::process (StereoSample* frames, int numFrames) noexcept
{
    jassert (numFrames <= (int) band.size());
    auto* isolated = band.data();

    for (int i = 0; i < numFrames; ++i)
        isolated[i] = frames[i] * 2.0;

    const auto [bandHighPass, bandPass] = bandFilter.sections();
    StereoFilter::processInSeries ({ &inputLowPass.filters, bandHighPass, bandPass }, isolated, numFrames);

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

void Transformer::processBlock (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
{
    stereo::processPlanar (buffer.getArrayOfWritePointers(), juce::jmin (buffer.getNumChannels(), 2), numSamples,
                           [this] (StereoSample* frames, int count) { process (frames, count); });
}
