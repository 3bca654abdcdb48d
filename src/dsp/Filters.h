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

    /** Designs the sections for count frames of a glide, at hz[i] each (clamped as setFrequency
        clamps), into span; what the filter stores is left as it is. */
    void designSpan (const double* hz, int count, StereoFilter::Span& span) const noexcept;

    /** Runs both sections over numFrames frames in place. */
    void process (StereoSample* frames, int numFrames) noexcept;

    /** Both sections, for running them in one pass with the filters around them. */
    [[nodiscard]] std::array<StereoFilter*, 2> sections() noexcept { return { &firstStage, &secondStage }; }

    // clang-format off
    [[nodiscard]] double getFrequency() const noexcept  { return frequency; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] const StereoFilter& getFirstStage() const noexcept  { return firstStage; }
    // clang-format on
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

    /** Designs both parts for count frames of a glide, at hz[i] each with the stored Q, into
        the two spans; what the filter stores is left as it is. */
    void designSpan (const double* hz, int count, StereoFilter::Span& highPassSpan, StereoFilter::Span& bandPassSpan) const noexcept;

    /** High-pass then band-pass over numFrames frames in place. */
    void process (StereoSample* frames, int numFrames) noexcept;

    /** Both parts, for running them in one pass with the filters around them. */
    [[nodiscard]] std::array<StereoFilter*, 2> sections() noexcept { return { &highPass, &bandPass }; }

    // clang-format off
    [[nodiscard]] double getFrequency() const noexcept  { return frequency; }
    [[nodiscard]] double getQ() const noexcept          { return q; }
    // clang-format on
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

/** A shelf whose corner and Q are fixed and whose gain follows a setting: JUCE's high or low
    shelf, step for step (so the same design to the last bit), with the corner's cosine and sine
    worked out once for the rate rather than at every design. */
class Shelf
{
public:
    enum class Side
    {
        low,
        high
    };

    constexpr Shelf (Side shelfSide, double cornerHz, double shelfQ) noexcept : side (shelfSide), corner (cornerHz), q (shelfQ) {}

    /** Works out the corner for the rate (clamped below Nyquist). */
    void prepare (double sampleRate) noexcept;

    /** The design for a gain (a factor, 1 being flat). */
    [[nodiscard]] StereoFilter::Design design (double gain) const noexcept;

    /** The designs for count frames of a glide, at gains[i] each, into span. */
    void designSpan (const double* gains, int count, StereoFilter::Span& span) const noexcept;

private:
    template <Side shelfSide, typename Sink>
    void designWith (double gain, Sink&& sink) const noexcept;

    Side side;
    double corner, q;
    double cosine = 1.0, sine = 0.0;
};

/** The air (high) and bass-lift (low) shelves that follow the saturation stage: fixed corners
    and Qs, only the gain follows a setting. */
namespace Shelves
{
    [[nodiscard]] inline Shelf air() noexcept
    {
        return { Shelf::Side::high, Voicing::Filters::airFrequency, Voicing::Filters::airQ };
    }

    [[nodiscard]] inline Shelf lift() noexcept
    {
        return { Shelf::Side::low, Voicing::Filters::liftFrequency, Voicing::Filters::liftQ };
    }

    /** One design, for a rate and a gain. */
    [[nodiscard]] inline StereoFilter::Design air (double sampleRate, double gain) noexcept
    {
        auto shelf = air();
        shelf.prepare (sampleRate);
        return shelf.design (gain);
    }

    [[nodiscard]] inline StereoFilter::Design lift (double sampleRate, double gain) noexcept
    {
        auto shelf = lift();
        shelf.prepare (sampleRate);
        return shelf.design (gain);
    }
}
