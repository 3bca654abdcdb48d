#pragma once

#include "CodeGeneration.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

/** One sample of both channels, left in lane 0 and right in lane 1.

    The audio path works on interleaved stereo frames so that every per-sample step handles both
    channels at once with one SSE2 register of the baseline x86-64 build. Element-wise arithmetic
    on the lanes is the same IEEE arithmetic as on two scalars, so results are identical to a
    channel-by-channel loop. A mono signal runs in lane 0 with silence in lane 1.
*/
using StereoSample = double __attribute__ ((vector_size (16)));

/** Two neighbouring frames; with AVX2 one register. Steps that do not depend on the frame before
    run over a block two frames at a time in these. Never stored as such: the baseline build would
    give them 16-byte alignment while an AVX2 clone assumes 32, so they are loaded and stored as
    bytes (stereo::load, stereo::store). */
using StereoPair = double __attribute__ ((vector_size (32)));

ZELMOR_BEGIN_PAIR_VALUES

namespace stereo
{
    [[nodiscard]] inline StereoSample broadcast (double value) noexcept { return StereoSample { value, value }; }

    /** The magnitude by a select, as every step here is written, so that a vector takes the same
        path in every lane (and -0.0 stays -0.0, as it always has). */
    template <typename Value>
    [[nodiscard]] inline ZELMOR_FORCE_INLINE Value abs (Value x) noexcept
    {
        return x < 0.0 ? -x : x;
    }

    /** Whether a comparison holds in every lane (or for a scalar, whether it holds). */
    [[nodiscard]] inline bool allOf (bool condition) noexcept { return condition; }
    [[nodiscard]] inline bool allOf (decltype (StereoSample {} < 0.0) mask) noexcept { return mask[0] != 0 && mask[1] != 0; }

    /** A constant of the given sample type: the value itself, or in every lane. */
    template <typename Value>
    [[nodiscard]] inline ZELMOR_FORCE_INLINE Value splat (double value) noexcept
    {
        if constexpr (std::is_same_v<Value, double>)
            return value;
        else
            return value - Value {}; // subtracting zero keeps every value, -0.0 included
    }

    template <typename Value>
    [[nodiscard]] inline ZELMOR_FORCE_INLINE Value max (Value a, Value b) noexcept
    {
        return a < b ? b : a;
    }

    template <typename Value>
    [[nodiscard]] inline ZELMOR_FORCE_INLINE Value min (Value a, Value b) noexcept
    {
        return b < a ? b : a;
    }

    /** Reads one frame (StereoSample) or two (StereoPair) at frames, or a StereoPair kept in
        memory. */
    template <typename Value, typename Source>
    [[nodiscard]] inline ZELMOR_FORCE_INLINE Value load (const Source* frames) noexcept
    {
        Value value;
        std::memcpy (&value, frames, sizeof (value));
        return value;
    }

    template <typename Value>
    inline ZELMOR_FORCE_INLINE void store (StereoSample* frames, Value value) noexcept
    {
        std::memcpy (frames, &value, sizeof (value));
    }

    /** Calls step (index, width) for numFrames frames: with a StereoPair for two frames at a time,
        then with a StereoSample for an odd one left. Only for steps that do not depend on the
        frame before. */
    template <typename Step>
    inline ZELMOR_FORCE_INLINE void inPairs (int numFrames, Step&& step) noexcept
    {
        const auto pairedFrames = numFrames & ~1;

        for (int i = 0; i < pairedFrames; i += 2)
            step (i, StereoPair {});

        if (pairedFrames < numFrames)
            step (pairedFrames, StereoSample {});
    }

    /** A value in each width a pass of inPairs takes, made once before the pass: made inside
        it, GCC rebuilt the vector from the scalar at every step. */
    struct Splat
    {
        StereoSample one;
        StereoPair two;

        explicit Splat (double value) noexcept : one (splat<StereoSample> (value)), two (splat<StereoPair> (value)) {}

        template <typename Input>
        [[nodiscard]] inline ZELMOR_FORCE_INLINE Input as() const noexcept
        {
            if constexpr (std::is_same_v<Input, StereoPair>)
                return two;
            else
                return one;
        }
    };

    /** Interleaves numFrames samples of one or two planar channels (silence in a missing right). */
    template <typename SourceType>
    void interleave (StereoSample* frames, const SourceType* const* channels, int numChannels, int numFrames) noexcept
    {
        const auto* left = channels[0];
        const auto* right = numChannels > 1 ? channels[1] : nullptr;

        for (int i = 0; i < numFrames; ++i)
            frames[i] = StereoSample { static_cast<double> (left[i]), right != nullptr ? static_cast<double> (right[i]) : 0.0 };
    }

    /** Interleaves numFrames samples of the left and, if given, the right channel (silence in a
        missing right), taking every sample that is not a finite number as silence, and keeps the
        samples so taken in keepLeft and keepRight (if given). */
    void interleaveFinite (StereoSample* frames, const float* left, const float* right,
                           float* keepLeft, float* keepRight, int numFrames) noexcept;

    /** Narrows the lanes in use of numFrames frames to planar float channels, and returns the
        largest magnitude written (what a meter of the output reads). */
    float deinterleaveToFloat (float* const* channels, int numChannels, const StereoSample* frames, int numFrames) noexcept;

    /** Writes the lanes in use of numFrames frames back to planar channels. */
    template <typename DestinationType>
    void deinterleave (DestinationType* const* channels, int numChannels, const StereoSample* frames, int numFrames) noexcept
    {
        for (int c = 0; c < numChannels && c < 2; ++c)
            for (int i = 0; i < numFrames; ++i)
                channels[c][i] = static_cast<DestinationType> (frames[i][c]);
    }

    /** A gain ramp over numFrames frames, as JUCE's SmoothedValue::applyGain does: step by step
        while gliding, else the settled value (multiplying by 1 is skipped; it changes nothing). */
    template <typename Smoother>
    void applyGain (Smoother& gain, StereoSample* frames, int numFrames) noexcept
    {
        if (gain.isSmoothing())
        {
            // Stepped as a local copy, which stays in registers: the frames could alias it.
            auto local = gain;
            for (int i = 0; i < numFrames; ++i)
                frames[i] *= local.getNextValue();
            gain = local;
        }
        else if (const auto value = gain.getTargetValue(); value != 1.0)
        {
            for (int i = 0; i < numFrames; ++i)
                frames[i] *= value;
        }
    }
}

ZELMOR_END_PAIR_VALUES
