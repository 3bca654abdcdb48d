#pragma once

#include "CodeGeneration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

/** How a unit runs while a setting glides.

    Every continuous setting glides over Voicing::rampSeconds, and its filter or time constant
    follows it at every frame, as the straightforward forms in tests/reference do. Redesigning and
    running one frame at a time made a moving knob cost up to four times a still one; so a unit
    walks a gliding stretch in spans instead: it first designs every frame of the span (the
    designs of a span side by side, in a loop the compiler vectorizes), then runs the span in one
    pass that takes each frame's design. Each frame's design depends only on where the glide is at
    that frame, never on where a span or a block begins, so the output is the same however the
    host cuts the signal into blocks. Once the glides have ended the unit runs as for a steady
    setting, with the designs of the settings themselves.

    The designs' transcendental functions are the two below: std::exp and std::tan are calls
    the compiler cannot vectorize, and one per frame cost more than the rest of the frame's work.
*/
namespace glide
{
    /** Walks numFrames frames: while gliding() holds, in spans of at most maxSpan frames, each
        designed by design (count), which moves every glide count frames on and designs each of
        those frames, then run by run (start, count, true); the frames after the glides have
        ended in one piece, run (start, count, false), with the settled designs. */
    template <typename Gliding, typename Design, typename Run>
    inline ZELMOR_FORCE_INLINE void walk (int numFrames, int maxSpan, Gliding&& gliding, Design&& design, Run&& run)
    {
        int start = 0;

        for (; start < numFrames && gliding();)
        {
            const auto count = std::min (maxSpan, numFrames - start);
            design (count);
            run (start, count, true);
            start += count;
        }

        if (start < numFrames)
            run (start, numFrames - start, false);
    }

    /** The next count values of a smoother, exactly as count calls of getNextValue give them.
        The smoother steps as a local copy, in registers: stepped in place, each step would wait
        for the last one's value to go through memory, since the values written could alias it. */
    template <typename Smoother>
    inline ZELMOR_FORCE_INLINE void nextValues (Smoother& smoother, double* values, int count) noexcept
    {
        auto local = smoother;
        for (int i = 0; i < count; ++i)
            values[i] = local.getNextValue();
        smoother = local;
    }

    /** The same for several smoothers, smoother k's values into values[k]: they step in one loop,
        so that none waits for another's steps. */
    template <typename Smoother, size_t n, size_t maxFrames>
    inline ZELMOR_FORCE_INLINE void nextValues (std::array<Smoother, n>& smoothers, double (&values)[n][maxFrames], int count) noexcept
    {
        auto local = smoothers;
        for (int i = 0; i < count; ++i)
            for (size_t k = 0; k < n; ++k)
                values[k][i] = local[k].getNextValue();
        smoothers = local;
    }

    /** Where a glide that ended within count frames reached its setting: the first of the
        frames at the end that hold it (count if none does). From there on a unit takes the
        setting's own design, which a steady setting has, rather than one made for the glide. */
    inline int endOf (const double* values, int count, double setting) noexcept
    {
        auto end = count;
        while (end > 0 && values[end - 1] == setting)
            --end;
        return end;
    }

    namespace detail
    {
        inline ZELMOR_FORCE_INLINE std::int64_t bitsOf (double x) noexcept
        {
            return __builtin_bit_cast(std::int64_t, x);
        }

        inline ZELMOR_FORCE_INLINE double fromBits (std::int64_t bits) noexcept
        {
            return __builtin_bit_cast(double, bits);
        }
    }

    /** e^x for x <= 0, within two ulps of std::exp (and 0 below -708, where it is below 4e-308), in
        arithmetic a loop vectorizes: x = k ln 2 + r with |r| <= ln 2 / 2 (ln 2 in two parts, so
        that k ln 2 is exact), e^r by its Taylor series to r^13 (the rest is below 4e-18 of it),
        and 2^k written into the exponent's bits. Below -708 that exponent is not one, and the
        result is replaced by 0, choosing by the bits as integers: a choice on doubles, or a
        clamped input whose result the compiler could work out, would be a branch here, and a
        branch stops the vectorizer. */
    inline ZELMOR_FORCE_INLINE double expOfNegative (double x) noexcept
    {
        constexpr double shifter = 0x1.8p52; // adding it rounds to an integer, kept in the low bits
        constexpr double log2e = 1.4426950408889634, ln2High = 6.93147180369123816490e-01, ln2Low = 1.90821492927058770002e-10;

        // Negative doubles order as their bits do, read unsigned: beyond -708 (and for anything
        // not negative, which is not asked for) the result is 0.
        const auto underflows = static_cast<std::uint64_t> (detail::bitsOf (x)) > static_cast<std::uint64_t> (detail::bitsOf (-708.0));

        const auto shifted = x * log2e + shifter;
        const auto k = shifted - shifter;
        const auto r = (x - k * ln2High) - k * ln2Low;

        auto p = 1.0 / 6227020800.0;
        p = p * r + 1.0 / 479001600.0;
        p = p * r + 1.0 / 39916800.0;
        p = p * r + 1.0 / 3628800.0;
        p = p * r + 1.0 / 362880.0;
        p = p * r + 1.0 / 40320.0;
        p = p * r + 1.0 / 5040.0;
        p = p * r + 1.0 / 720.0;
        p = p * r + 1.0 / 120.0;
        p = p * r + 1.0 / 24.0;
        p = p * r + 1.0 / 6.0;
        p = p * r + 0.5;
        p = p * r + 1.0;
        p = p * r + 1.0;

        // Worked out and shifted as unsigned: for an x that underflows (the result is masked to
        // 0 below) the field is negative, or the difference overflows, and both are undefined on
        // signed integers. Unsigned, the bits are the same wherever the result is kept.
        const auto exponent = static_cast<std::uint64_t> (detail::bitsOf (shifted)) - static_cast<std::uint64_t> (detail::bitsOf (shifter)) + 1023u;
        const auto twoToK = detail::fromBits (static_cast<std::int64_t> (exponent << 52));
        const auto result = detail::bitsOf (p * twoToK);
        return detail::fromBits (result & (static_cast<std::int64_t> (underflows) - 1));
    }

    /** Below this, tanOfSmall holds. */
    constexpr double smallAngle = 0.1;

    /** tan x for 0 <= x <= smallAngle, within two ulps of std::tan, by its Taylor series to x^15
        (the rest is below 1e-19 of it). The filters that glide have their corners far below
        Nyquist (a tenth of an angle of pi is a thirtieth of the rate); a design beyond uses
        std::tan. */
    inline ZELMOR_FORCE_INLINE double tanOfSmall (double x) noexcept
    {
        const auto x2 = x * x;
        auto p = 929569.0 / 638512875.0;
        p = p * x2 + 21844.0 / 6081075.0;
        p = p * x2 + 1382.0 / 155925.0;
        p = p * x2 + 62.0 / 2835.0;
        p = p * x2 + 17.0 / 315.0;
        p = p * x2 + 2.0 / 15.0;
        p = p * x2 + 1.0 / 3.0;
        return x + x * (p * x2);
    }

    /** A linear glide whose frame n is start + n step, worked out from where the glide began
        rather than by adding the step frame after frame: a span's values then do not wait on
        each other, and a loop takes several at once (a run of additions, as juce::SmoothedValue
        makes, is one long chain of dependent steps). As with that class, a glide of the frames
        reset gives lands on its target exactly, and a new target starts a full glide from where
        it is. The value of frame n depends only on the glide, never on where a block begins. */
    class LinearRamp
    {
    public:
        explicit LinearRamp (double initial) noexcept
            : start (initial), target (initial)
        {
        }

        /** Glides of floor (seconds * sampleRate) frames from now on; ends the glide at its target. */
        void reset (double sampleRate, double seconds) noexcept
        {
            framesPerGlide = (int) std::floor (seconds * sampleRate);
            setCurrentAndTargetValue (target);
        }

        void setCurrentAndTargetValue (double value) noexcept
        {
            start = target = value;
            remaining = 0;
        }

        void setTargetValue (double newTarget) noexcept
        {
            if (newTarget == target)
                return;

            if (framesPerGlide <= 0)
            {
                setCurrentAndTargetValue (newTarget);
                return;
            }

            start = getCurrentValue();
            target = newTarget;
            taken = 0;
            remaining = framesPerGlide;
            step = (target - start) / framesPerGlide;
        }

        // clang-format off
        [[nodiscard]] bool isSmoothing() const noexcept        { return remaining > 0; }
        [[nodiscard]] double getTargetValue() const noexcept   { return target; }
        [[nodiscard]] double getCurrentValue() const noexcept  { return remaining > 0 ? start + step * taken : target; }
        // clang-format on

        /** The next count frames' values. */
        inline ZELMOR_FORCE_INLINE void nextValues (double* values, int count) noexcept
        {
            const auto gliding = std::min (count, remaining);
            const auto from = start, by = step;
            const auto first = taken + 1;

            for (int i = 0; i < gliding; ++i)
                values[i] = from + by * (double) (first + i);

            taken += gliding;
            remaining -= gliding;

            // The last frame of a glide is its target, not the sum's rounding of it.
            if (gliding > 0 && remaining == 0)
                values[gliding - 1] = target;

            std::fill (values + gliding, values + count, target);
        }

    private:
        double start, target, step = 0.0;
        int framesPerGlide = 0, taken = 0, remaining = 0;
    };
}
