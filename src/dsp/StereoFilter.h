#pragma once

#include "StereoSample.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <initializer_list>

/** A second-order filter for both channels of a stereo signal, sharing one coefficient set.

    The arithmetic is JUCE's transposed direct form II, step for step, with both channels in one
    register. A new design is written into the coefficient set in place rather than swapped for a
    new object, so redesigning never allocates or frees anything and may happen on the audio
    thread.

    Two things happen on a grid of settleFrames frames of the stream, counted from reset, rather
    than at the ends of blocks, so that the output does not depend on how a host cuts the signal
    into blocks: tiny state values are flushed to zero (as JUCE's filters flush them, so that
    decaying tails never turn denormal), and the filter decides whether it is transparent, which
    it also does when it is reset or given a design.

    While a setting glides, a filter can take a design of its own at every frame of a span (see
    dsp/Glide.h): processInSeries with Span designs.
*/
class StereoFilter
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    using Design = std::array<double, 6>;

    StereoFilter();

    /** Designs for the frames of a span, one a frame, as the filter runs them: b0, b1, b2, a1
        and a2 divided by a0 (multiplied by 1 / a0, as JUCE's coefficients are), each in an array
        of its own so that a loop designing a span vectorizes. */
    struct Span
    {
        static constexpr int maxFrames = 64;
        std::array<std::array<double, maxFrames>, 5> coefficients;

        /** Writes frame i's design. */
        void set (int i, const Design& design) noexcept;

        /** Writes frame i's design from its numerator and denominator (a0 first). */
        inline ZELMOR_FORCE_INLINE void set (int i, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
        {
            const auto a0Inverse = a0 != 0.0 ? 1.0 / a0 : 0.0;
            coefficients[0][(size_t) i] = b0 * a0Inverse;
            coefficients[1][(size_t) i] = b1 * a0Inverse;
            coefficients[2][(size_t) i] = b2 * a0Inverse;
            coefficients[3][(size_t) i] = a1 * a0Inverse;
            coefficients[4][(size_t) i] = a2 * a0Inverse;
        }

        /** Frames [from, to) take the design the filter holds. */
        void hold (int from, int to, const StereoFilter& filter) noexcept;
    };

    /** Writes a new design (b0, b1, b2, a0, a1, a2) into the coefficient set. */
    void setDesign (const Design& design) noexcept;

    /** Clears the state of both channels and starts the grid again. */
    void reset() noexcept;

    /** Filters numFrames frames in place. */
    void process (StereoSample* frames, int numFrames) noexcept;

    /** Whether the filter passes frames through untouched: it was found transparent (numerator
        equal to denominator within transparencyTolerance, and no state left) when last decided.
        Running it instead would return every sample as it came, to that tolerance. */
    [[nodiscard]] bool isTransparent() const noexcept { return transparent; }

    [[nodiscard]] const Coefficients& getCoefficients() const noexcept { return *coefficients; }

    static constexpr double transparencyTolerance = 1.0e-12;

    /** The grid's spacing. Renders made in blocks of this size (and the golden renders are)
        sound as they did when the flush came at the end of every block. */
    static constexpr int settleFrames = 256;

    /** Runs the filters one after the other over numFrames frames, in one pass: the same
        results as calling process on each in turn. */
    static void processInSeries (std::initializer_list<StereoFilter*> filters, StereoSample* frames, int numFrames) noexcept;

    /** The same over the numFrames frames (at most Span::maxFrames) of a span in which some
        filters glide: a filter with a Span in designs takes each frame's design from it, and
        keeps the last as its own; one with nullptr keeps its own design throughout. */
    static void processInSeries (std::initializer_list<StereoFilter*> filters, std::initializer_list<const Span*> designs,
                                 StereoSample* frames, int numFrames) noexcept;

private:
    template <int count>
    static void runInSeries (StereoFilter* const* filters, StereoSample* frames, int numFrames) noexcept;

    /** Runs the filters that are not transparent over numFrames frames, which end at or before
        the next point of every filter's grid. */
    static void runActive (std::initializer_list<StereoFilter*> filters, StereoSample* frames, int numFrames) noexcept;

    template <int count>
    static void runGliding (StereoFilter* const* filters, const Span* const* designs, int offset, StereoSample* frames, int numFrames) noexcept;

    /** Counts numFrames processed frames; at a point of the grid flushes and decides. */
    void advance (int numFrames) noexcept;

    void decideTransparency() noexcept;

    Coefficients::Ptr coefficients;
    StereoSample state1 {}, state2 {};
    int framesToGrid = settleFrames;
    bool transparent = true;

    JUCE_DECLARE_NON_COPYABLE (StereoFilter)
};
