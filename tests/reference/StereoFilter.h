#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// The straightforward form of this unit, kept to check the optimised one against.
namespace reference
{

    /** One biquad per channel for up to two channels, all sharing a single coefficient set.

    A new design is written into that set in place rather than swapped for a new object, so
    redesigning never allocates or frees anything and may happen on the audio thread. The set
    starts as a second-order identity, so the filters never change order (which would make
    JUCE reallocate their state inside process).
*/
    class StereoFilter
    {
    public:
        static constexpr int maxChannels = 2;
        using Coefficients = juce::dsp::IIR::Coefficients<double>;
        using Design = std::array<double, 6>;

        StereoFilter();

        /** Writes a new design (b0, b1, b2, a0, a1, a2) into the shared coefficient set. */
        void setDesign (const Design& design) noexcept;

        /** Clears the state of every channel. */
        void reset() noexcept;

        /** Filters numSamples samples of one channel in place. */
        void process (int channel, double* samples, int numSamples) noexcept;

        /** Filters the first numSamples samples of every channel of the buffer (at most two). */
        void process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

        /** Flushes tiny state values to zero, so that decaying tails never turn denormal. */
        void snapToZero() noexcept;

        [[nodiscard]] const Coefficients& getCoefficients() const noexcept { return *coefficients; }
        [[nodiscard]] bool sharesCoefficients() const noexcept;

    private:
        Coefficients::Ptr coefficients;
        std::array<juce::dsp::IIR::Filter<double>, maxChannels> filters;

        JUCE_DECLARE_NON_COPYABLE (StereoFilter)
    };

    /** Runs two filters one after the other over the first numSamples samples of every channel. */
    void processInSeries (StereoFilter& first, StereoFilter& second,
                          juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

} // namespace reference
