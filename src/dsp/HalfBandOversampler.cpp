#include "HalfBandOversampler.h"

#include <algorithm>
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
        evenTaps.push_back (StereoPair { fir[k], fir[k], fir[k], fir[k] });

    centreTap = fir[half];
    length = (n + 1) / 2;
}

void HalfBandOversampler::Kernel::scale (double factor) noexcept
{
    for (auto& tap : evenTaps)
        tap *= factor;

    centreTap *= factor;
}

//==============================================================================
void HalfBandOversampler::Stage::reset() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), StereoSample {});
    std::fill (downHistory.begin(), downHistory.end(), StereoSample {});
    std::fill (oddHistory.begin(), oddHistory.end(), StereoSample {});
}

ZELMOR_BEGIN_PAIR_VALUES

namespace
{
    /** Eight neighbouring outputs of the half-band filter, two per register: output i + k is
        the symmetric sum over window[k .. k + 2 numTaps) with the even taps, in JUCE's order
        (outer pair first). The windows of neighbouring registers are two frames apart, so one
        register's forward input at tap j + 2 is the next register's at tap j: with the tap
        count known here and the loop unrolled, each input is loaded once and serves four sums. */
    template <int fixedTaps>
    inline ZELMOR_FORCE_INLINE void sumsOfEight (const StereoSample* window, const StereoPair* taps, int runtimeTaps,
                                                 StereoPair (&sums)[4]) noexcept
    {
        const auto numTaps = fixedTaps > 0 ? fixedTaps : runtimeTaps;
        const auto mirror = 2 * numTaps - 1;

        for (auto& sum : sums)
            sum = StereoPair {};

#pragma GCC unroll 32
        for (int j = 0; j < numTaps; ++j)
            for (int k = 0; k < 4; ++k)
                sums[k] += (stereo::load<StereoPair> (window + 2 * k + j) + stereo::load<StereoPair> (window + 2 * k + mirror - j)) * stereo::load<StereoPair> (taps + j);
    }

    /** The half-band filter over a block; see sumsOfEight for one output. Upsampling writes it
        to output[2i] and the centre tap's output, history[i + length/2] times the centre, to
        output[2i + 1]. Downsampling adds odd[i] times the centre to it and
        writes output[i]. */
    template <bool upsampling, bool allpass, int fixedTaps>
    inline ZELMOR_FORCE_INLINE void filterBlock (const StereoSample* history, int length, const StereoPair* taps,
                                                 int numTaps, double centreTap, const StereoSample* odd,
                                                 StereoSample* output,
                                                 int numOutputs, HalfBandOversampler::Thiran* thiran) noexcept
    {
        const auto mirror = length - 1;
        const auto centre = length / 2;
        int i = 0;
        HalfBandOversampler::Thiran delay {};

        if constexpr (allpass)
            delay = *thiran;

        const auto store = [&] (int index, StereoSample sum, StereoSample extra) {
            if constexpr (upsampling)
            {
                output[2 * index] = sum;
                output[2 * index + 1] = extra;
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

        for (; i + 7 < numOutputs; i += 8)
        {
            StereoPair sums[4];
            sumsOfEight<fixedTaps> (history + i, taps, numTaps, sums);

            const auto* source = upsampling ? history + i + centre : odd + i;

            for (int k = 0; k < 4; ++k)
            {
                const auto extra = stereo::load<StereoPair> (source + 2 * k) * centreTap;
                store (i + 2 * k, StereoSample { sums[k][0], sums[k][1] }, StereoSample { extra[0], extra[1] });
                store (i + 2 * k + 1, StereoSample { sums[k][2], sums[k][3] }, StereoSample { extra[2], extra[3] });
            }
        }

        for (; i < numOutputs; ++i)
        {
            const auto* window = history + i;
            StereoSample sum {};

            for (int j = 0; j < numTaps; ++j)
                sum += (window[j] + window[mirror - j]) * stereo::load<StereoPair> (taps + j)[0];

            store (i, sum, (upsampling ? window[centre] : odd[i]) * centreTap);
        }

        if constexpr (allpass)
            *thiran = delay;
    }

    /** Calls filter with the tap count as a constant for the kernels of the first two stages
        (all that 44.1 kHz and up need), else with 0 (counted at run time). */
    template <typename Filter>
    inline ZELMOR_FORCE_INLINE void withTapCount (int numTaps, Filter&& filter) noexcept
    {
        switch (numTaps)
        {
            // clang-format off
            case HalfBandOversampler::tapsOfFirstUp:    filter (std::integral_constant<int, HalfBandOversampler::tapsOfFirstUp>()); break;
            case HalfBandOversampler::tapsOfFirstDown:  filter (std::integral_constant<int, HalfBandOversampler::tapsOfFirstDown>()); break;
            case HalfBandOversampler::tapsOfSecondUp:   filter (std::integral_constant<int, HalfBandOversampler::tapsOfSecondUp>()); break;
            case HalfBandOversampler::tapsOfSecondDown: filter (std::integral_constant<int, HalfBandOversampler::tapsOfSecondDown>()); break;
            default:                                    filter (std::integral_constant<int, 0>()); break;
        }
        // clang-format on
    }

    ZELMOR_VECTOR_CLONES
    void upsampleBlock (const StereoSample* history, int length, const StereoPair* taps, int numTaps, double centreTap,
                        StereoSample* output, int numInputs) noexcept
    {
        withTapCount (numTaps, [&] (auto fixed) ZELMOR_FORCE_INLINE {
            filterBlock<true, false, fixed()> (history, length, taps, numTaps, centreTap, nullptr, output, numInputs, nullptr);
        });
    }

    /** With a Thiran delay, each output also goes through it, in order. */
    ZELMOR_VECTOR_CLONES
    void downsampleBlock (const StereoSample* history, int length, const StereoPair* taps, int numTaps, double centreTap,
                          const StereoSample* odd, StereoSample* output, int numOutputs,
                          HalfBandOversampler::Thiran* thiran) noexcept
    {
        withTapCount (numTaps, [&] (auto fixed) ZELMOR_FORCE_INLINE {
            if (thiran != nullptr)
                filterBlock<false, true, fixed()> (history, length, taps, numTaps, centreTap, odd, output, numOutputs, thiran);
            else
                filterBlock<false, false, fixed()> (history, length, taps, numTaps, centreTap, odd, output, numOutputs, nullptr);
        });
    }

    /** Keeps the last keep entries of the history in front for the next block. */
    void keepTail (std::vector<StereoSample>& history, int keep, int numAppended) noexcept
    {
        std::copy (history.begin() + numAppended, history.begin() + numAppended + keep, history.begin());
    }
}

void HalfBandOversampler::Stage::upsample (int numFrames, StereoSample* destination) noexcept
{
    upsampleBlock (upHistory.data(), up.length, up.evenTaps.data(), (int) up.evenTaps.size(), up.centreTap,
                   destination, numFrames);
    keepTail (upHistory, up.length - 1, numFrames);
}

StereoSample* HalfBandOversampler::Stage::upInput() noexcept
{
    return upHistory.data() + up.length - 1;
}

StereoSample* HalfBandOversampler::Stage::evenInput() noexcept
{
    return downHistory.data() + down.length - 1;
}

StereoSample* HalfBandOversampler::Stage::oddInput() noexcept
{
    return oddHistory.data() + oddDelayLength;
}

ZELMOR_VECTOR_CLONES
void HalfBandOversampler::Stage::splitOutput (int numFrames) noexcept
{
    auto* evenEnd = evenInput();
    auto* oddEnd = oddInput();
    const auto* in = output.data();

    // The even frames to the history, the odd ones to the delay: two of each at a time.
    stereo::inPairs (numFrames, [&] (int i, auto width) ZELMOR_FORCE_INLINE {
        if constexpr (std::is_same_v<decltype (width), StereoPair>)
        {
            const auto first = stereo::load<StereoPair> (in + 2 * i), second = stereo::load<StereoPair> (in + 2 * i + 2);
            stereo::store (evenEnd + i, __builtin_shufflevector (first, second, 0, 1, 4, 5));
            stereo::store (oddEnd + i, __builtin_shufflevector (first, second, 2, 3, 6, 7));
        }
        else
        {
            evenEnd[i] = in[2 * i];
            oddEnd[i] = in[2 * i + 1];
        }
    });
}

void HalfBandOversampler::Stage::downsample (StereoSample* destination, int numFrames, Thiran* delay) noexcept
{
    // The odd phase only passes through the centre tap, oddDelayLength input pairs late.
    downsampleBlock (downHistory.data(), down.length, down.evenTaps.data(), (int) down.evenTaps.size(), down.centreTap,
                     oddHistory.data(), destination, numFrames, delay);

    keepTail (downHistory, down.length - 1, numFrames);
    keepTail (oddHistory, oddDelayLength, numFrames);
}

ZELMOR_END_PAIR_VALUES

//==============================================================================
int HalfBandOversampler::orderFor (double sampleRate, double targetRate) noexcept
{
    auto ratio = juce::roundToInt (targetRate / sampleRate);

    if (ratio <= 0)
        ratio = 1;

    return juce::roundToInt (std::log2 (static_cast<double> (ratio)));
}

void HalfBandOversampler::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto order = orderFor (spec.sampleRate, target);
    const auto maximumBlockSize = static_cast<int> (spec.maximumBlockSize);

    stages.clear();
    stages.resize ((size_t) juce::jmax (0, order));
    latency = 0.0;

    auto framesOut = maximumBlockSize;
    auto factor = 1;

    for (size_t n = 0; n < stages.size(); ++n)
    {
        // The same settings, in the same float arithmetic, as juce::dsp::Oversampling uses for
        // its maximum-quality equiripple stages.
        // clang-format off
        const auto transitionUp   = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const auto transitionDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        const auto stopbandUp     = -90.0f + 10.0f * (float) n;
        const auto stopbandDown   = -75.0f + 10.0f * (float) n;
        // clang-format on

        auto& stage = stages[n];
        stage.up.design (transitionUp, stopbandUp);
        stage.down.design (transitionDown, stopbandDown);

        // Every stage's input is doubled, as the zeros stuffed in between halve the level. The
        // doubling is in the kernel that produces it (the stage before, or this one's for the
        // first input): a power of two scales each product and sum exactly, so the samples are
        // those of doubling the inputs, without a multiplication per sample.
        stage.up.scale (n + 1 < stages.size() ? (n == 0 ? 4.0 : 2.0) : (n == 0 ? 2.0 : 1.0));

        // Other counts work too, only slower.
        jassert (n > 1 || (int) stage.up.evenTaps.size() == (n == 0 ? tapsOfFirstUp : tapsOfSecondUp));
        jassert (n > 1 || (int) stage.down.evenTaps.size() == (n == 0 ? tapsOfFirstDown : tapsOfSecondDown));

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

    // Each stage reads its own history; the stage before writes its output there.
    std::copy (input, input + numFrames, stages.front().upInput());

    for (size_t n = 0; n < stages.size(); ++n)
    {
        const bool last = n + 1 == stages.size();
        stages[n].upsample (numFrames, last ? stages[n].output.data() : stages[n + 1].upInput());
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

    // Each stage takes its input apart into even and odd frames in a pass of its own, two frames
    // at a time; written by the filter above as it went, one output at a time, they cost more.
    stages.back().splitOutput (numFrames << (stages.size() - 1));

    for (auto n = stages.size() - 1; n > 0; --n)
    {
        stages[n].downsample (stages[n - 1].output.data(), numFrames << n, nullptr);
        stages[n - 1].splitOutput (numFrames << (n - 1));
    }

    stages.front().downsample (output, numFrames, useThiran ? &thiran : nullptr);
}
