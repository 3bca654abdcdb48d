#pragma once

#include "Filters.h"
#include "dsp/Voicing.h"

// The straightforward form of this unit, kept to check the optimised one against.
namespace reference
{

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

        /** Sizes the work buffers, clears all filter state and restarts the level ramps. */
        void prepare (double sampleRate, int samplesPerBlock);

        /** Frees the work buffers; the next prepare sizes them again. */
        void releaseBuffers();

        void setImpedance (double newImpedance) noexcept { impedance = newImpedance; }
        void setTuning (double newTuning) noexcept { tuning = newTuning; }

        /** Recomputes the band filters' Q and the path level targets, and starts the tuning's glide
        (equal ratios over the ramp time) towards the tuning set. */
        void updateFilters() noexcept;

        /** Processes the first numSamples samples of every channel (at most two) in place; while
        the tuning glides, a sample at a time, each with the filters designed for it. */
        void processBlock (juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

        [[nodiscard]] double getImpedance() const noexcept { return impedance; }
        [[nodiscard]] double getTuning() const noexcept { return tuning; }
        [[nodiscard]] const SelectorFilter& getBandFilter (int path) const noexcept { return bandFilters[(size_t) path]; }
        [[nodiscard]] const HiPass& getOutputHighPass() const noexcept { return outputHighPass; }
        [[nodiscard]] const juce::SmoothedValue<double>& getHarmonicGain (int path) const noexcept { return harmonicGains[(size_t) path]; }

        /** Level of harmonic path k in dB for an impedance of 0 to 1. */
        [[nodiscard]] static double pathLevelDecibels (int path, double impedance) noexcept;

        /** The nonlinearity of path k: -(a x)^n / n / a with a = (n - 1) / n. */
        [[nodiscard]] static double shape (int path, double x) noexcept;

        static constexpr double inputLowPassCutoff = Voicing::Transformer::inputLowPassCutoff;

    private:
        /** Designs the band filters and the output roll-off for the tuning where its glide is. */
        void designFilters() noexcept;

        void processSamples (juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

        double impedance = 0.0;
        double tuning = 18.5;
        juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> tuningGlide { 18.5 };

        juce::AudioBuffer<double> lowBandBuffer;
        std::array<juce::AudioBuffer<double>, numPaths> harmonicBuffers;
        std::array<SelectorFilter, numPaths> bandFilters;
        std::array<juce::SmoothedValue<double>, numPaths> harmonicGains;
        HiPass outputHighPass;

        struct InputLowPass
        {
            double cutoff = inputLowPassCutoff;
            double sampleRate = 44100.0;
            StereoFilter filters;
        } inputLowPass;

        JUCE_DECLARE_NON_COPYABLE (Transformer)
    };

} // namespace reference
