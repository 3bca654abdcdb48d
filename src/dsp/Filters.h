#pragma once

#include "StereoFilter.h"
#include "Voicing.h"

/** Fourth-order high-pass: two identical second-order sections. Used as the low cut of the
    audio path and as the transformer's output roll-off.
*/
class HiPass
{
public:
    HiPass() = default;

    /** Takes the rate, clears the filter state and designs with the stored frequency as it is. */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Clears the filter state. */
    void reset() noexcept;

    /** Stores the frequency, clamped below Nyquist, and designs both sections. */
    void setFrequency (double hz) noexcept;

    /** Runs both sections over numFrames frames in place. */
    void process (StereoSample* frames, int numFrames) noexcept;

    /** Both sections, for running them in one pass with the filters around them. */
    [[nodiscard]] std::array<StereoFilter*, 2> sections() noexcept { return { &firstStage, &secondStage }; }

    [[nodiscard]] double getFrequency() const noexcept  { return frequency; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] const StereoFilter& getFirstStage() const noexcept  { return firstStage; }
    [[nodiscard]] const StereoFilter& getSecondStage() const noexcept { return secondStage; }

    static constexpr double cornerFactor = Voicing::Filters::lowCutCornerFactor;
    static constexpr double sectionQ = Voicing::Filters::lowCutSectionQ;

private:
    /** Designs both sections from the frequency and the rate. */
    void update() noexcept;

    double frequency = 10.0;
    double sampleRate = 44100.0;
    StereoFilter firstStage, secondStage;
};

/** Isolates a band: a second-order high-pass followed by a band-pass at the same frequency. */
class SelectorFilter
{
public:
    SelectorFilter() = default;

    /** Takes the rate, clears the filter state and designs. */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Clears the filter state. */
    void reset() noexcept;

    /** Stores the frequency and the Q and designs both parts. */
    void setFrequencyAndQ (double hz, double newQ) noexcept;

    /** High-pass then band-pass over numFrames frames in place. */
    void process (StereoSample* frames, int numFrames) noexcept;

    /** Both parts, for running them in one pass with the filters around them. */
    [[nodiscard]] std::array<StereoFilter*, 2> sections() noexcept { return { &highPass, &bandPass }; }

    [[nodiscard]] double getFrequency() const noexcept  { return frequency; }
    [[nodiscard]] double getQ() const noexcept          { return q; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] const StereoFilter& getHighPass() const noexcept { return highPass; }
    [[nodiscard]] const StereoFilter& getBandPass() const noexcept { return bandPass; }

private:
    /** Designs both parts from the frequency, the Q and the rate. */
    void update() noexcept;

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

/** The air (high) and bass-lift (low) shelves that follow the saturation stage: fixed corners
    and Qs, only the gain follows a setting. */
namespace Shelves
{
    using namespace Voicing::Filters;

    [[nodiscard]] inline StereoFilter::Design air (double sampleRate, double gain) noexcept
    {
        return juce::dsp::IIR::ArrayCoefficients<double>::makeHighShelf (
            sampleRate, clampBelowNyquist (airFrequency, sampleRate), airQ, gain);
    }

    [[nodiscard]] inline StereoFilter::Design lift (double sampleRate, double gain) noexcept
    {
        return juce::dsp::IIR::ArrayCoefficients<double>::makeLowShelf (
            sampleRate, clampBelowNyquist (liftFrequency, sampleRate), liftQ, gain);
    }
}
