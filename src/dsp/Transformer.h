#pragma once

#include "Filters.h"
#include "Voicing.h"

/** The low-frequency colour of an input transformer.

    From a doubled, low-passed copy of the signal it isolates a band around the tuning frequency,
    runs that band through four polynomial nonlinearities (orders 2, 3, 4 and 9) and adds them back
    with levels that rise with the impedance; a fourth-order high-pass tied to the tuning then
    rolls off the bottom end:

        out = HP (x + sum_k g_k * NL_k (BP_k (HP_k (LP (2x)))))

    Settings are written from the audio thread only (the processor hands parameter changes over
    there), so nothing here needs a lock.
*/
class Transformer
{
public:
    static constexpr int numPaths = 4;

    Transformer() = default;

    /** Sizes the work buffer for blocks of up to spec.maximumBlockSize frames, designs for the
        rate and the settings as they are, and clears every state. Allocates; not for the audio
        thread. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the filters' state and ends the level ramps at their targets. */
    void reset() noexcept;

    /** Frees the work buffer; the next prepare sizes it again. */
    void release();

    /** The impedance redesigns the band's Q and sets new level targets, which the paths glide
        to; the tuning glides in equal ratios over Voicing::rampSeconds, the band and the roll-off
        designed for every frame of the glide (in spans, see dsp/Glide.h), so that moving it never
        steps the output. */
    void setImpedance (double newImpedance) noexcept;
    void setTuning (double newTuning) noexcept;

    /** Processes numFrames frames in place (at most the prepared block size). */
    void process (StereoSample* frames, int numFrames) noexcept;

    [[nodiscard]] double getImpedance() const noexcept { return impedance; }
    [[nodiscard]] double getTuning() const noexcept { return tuning; }
    [[nodiscard]] const SelectorFilter& getBandFilter() const noexcept { return bandFilter; }
    [[nodiscard]] const HiPass& getOutputHighPass() const noexcept { return outputHighPass; }
    [[nodiscard]] const juce::SmoothedValue<double>& getHarmonicGain (int path) const noexcept { return harmonicGains[(size_t) path]; }

    /** Level of harmonic path k in dB for an impedance of 0 to 1. */
    [[nodiscard]] static double pathLevelDecibels (int path, double impedance) noexcept;

    /** The nonlinearity of path k: -(a x)^n / n / a with a = (n - 1) / n. */
    [[nodiscard]] static double shape (int path, double x) noexcept;

    static constexpr double inputLowPassCutoff = Voicing::Transformer::inputLowPassCutoff;

private:
    using Span = StereoFilter::Span;

    /** Designs the band filter and the output roll-off for the tuning where its glide is, and
        sets the path level targets. */
    void update() noexcept;

    /** The band filter and the output roll-off for the tuning where its glide is. */
    void designFilters() noexcept;

    /** Moves the tuning's glide count frames on and designs the band and the roll-off for each
        of those frames. */
    void designSpan (int count) noexcept;

    /** The whole unit over numFrames frames: a span as designSpan designed it, or with the
        filters as they are designed. */
    void run (StereoSample* frames, int numFrames, bool spanDesigned) noexcept;

    double sampleRate = 44100.0;
    double impedance = 0.0;
    double tuning = 18.5;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> tuningGlide { 18.5 };

    std::vector<StereoSample> band;
    // Every path isolates the same band (one tuning, one Q) from the same low band, so one filter
    // serves all four: its output is what each path's own copy would compute, sample for sample.
    SelectorFilter bandFilter;
    std::array<juce::SmoothedValue<double>, numPaths> harmonicGains;
    HiPass outputHighPass;

    StereoFilter inputLowPass; // keeps only the low end of the doubled input for the paths

    // The span designSpan made.
    Span bandHighPassSpan, bandPassSpan, outputSpan;

    JUCE_DECLARE_NON_COPYABLE (Transformer)
};
