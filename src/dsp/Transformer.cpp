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
    Value integerPower (int order, Value x) noexcept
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

    template <typename Value>
    Value pathShape (int path, Value x) noexcept
    {
        const auto& p = paths[(size_t) path];
        return -integerPower (p.order, x * p.scale) / static_cast<double> (p.order) / p.scale;
    }

    /** frames += shape (band) * level for one path, the order fixed so the loop has no switch. */
    template <int order>
    void addPath (int path, StereoSample* frames, const StereoSample* band, int numFrames,
                  juce::SmoothedValue<double>& gain) noexcept
    {
        const auto scale = paths[(size_t) path].scale;
        const auto shaped = [scale] (StereoSample x) { return -integerPower (order, x * scale) / static_cast<double> (order) / scale; };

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
    return pathShape (path, x);
}

StereoSample Transformer::shape (int path, StereoSample x) noexcept
{
    return pathShape (path, x);
}

void Transformer::prepare (double sampleRate, int samplesPerBlock)
{
    outputHighPass.prepare (sampleRate);

    lowBand.assign ((size_t) samplesPerBlock, StereoSample {});
    harmonic.assign ((size_t) samplesPerBlock, StereoSample {});

    for (auto& filter : bandFilters)
        filter.prepare (sampleRate);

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
    lowBand = {};
    harmonic = {};
}

void Transformer::updateFilters() noexcept
{
    const auto q = 3.0 * impedance + 1.0;

    outputHighPass.setFrequency (tuning);

    for (auto& filter : bandFilters)
    {
        filter.setFrequency (clampBelowNyquist (tuning, filter.getSampleRate()));
        filter.setQ (q);
        filter.updateCoefficients();
    }

    for (int k = 0; k < numPaths; ++k)
        harmonicGains[(size_t) k].setTargetValue (juce::Decibels::decibelsToGain (pathLevelDecibels (k, impedance)));
}

void Transformer::process (StereoSample* frames, int numFrames) noexcept
{
    jassert (numFrames <= (int) lowBand.size());
    auto* low = lowBand.data();
    auto* band = harmonic.data();

    for (int i = 0; i < numFrames; ++i)
        low[i] = frames[i] * 2.0;

    inputLowPass.filters.process (low, numFrames);

    for (int k = 0; k < numPaths; ++k)
    {
        std::copy (low, low + numFrames, band);
        bandFilters[(size_t) k].process (band, numFrames);

        // Each path is added as soon as it is done, which keeps the sum in the order 0, 1, 2, 3.
        auto& gain = harmonicGains[(size_t) k];

        switch (paths[(size_t) k].order)
        {
            case 2:  addPath<2> (k, frames, band, numFrames, gain); break;
            case 3:  addPath<3> (k, frames, band, numFrames, gain); break;
            case 4:  addPath<4> (k, frames, band, numFrames, gain); break;
            default: addPath<9> (k, frames, band, numFrames, gain); break;
        }
    }

    outputHighPass.process (frames, numFrames);
}

void Transformer::processBlock (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
{
    stereo::processPlanar (buffer.getArrayOfWritePointers(), juce::jmin (buffer.getNumChannels(), 2), numSamples,
                           [this] (StereoSample* frames, int count) { process (frames, count); });
}
