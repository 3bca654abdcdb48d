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
*/
class StereoFilter
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    using Design = std::array<double, 6>;

    StereoFilter();

    /** Writes a new design (b0, b1, b2, a0, a1, a2) into the coefficient set. */
    void setDesign (const Design& design) noexcept;

    /** Clears the state of both channels. */
    void reset() noexcept;

    /** Filters numFrames frames in place; returns at once while the filter is transparent.
        Tiny state values are flushed to zero at the end, so that decaying tails never turn
        denormal. */
    void process (StereoSample* frames, int numFrames) noexcept;

    /** Flushes tiny state values to zero. */
    void snapToZero() noexcept;

    /** True when the design passes its input through unchanged (numerator equal to denominator
        within transparencyTolerance) and no state is left: processing would then return every
        sample as it came, to that tolerance, and leave no state behind. */
    [[nodiscard]] bool isTransparent() const noexcept;

    [[nodiscard]] const Coefficients& getCoefficients() const noexcept { return *coefficients; }

    static constexpr double transparencyTolerance = 1.0e-12;

    /** Runs the filters one after the other over numFrames frames, in one pass: the same
        results as calling process on each in turn (transparent ones are skipped likewise). */
    static void processInSeries (std::initializer_list<StereoFilter*> filters, StereoSample* frames, int numFrames) noexcept;

private:
    template <int count>
    static void runInSeries (StereoFilter* const* filters, StereoSample* frames, int numFrames) noexcept;

    /** Filters without flushing the state. */
    void run (StereoSample* frames, int numFrames) noexcept;

    Coefficients::Ptr coefficients;
    StereoSample state1 {}, state2 {};

    JUCE_DECLARE_NON_COPYABLE (StereoFilter)
};
