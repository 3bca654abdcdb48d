/*
 * Implements the fourth-order high-pass and the band selector on top of StereoFilter. Each prepare
 * clears the filter state before designing, and each design writes fresh coefficients into the
 * shared sets, so a redesign between blocks keeps the filters' history.
 */
#include "Filters.h"

// The straightforward form of this unit, kept to check the optimised one against.
namespace reference
{

    using Design = juce::dsp::IIR::ArrayCoefficients<double>;

    //==============================================================================
    void HiPass::prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        firstStage.reset();
        secondStage.reset();
        // The stored frequency was clamped against the rate in force when it was set, so it is
        // designed here as it stands.
        design();
    }

    void HiPass::setFrequency (double hz) noexcept
    {
        frequency = clampBelowNyquist (hz, sampleRate);
        design();
    }

    void HiPass::design() noexcept
    {
        // Two identical second-order sections in series give the fourth-order slope, with the
        // corner moved by cornerFactor.
        const auto coefficients = Design::makeHighPass (sampleRate, cornerFactor * frequency, sectionQ);
        firstStage.setDesign (coefficients);
        secondStage.setDesign (coefficients);
    }

    void HiPass::process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
    {
        processInSeries (firstStage, secondStage, buffer, numSamples);
    }

    void HiPass::snapToZero() noexcept
    {
        firstStage.snapToZero();
        secondStage.snapToZero();
    }

    //==============================================================================
    void SelectorFilter::prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        highPass.reset();
        bandPass.reset();
        updateCoefficients();
    }

    void SelectorFilter::updateCoefficients() noexcept
    {
        // The high-pass takes JUCE's default Q; only the band-pass uses q.
        highPass.setDesign (Design::makeHighPass (sampleRate, frequency));
        bandPass.setDesign (Design::makeBandPass (sampleRate, frequency, q));
    }

    void SelectorFilter::process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
    {
        processInSeries (highPass, bandPass, buffer, numSamples);
    }

} // namespace reference
