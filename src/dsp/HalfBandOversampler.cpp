#include "HalfBandOversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
        evenTaps.push_back (StereoPair { fir[k], fir[k], fir[k], fir[k] });

    centreTap = fir[half];
    length = (n + 1) / 2;
}

//==============================================================================
void HalfBandOversampler::Stage::reset() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), StereoSample {});
    std::fill (downHistory.begin(), downHistory.end(), StereoSample {});
    std::fill (oddHistory.begin(), oddHistory.end(), StereoSample {});
}

// The 32-byte vector only ever lives inside convolveBlock, never across a call boundary, so the
// ABI note GCC gives for its non-AVX clone does not concern us.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
    StereoPair loadPair (const StereoSample* frames) noexcept
    {
        StereoPair pair;
        std::memcpy (&pair, frames, sizeof (pair));
        return pair;
    }

    /** The half-band filter over a block. Output i is the symmetric sum over the window
        history[i .. i+length) with the even taps (each given in all four lanes), in JUCE's order
        (outer pair first). Upsampling writes it times scale to output[2i] and the centre tap's
        output, history[i + length/2] times the centre, times scale to output[2i + 1].
        Downsampling adds odd[i] times the centre to it and writes output[i]. Neighbouring
        outputs share every instruction, two per register; their windows are one frame apart. */
    template <bool upsampling, bool allpass>
    inline __attribute__ ((always_inline)) void filterBlock (const StereoSample* history, int length, const StereoPair* taps,
                                                             int numTaps, double centreTap, const StereoSample* odd,
                                                             StereoSample* output, double scale, int numOutputs,
                                                             HalfBandOversampler::Thiran* thiran) noexcept
    {
        const auto mirror = length - 1;
        const auto centre = length / 2;
        int i = 0;
        HalfBandOversampler::Thiran delay {};

        if constexpr (allpass)
            delay = *thiran;

        const auto store = [&] (int index, StereoSample sum, StereoSample extra)
        {
            if constexpr (upsampling)
            {
                output[2 * index] = sum * scale;
                output[2 * index + 1] = extra * scale;
            }
            else if constexpr (allpass)
            {
                output[index] = delay.process (sum + extra);
            }
            else
            {
                output[index] = sum + extra;
            }
        };

        for (; i + 3 < numOutputs; i += 4)
        {
            const auto* window = history + i;
            StereoPair first {}, second {};

            for (int j = 0; j < numTaps; ++j)
            {
                first  += (loadPair (window + j)     + loadPair (window + mirror - j))     * taps[j];
                second += (loadPair (window + 2 + j) + loadPair (window + 2 + mirror - j)) * taps[j];
            }

            const auto* source = upsampling ? window + centre : odd + i;
            const auto extraFirst = loadPair (source) * centreTap;
            const auto extraSecond = loadPair (source + 2) * centreTap;

            store (i,     StereoSample { first[0], first[1] },   StereoSample { extraFirst[0], extraFirst[1] });
            store (i + 1, StereoSample { first[2], first[3] },   StereoSample { extraFirst[2], extraFirst[3] });
            store (i + 2, StereoSample { second[0], second[1] }, StereoSample { extraSecond[0], extraSecond[1] });
            store (i + 3, StereoSample { second[2], second[3] }, StereoSample { extraSecond[2], extraSecond[3] });
        }

        for (; i < numOutputs; ++i)
        {
            const auto* window = history + i;
            StereoSample sum {};

            for (int j = 0; j < numTaps; ++j)
                sum += (window[j] + window[mirror - j]) * taps[j][0];

            store (i, sum, (upsampling ? window[centre] : odd[i]) * centreTap);
        }

        if constexpr (allpass)
            *thiran = delay;
    }

    ZELMOR_AVX2_CLONES
    void upsampleBlock (const StereoSample* history, int length, const StereoPair* taps, int numTaps, double centreTap,
                        StereoSample* output, double scale, int numInputs) noexcept
    {
        filterBlock<true, false> (history, length, taps, numTaps, centreTap, nullptr, output, scale, numInputs, nullptr);
    }

    /** With a Thiran delay, each output also goes through it, in order. */
    ZELMOR_AVX2_CLONES
    void downsampleBlock (const StereoSample* history, int length, const StereoPair* taps, int numTaps, double centreTap,
                          const StereoSample* odd, StereoSample* output, int numOutputs, HalfBandOversampler::Thiran* thiran) noexcept
    {
        if (thiran != nullptr)
            filterBlock<false, true> (history, length, taps, numTaps, centreTap, odd, output, 1.0, numOutputs, thiran);
        else
            filterBlock<false, false> (history, length, taps, numTaps, centreTap, odd, output, 1.0, numOutputs, nullptr);
    }

    /** Keeps the last keep entries of the history in front for the next block. */
    void keepTail (std::vector<StereoSample>& history, int keep, int numAppended) noexcept
    {
        std::copy (history.begin() + numAppended, history.begin() + numAppended + keep, history.begin());
    }
}

void HalfBandOversampler::Stage::upsample (int numFrames, StereoSample* destination, double scale) noexcept
{
    upsampleBlock (upHistory.data(), up.length, up.evenTaps.data(), (int) up.evenTaps.size(), up.centreTap,
                   destination, scale, numFrames);
    keepTail (upHistory, up.length - 1, numFrames);
}

StereoSample* HalfBandOversampler::Stage::upInput() noexcept
{
    return upHistory.data() + up.length - 1;
}

void HalfBandOversampler::Stage::downsample (StereoSample* destination, int numFrames, Thiran* delay) noexcept
{
    const auto length = down.length;
    auto* history = downHistory.data();
    auto* odd = oddHistory.data();
    const auto* in = output.data();

    for (int i = 0; i < numFrames; ++i)
    {
        history[length - 1 + i] = in[2 * i];
        odd[oddDelayLength + i] = in[2 * i + 1];
    }

    // The odd phase only passes through the centre tap, oddDelayLength input pairs late.
    downsampleBlock (history, length, down.evenTaps.data(), (int) down.evenTaps.size(), down.centreTap,
                     odd, destination, numFrames, delay);

    keepTail (downHistory, length - 1, numFrames);
    keepTail (oddHistory, oddDelayLength, numFrames);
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

        // Stage n takes framesIn frames up to 2 * framesIn and brings them back down.
        const auto framesIn = framesOut;
        framesOut *= 2;
        stage.output.assign ((size_t) framesOut, StereoSample {});
        stage.upHistory.assign ((size_t) (stage.up.length - 1 + framesIn), StereoSample {});
        stage.downHistory.assign ((size_t) (stage.down.length - 1 + framesIn), StereoSample {});

        // The odd phase of the decimator is a plain delay of (taps / 4 + 1) input pairs.
        const auto downTaps = 2 * stage.down.length - 1;
        stage.oddDelayLength = (downTaps / 2) / 2 + 1;
        stage.oddHistory.assign ((size_t) (stage.oddDelayLength + framesIn), StereoSample {});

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
        fractionalDelay += 1.0; // a first-order Thiran allpass is accurate for delays from about 0.618 to 1.618

    // JUCE's delay line splits the delay and moves a whole sample into a fraction below 0.618.
    const auto wholeSamples = std::floor (fractionalDelay);
    auto fraction = fractionalDelay - wholeSamples;

    if (fraction < 0.618 && wholeSamples >= 1.0)
        fraction += 1.0;

    useThiran = fractionalDelay > 0.0;
    thiran.alpha = (1.0 - fraction) / (1.0 + fraction);
    latency += fractionalDelay;

    passthrough.assign ((size_t) maximumBlockSize, StereoSample {});
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();

    thiran.previousInput = StereoSample {};
    thiran.previousOutput = StereoSample {};
}

StereoSample* HalfBandOversampler::processSamplesUp (const StereoSample* input, int numFrames) noexcept
{
    if (stages.empty())
    {
        std::copy (input, input + numFrames, passthrough.data());
        return passthrough.data();
    }

    // Each stage reads its own history; the stage before writes its output there, doubled as
    // every stage doubles its input (the zeros it stuffs in between halve the level).
    auto* first = stages.front().upInput();

    for (int i = 0; i < numFrames; ++i)
        first[i] = input[i] * 2.0;

    for (size_t n = 0; n < stages.size(); ++n)
    {
        const bool last = n + 1 == stages.size();
        stages[n].upsample (numFrames, last ? stages[n].output.data() : stages[n + 1].upInput(), last ? 1.0 : 2.0);
        numFrames *= 2;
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
        stages[n].downsample (stages[n - 1].output.data(), numFrames << n, nullptr);

    stages.front().downsample (output, numFrames, useThiran ? &thiran : nullptr);
}
