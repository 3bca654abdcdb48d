#include "HalfBandOversampler.h"

#include <cmath>

//==============================================================================
void HalfBandOversampler::Kernel::design (double transitionWidth, double stopbandDecibels)
{
    const auto coefficients = juce::dsp::FilterDesign<double>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDecibels);
    const auto* fir = coefficients->getRawCoefficients();
    const auto n = static_cast<int> (coefficients->getFilterOrder()) + 1;
    const auto half = n / 2;

    // JUCE's half-band designs have 4m + 3 taps: the centre sits on an odd index, so only the
    // even taps and the centre are non-zero.
    jassert (n % 4 == 3);

    evenTaps.clear();
    for (int k = 0; k < half; k += 2)
        evenTaps.push_back (fir[k]);

    centreTap = fir[half];
    length = (n + 1) / 2;
}

//==============================================================================
void HalfBandOversampler::Stage::reset() noexcept
{
    std::fill (upRing.begin(), upRing.end(), StereoSample {});
    std::fill (downRing.begin(), downRing.end(), StereoSample {});
    std::fill (oddDelay.begin(), oddDelay.end(), StereoSample {});
    upPosition = downPosition = oddPosition = 0;
}

namespace
{
    /** Writes the newest even-phase input into a doubled ring of length inputs and returns the
        window of the last length inputs, oldest first; position advances. */
    const StereoSample* pushToRing (StereoSample* ring, int length, int& position, StereoSample input) noexcept
    {
        ring[position] = input;
        ring[position + length] = input;
        const auto* window = ring + position + 1;
        position = position + 1 == length ? 0 : position + 1;
        return window;
    }

    /** The symmetric sum over the even taps, in JUCE's order: outer pair first. */
    StereoSample convolve (const StereoSample* window, const double* taps, int numTaps, int length) noexcept
    {
        StereoSample out {};

        for (int j = 0; j < numTaps; ++j)
            out += (window[j] + window[length - 1 - j]) * taps[j];

        return out;
    }
}

void HalfBandOversampler::Stage::upsample (const StereoSample* input, int numFrames) noexcept
{
    const auto length = up.length;
    const auto numTaps = static_cast<int> (up.evenTaps.size());
    const auto* taps = up.evenTaps.data();
    const auto centreIndex = length / 2;
    auto* out = output.data();

    for (int i = 0; i < numFrames; ++i)
    {
        const auto* window = pushToRing (upRing.data(), length, upPosition, input[i] * 2.0);
        out[2 * i] = convolve (window, taps, numTaps, length);
        out[2 * i + 1] = window[centreIndex] * up.centreTap;
    }
}

void HalfBandOversampler::Stage::downsample (StereoSample* destination, int numFrames) noexcept
{
    const auto length = down.length;
    const auto numTaps = static_cast<int> (down.evenTaps.size());
    const auto* taps = down.evenTaps.data();
    const auto lastOdd = static_cast<int> (oddDelay.size()) - 1;
    const auto* in = output.data();

    for (int i = 0; i < numFrames; ++i)
    {
        const auto* window = pushToRing (downRing.data(), length, downPosition, in[2 * i]);
        auto out = convolve (window, taps, numTaps, length);

        out += oddDelay[(size_t) oddPosition] * down.centreTap;
        oddDelay[(size_t) oddPosition] = in[2 * i + 1];
        oddPosition = oddPosition == 0 ? lastOdd : oddPosition - 1;

        destination[i] = out;
    }
}

//==============================================================================
void HalfBandOversampler::prepare (int order, int maximumBlockSize)
{
    stages.clear();
    stages.resize ((size_t) juce::jmax (0, order));
    latency = 0.0;

    auto framesOut = maximumBlockSize;
    auto factor = 1;

    for (size_t n = 0; n < stages.size(); ++n)
    {
        // The same settings, in the same float arithmetic, as juce::dsp::Oversampling uses for
        // its maximum-quality equiripple stages.
        const auto transitionUp   = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const auto transitionDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        const auto stopbandUp     = -90.0f + 10.0f * (float) n;
        const auto stopbandDown   = -75.0f + 10.0f * (float) n;

        auto& stage = stages[n];
        stage.up.design (transitionUp, stopbandUp);
        stage.down.design (transitionDown, stopbandDown);

        framesOut *= 2;
        stage.output.assign ((size_t) framesOut, StereoSample {});
        stage.upRing.assign ((size_t) (2 * stage.up.length), StereoSample {});
        stage.downRing.assign ((size_t) (2 * stage.down.length), StereoSample {});

        // The odd phase of the decimator is a plain delay of (taps / 4 + 1) input pairs.
        const auto downTaps = 2 * stage.down.length - 1;
        stage.oddDelay.assign ((size_t) ((downTaps / 2) / 2 + 1), StereoSample {});

        factor *= 2;
        const auto upOrder = 2 * stage.up.length - 2;
        const auto downOrder = 2 * stage.down.length - 2;
        latency += static_cast<double> (upOrder + downOrder) * 0.5f / static_cast<double> (factor);
    }

    // Whole-sample latency through a first-order Thiran allpass, as JUCE's integer latency does.
    auto fractionalDelay = 1.0 - (latency - std::floor (latency));

    if (fractionalDelay == 1.0)
        fractionalDelay = 0.0;
    else if (fractionalDelay < 0.618)
        fractionalDelay += 1.0;

    // JUCE's delay line splits the delay and moves a whole sample into a fraction below 0.618.
    const auto wholeSamples = std::floor (fractionalDelay);
    auto fraction = fractionalDelay - wholeSamples;

    if (fraction < 0.618 && wholeSamples >= 1.0)
        fraction += 1.0;

    useThiran = fractionalDelay > 0.0;
    thiranAlpha = (1.0 - fraction) / (1.0 + fraction);
    latency += fractionalDelay;

    passthrough.assign ((size_t) maximumBlockSize, StereoSample {});
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();

    thiranInput = StereoSample {};
    thiranOutput = StereoSample {};
}

StereoSample* HalfBandOversampler::processSamplesUp (const StereoSample* input, int numFrames) noexcept
{
    if (stages.empty())
    {
        std::copy (input, input + numFrames, passthrough.data());
        return passthrough.data();
    }

    stages.front().upsample (input, numFrames);

    for (size_t n = 1; n < stages.size(); ++n)
    {
        numFrames *= 2;
        stages[n].upsample (stages[n - 1].output.data(), numFrames);
    }

    return stages.back().output.data();
}

void HalfBandOversampler::processSamplesDown (StereoSample* output, int numFrames) noexcept
{
    if (stages.empty())
    {
        std::copy (passthrough.data(), passthrough.data() + numFrames, output);
        return;
    }

    for (auto n = stages.size() - 1; n > 0; --n)
        stages[n].downsample (stages[n - 1].output.data(), numFrames << n);

    stages.front().downsample (output, numFrames);

    if (useThiran)
    {
        auto previousInput = thiranInput;
        auto previousOutput = thiranOutput;

        for (int i = 0; i < numFrames; ++i)
        {
            const auto input = output[i];
            previousOutput = previousInput + thiranAlpha * (input - previousOutput);
            previousInput = input;
            output[i] = previousOutput;
        }

        thiranInput = previousInput;
        thiranOutput = previousOutput;
    }
}
