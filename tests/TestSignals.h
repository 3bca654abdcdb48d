/*
 * Builds channel-major float test signals, measures them, and runs the engine's units over planar
 * double buffers. `sine` and `noise` fill every channel at once, `peak` and `allFinite` inspect
 * the results, and `processPlanar` bridges to units that work on interleaved `StereoSample`
 * frames. Each 64-frame chunk is interleaved into a stack array, passed to the unit's `process`
 * (with a channel count only when `TakesChannelCount` finds that overload), then written back over
 * the same samples.
 */
#pragma once

// Test signals, and running the engine's units over them: the DSP layer's helpers.

#include "dsp/StereoSample.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace test
{
    using Signal = std::vector<std::vector<float>>; // [channel][sample]

    // Every channel gets the same sine, starting at phase zero: sample i is
    // amplitude·sin(2π·frequency·i/sampleRate), so 1000 Hz at 48000 Hz repeats every 48 samples.
    inline Signal sine (int numChannels, int numSamples, double frequency, double sampleRate, float amplitude)
    {
        Signal signal ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

        for (auto& channel : signal)
            for (int i = 0; i < numSamples; ++i)
                channel[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

        return signal;
    }

    // One generator fills the channels in turn, so channels differ while the same seed always
    // rebuilds the same signal; values are uniform in [-amplitude, amplitude) because nextFloat
    // lies in [0, 1).
    inline Signal noise (int numChannels, int numSamples, float amplitude, juce::int64 seed = 1)
    {
        juce::Random random (seed);
        Signal signal ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

        for (auto& channel : signal)
            for (auto& sample : channel)
                sample = amplitude * (2.0f * random.nextFloat() - 1.0f);

        return signal;
    }

    // Largest absolute value from index `from` on, so a caller can skip a settling stretch; an
    // empty vector or `from` past the end yields 0.
    inline float peak (const std::vector<float>& samples, size_t from = 0)
    {
        float result = 0.0f;

        for (size_t i = from; i < samples.size(); ++i)
            result = std::max (result, std::abs (samples[i]));

        return result;
    }

    /** Whether every sample is a finite number. */
    inline bool allFinite (const Signal& signal)
    {
        for (auto& channel : signal)
            for (auto sample : channel)
                if (! std::isfinite (sample))
                    return false;

        return true;
    }

    // Same check over every channel and sample of an AudioBuffer.
    inline bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;

        return true;
    }

    // Detection idiom: the specialization below is chosen only when `process(StereoSample*, int,
    // int)` compiles for `Unit`, otherwise this false case stands.
    template <typename Unit, typename = void>
    struct TakesChannelCount : std::false_type
    {
    };
    template <typename Unit>
    struct TakesChannelCount<Unit, std::void_t<decltype (std::declval<Unit&>().process ((StereoSample*) nullptr, 0, 0))>>
        : std::true_type
    {
    };

    /** Runs a unit of the engine (which works on interleaved frames) over count samples of one
        or two planar channels from start, in place, a stack-sized chunk at a time. */
    template <typename Unit>
    void processPlanar (Unit& unit, juce::AudioBuffer<double>& buffer, int start = 0, int count = -1)
    {
        // At most two channels are touched, and any further channels are left as they are; a mono
        // buffer passes nullptr as its second pointer.
        const auto numChannels = juce::jmin (2, buffer.getNumChannels());
        double* channels[] = { buffer.getWritePointer (0, start), numChannels > 1 ? buffer.getWritePointer (1, start) : nullptr };
        constexpr int chunkSize = 64;
        StereoSample chunk[chunkSize];

        // A negative count means up to the buffer's end; 150 samples run as chunks of 64, 64 and
        // 22.
        for (int done = 0, total = count < 0 ? buffer.getNumSamples() - start : count; done < total; done += chunkSize)
        {
            const auto n = juce::jmin (chunkSize, total - done);
            double* const offset[] = { channels[0] + done, numChannels > 1 ? channels[1] + done : nullptr };
            stereo::interleave (chunk, offset, numChannels, n);

            if constexpr (TakesChannelCount<Unit>::value)
                unit.process (chunk, n, numChannels);
            else
                unit.process (chunk, n);

            stereo::deinterleave (offset, numChannels, chunk, n);
        }
    }
}
