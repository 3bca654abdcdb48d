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
*/
class StereoFilter
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    using Design = std::array<double, 6>;

    StereoFilter();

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

private:
    template <int count>
    static void runInSeries (StereoFilter* const* filters, StereoSample* frames, int numFrames) noexcept;

    /** Runs the filters that are not transparent over numFrames frames, which end at or before
        the next point of every filter's grid. */
    static void runActive (std::initializer_list<StereoFilter*> filters, StereoSample* frames, int numFrames) noexcept;

    /** Counts numFrames processed frames; at a point of the grid flushes and decides. */
    void advance (int numFrames) noexcept;

    void decideTransparency() noexcept;

    Coefficients::Ptr coefficients;
    StereoSample state1 {}, state2 {};
    int framesToGrid = settleFrames;
    bool transparent = true;

    JUCE_DECLARE_NON_COPYABLE (StereoFilter)
};
