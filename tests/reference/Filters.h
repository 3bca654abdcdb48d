#pragma once

#include "StereoFilter.h"
#include "dsp/Voicing.h"

// The straightforward form of this unit, kept to check the optimised one against.
namespace reference
{

    /** Fourth-order high-pass: two identical second-order sections. Used as the low cut of the
    audio path and as the transformer's output roll-off.
*/
    class HiPass
    {
    public:
        HiPass() = default;

        /** Stores the rate, clears the filter state and designs with the stored frequency as it is. */
        void prepare (double newSampleRate) noexcept;

        /** Stores the frequency, clamped below Nyquist, and designs both sections. */
        void setFrequency (double hz) noexcept;

        /** Runs both sections over the first numSamples samples of every channel (at most two). */
        void process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

        void snapToZero() noexcept;

        // clang-format off
    [[nodiscard]] double getFrequency() const noexcept  { return frequency; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] const StereoFilter& getFirstStage() const noexcept  { return firstStage; }
        // clang-format on
        [[nodiscard]] const StereoFilter& getSecondStage() const noexcept { return secondStage; }

        static constexpr double cornerFactor = Voicing::Filters::lowCutCornerFactor;
        static constexpr double sectionQ = Voicing::Filters::lowCutSectionQ;

    private:
        void design() noexcept;

        double frequency = 10.0;
        double sampleRate = 44100.0;
        StereoFilter firstStage, secondStage;
    };

    /** Isolates a band: a second-order high-pass followed by a band-pass at the same frequency. */
    class SelectorFilter
    {
    public:
        SelectorFilter() = default;

        /** Stores the rate, clears the filter state and designs. */
        void prepare (double newSampleRate) noexcept;

        void setFrequency (double hz) noexcept { frequency = hz; }
        void setQ (double newQ) noexcept { q = newQ; }

        /** Designs both parts from the current frequency, Q and rate. */
        void updateCoefficients() noexcept;

        /** High-pass then band-pass over the first numSamples samples of every channel (at most two). */
        void process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

        // clang-format off
    [[nodiscard]] double getFrequency() const noexcept  { return frequency; }
    [[nodiscard]] double getQ() const noexcept          { return q; }
        // clang-format on
        [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
        [[nodiscard]] const StereoFilter& getHighPass() const noexcept { return highPass; }
        [[nodiscard]] const StereoFilter& getBandPass() const noexcept { return bandPass; }

    private:
        double frequency = 1000.0;
        double q = 0.707;
        double sampleRate = 44100.0;
        StereoFilter highPass, bandPass;
    };

    /** Designs that follow a setting stay below Nyquist. */
    [[nodiscard]] inline double clampBelowNyquist (double hz, double sampleRate) noexcept
    {
        return juce::jmin (0.499 * sampleRate, hz);
    }

} // namespace reference
