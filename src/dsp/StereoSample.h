#pragma once

#include <cstddef>
#include <type_traits>

/** One sample of both channels, left in lane 0 and right in lane 1.

    The audio path works on interleaved stereo frames so that every per-sample step handles both
    channels at once with one SSE2 register of the baseline x86-64 build. Element-wise arithmetic
    on the lanes is the same IEEE arithmetic as on two scalars, so results are identical to a
    channel-by-channel loop. A mono signal runs in lane 0 with silence in lane 1.
*/
using StereoSample = double __attribute__ ((vector_size (16)));

/** Marks a hot loop for an AVX2 clone besides the baseline one, picked once at load time. The
    clones leave FMA out, so both round alike. Baseline only in two builds: with ThreadSanitizer
    (the loader runs GCC's clone resolvers before that sanitizer's runtime is up, which crashes)
    and with clang (the fuzzers), which wants the attribute on every declaration. */
#if defined (__SANITIZE_THREAD__) || defined (__clang__)
 #define ZELMOR_AVX2_CLONES
#else
 #define ZELMOR_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif

namespace stereo
{
    [[nodiscard]] inline StereoSample broadcast (double value) noexcept { return StereoSample { value, value }; }

    [[nodiscard]] inline StereoSample abs (StereoSample x) noexcept { return x < 0.0 ? -x : x; }
    [[nodiscard]] inline double abs (double x) noexcept { return x < 0.0 ? -x : x; }

    /** Whether a comparison holds in every lane (or for a scalar, whether it holds). */
    [[nodiscard]] inline bool allOf (bool condition) noexcept { return condition; }
    [[nodiscard]] inline bool allOf (decltype (StereoSample {} < 0.0) mask) noexcept { return mask[0] != 0 && mask[1] != 0; }

    /** A constant of the given sample type: the value itself, or in both lanes. */
    template <typename Value>
    [[nodiscard]] Value splat (double value) noexcept
    {
        if constexpr (std::is_same_v<Value, double>)
            return value;
        else
            return broadcast (value);
    }

    [[nodiscard]] inline StereoSample max (StereoSample a, StereoSample b) noexcept { return a < b ? b : a; }

    [[nodiscard]] inline StereoSample min (StereoSample a, StereoSample b) noexcept { return b < a ? b : a; }

    /** Interleaves numFrames samples of one or two planar channels (silence in a missing right). */
    template <typename SourceType>
    void interleave (StereoSample* frames, const SourceType* const* channels, int numChannels, int numFrames) noexcept
    {
        const auto* left = channels[0];
        const auto* right = numChannels > 1 ? channels[1] : nullptr;

        for (int i = 0; i < numFrames; ++i)
            frames[i] = StereoSample { static_cast<double> (left[i]), right != nullptr ? static_cast<double> (right[i]) : 0.0 };
    }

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
            for (int i = 0; i < numFrames; ++i)
                frames[i] *= gain.getNextValue();
        }
        else if (const auto value = gain.getTargetValue(); value != 1.0)
        {
            for (int i = 0; i < numFrames; ++i)
                frames[i] *= value;
        }
    }
}
